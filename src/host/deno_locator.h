#pragma once
// Finding the Deno executable that is installed beside the program.

#include <atomic>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace mavlin::host {

// A cell that holds one path once it has been given one, and then never changes. The first
// path offered stays; later offers are dropped.
//
// Threads: any thread may call get() and offer() at any time; no lock is taken.
class DenoPathCache {
 public:
  DenoPathCache() = default;
  ~DenoPathCache();
  DenoPathCache(const DenoPathCache&) = delete;
  DenoPathCache& operator=(const DenoPathCache&) = delete;

  std::optional<std::filesystem::path> get() const;
  void offer(const std::filesystem::path& path);

 private:
  std::atomic<const std::filesystem::path*> stored_{nullptr};
};

// The process-wide cache behind find_deno(). It lives until the process ends.
DenoPathCache& process_deno_path_cache();

// The Deno executable in `folder`: the stored path if `cache` holds one (nothing else is
// looked at); otherwise the first entry, in the order the system lists the folder, that is not
// a folder (links followed; an entry of unknown kind counts as a file) and whose file stem is
// UTF-8 beginning with "deno". No check that it can be executed. A found path is offered to
// `cache`; the answer is the path this search found, even when another search stored its own
// first.
// Fails with the system's error text when the folder or an entry cannot be read, and with
// "Deno binary not found in {folder}" when nothing matches.
Result<std::filesystem::path> find_deno_in(const std::filesystem::path& folder, DenoPathCache& cache);

// find_deno_in() the running executable's folder, with the process-wide cache. Fails with the
// system's error text when the executable's path is not available, and with "Could not find
// parent directory" when it has no parent folder.
Result<std::filesystem::path> find_deno();

}  // namespace mavlin::host
