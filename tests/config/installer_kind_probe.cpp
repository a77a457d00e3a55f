// Prints the installer kind that this program's own marker names ("null" when none): a copy
// of it, patched as the packaging step patches the app, shows what the app would answer.
// Built from the app's own source, config/installer_kind.cpp; needs no display.
#include <cstdio>
#include <string>

#include "config/installer_kind.h"

int main() {
  const auto kind = mavlin::config::installer_kind();
  std::printf("%s\n", kind ? std::string(mavlin::config::installer_kind_name(*kind)).c_str() : "null");
  return 0;
}
