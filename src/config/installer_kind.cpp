#include "config/installer_kind.h"

#include <cstdint>
#include <cstring>

namespace mavlin::config {
namespace {

// The letters the packaging step overwrites. Not a string literal, so that nothing merges it
// with an equal text elsewhere.
__attribute__((used)) const char kMarkerText[3] = {'X', 'X', 'X'};

struct Marker {
  const char* text;
  std::uint64_t length;
};
static_assert(sizeof(Marker) == 16);

// Writable, initialised data in a section of its own. Read only through volatile accesses, so
// the compiler neither folds the placeholder into the code nor drops the section; the values
// change after linking.
__attribute__((used, section(".mvlnmrk"))) Marker g_marker = {kMarkerText, 3};

}  // namespace

std::optional<InstallerKind> installer_kind() {
  const volatile Marker* marker = &g_marker;
  const std::uint64_t length = marker->length;
  if (length != 3) return std::nullopt;
  const volatile char* text = marker->text;
  const char letters[3] = {text[0], text[1], text[2]};
  return installer_kind_of(letters, length);
}

std::optional<InstallerKind> installer_kind_of(const char* text, std::uint64_t length) {
  if (length != 3) return std::nullopt;
  struct Code {
    const char* letters;
    InstallerKind kind;
  };
  static constexpr Code kCodes[] = {{"DEB", InstallerKind::Deb},
                                    {"RPM", InstallerKind::Rpm},
                                    {"APP", InstallerKind::AppImage},
                                    {"MSI", InstallerKind::Msi},
                                    {"NSS", InstallerKind::Nsis}};
  for (const auto& code : kCodes)
    if (std::memcmp(text, code.letters, 3) == 0) return code.kind;
  return std::nullopt;
}

std::string_view installer_kind_name(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::Deb: return "deb";
    case InstallerKind::Rpm: return "rpm";
    case InstallerKind::AppImage: return "appimage";
    case InstallerKind::Msi: return "msi";
    case InstallerKind::Nsis: return "nsis";
  }
  return "";
}

}  // namespace mavlin::config
