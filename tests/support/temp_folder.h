#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.

#include <filesystem>
#include <string_view>

namespace mavlin::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the file `name` in the folder and answers its path.
  std::filesystem::path write_file(std::string_view name, std::string_view content) const;
  // Writes `content` to the file `path` (anywhere) and answers the path.
  static std::filesystem::path write_to(const std::filesystem::path& path, std::string_view content);

 private:
  std::filesystem::path path_;
};

}  // namespace mavlin::testing
