// mark_installer: writes the installer-kind marker of a built executable, for the packaging
// step, or prints it.
//
//   mark_installer FILE CODE     CODE: DEB, RPM, APP, MSI or NSS
//   mark_installer --read FILE   prints the three letters ("XXX" when unmarked)

#include <cstdio>
#include <string_view>

#include "installer_marker.h"

int main(int argc, char** argv) {
  using namespace mavlin::packaging;
  if (argc == 3 && std::string_view(argv[1]) == "--read") {
    auto marker = read_marker(argv[2]);
    if (!marker) {
      std::fprintf(stderr, "mark_installer: %s\n", marker.error().c_str());
      return 1;
    }
    std::printf("%s\n", marker.value().c_str());
    return 0;
  }
  if (argc == 3) {
    if (auto written = write_marker(argv[1], argv[2]); !written) {
      std::fprintf(stderr, "mark_installer: %s\n", written.error().c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: mark_installer FILE CODE | mark_installer --read FILE\n");
  return 2;
}
