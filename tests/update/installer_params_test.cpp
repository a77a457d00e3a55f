// What an update hands to a Windows installer: the kind of a download by its first bytes, the
// quoting of forwarded arguments for NSIS and for msiexec, the parameters of each install mode,
// and the temporary names.
#include "update/installer_params.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace mavlin::update {
namespace {

// Turns a kind into text so that a failed comparison prints names. The switch has no default,
// which lets a compiler warn when an enumerator is added; the final return serves values outside
// the enumeration.
const char* kind_name(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::zip: return "zip";
    case InstallerKind::nsis: return "nsis";
    case InstallerKind::msi: return "msi";
    case InstallerKind::unknown: return "unknown";
  }
  return "?";
}

TEST(InstallerParams, DetectsTheKindByTheFirstBytes) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    InstallerKind kind;
  };
  // A zip is known by PK followed by 03 04, 05 06 or 07 08. PK00 counts only when a full local
  // header signature follows it, so eight bytes are needed there, and an end record in that place
  // is not enough. For MZ two bytes suffice. A compound document needs all eight signature bytes;
  // with seven the kind is unknown.
  const Case cases[] = {
      {"local file header", {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}, InstallerKind::zip},
      {"empty archive (end of central directory)", {0x50, 0x4B, 0x05, 0x06, 0, 0}, InstallerKind::zip},
      {"spanned archive marker", {0x50, 0x4B, 0x07, 0x08}, InstallerKind::zip},
      {"PK00 then a local header", {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04, 0x0A}, InstallerKind::zip},
      {"PK00 alone", {0x50, 0x4B, 0x30, 0x30}, InstallerKind::unknown},
      {"PK00 then an end record", {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x05, 0x06}, InstallerKind::unknown},
      {"central directory header", {0x50, 0x4B, 0x01, 0x02}, InstallerKind::unknown},
      {"PK alone", {0x50, 0x4B}, InstallerKind::unknown},
      {"MZ executable", {0x4D, 0x5A, 0x90, 0x00}, InstallerKind::nsis},
      {"MZ and nothing else", {0x4D, 0x5A}, InstallerKind::nsis},
      {"M alone", {0x4D}, InstallerKind::unknown},
      {"lower-case mz", {0x6D, 0x7A}, InstallerKind::unknown},
      {"compound document", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}, InstallerKind::msi},
      {"compound document cut short", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, InstallerKind::unknown},
      {"ELF executable", {0x7F, 0x45, 0x4C, 0x46, 0x02}, InstallerKind::unknown},
      {"text", {'h', 'e', 'l', 'l', 'o'}, InstallerKind::unknown},
      {"nothing", {}, InstallerKind::unknown},
  };
  // kind_name returns C strings, so the STREQ form is needed to compare text and not pointers.
  for (const auto& c : cases)
    EXPECT_STREQ(kind_name(detect_installer_kind(c.bytes)), kind_name(c.kind)) << c.what;
}

TEST(InstallerParams, EscapesAnArgumentForTheNsisCommandLine) {
  struct Case {
    std::string arg;
    std::string escaped;
  };
  // An empty argument, a space, a tab or a slash asks for surrounding quotes; a quote inside does
  // not. A run of n backslashes before a quote becomes 2n+1. In a quoted argument a trailing run
  // is doubled as well, since it would otherwise escape the closing quote. Traced for `x \"y\`:
  // the space asks for quotes, the backslash before the quote becomes three, and the last one
  // becomes two, giving `"x \\\"y\\"`.
  const Case cases[] = {
      {"--open", "--open"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/x", R"("/x")"},
      {"a/b", R"("a/b")"},
      {R"(a"b)", R"(a\"b)"},               // a quote alone gets one backslash, no quoting
      {R"(a\"b)", R"(a\\\"b)"},            // one backslash before a quote: 2*1+1
      {R"(a\\"b)", R"(a\\\\\"b)"},         // two backslashes before a quote: 2*2+1
      {R"(a\b)", R"(a\b)"},                // backslashes elsewhere stay as they are
      {R"(C:\path\)", R"(C:\path\)"},      // trailing run untouched when not quoted
      {R"(C:\my path\)", R"("C:\my path\\")"},
      {R"(C:\my path\\)", R"("C:\my path\\\\")"},
      {R"(a\ b)", R"("a\ b")"},            // the space ends the run
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(x \"y\)", R"("x \\\"y\\")"},
      {R"(\")", R"(\\\")"},
      {"\"", R"(\")"},
      {"été à", "\"été à\""},              // well-formed UTF-8 passes through
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},  // ill-formed bytes become U+FFFD
      {"\xC3 x", "\"\xEF\xBF\xBD x\""},    // a truncated sequence, then quoting
  };
  for (const auto& c : cases) EXPECT_EQ(escape_installer_arg(c.arg), c.escaped) << "argument: " << c.arg;
}

TEST(InstallerParams, EscapesAnArgumentForTheMsiPropertyValue) {
  struct Case {
    std::string arg;
    std::string escaped;
  };
  // The result is placed inside a property value that is itself quoted, where two quotes stand for
  // one. Surrounding quotes are therefore written as pairs, and a quote in the argument becomes
  // four: `a"b` turns into `""a""""b""`. An argument with a leading dash and an "=" keeps
  // everything up to the first "=" outside the quotes, so only its value is wrapped. An empty
  // argument still yields `""""`, so that it is not lost from the list.
  const Case cases[] = {
      {"", R"("""")"},
      {"--open", "--open"},
      {"a\tb", "a\tb"},                          // only a space or a quote asks for quoting
      {R"(C:\path\)", R"(C:\path\)"},
      {"a b", R"(""a b"")"},
      {R"(a"b)", R"(""a""""b"")"},
      {"-k=v w", R"(-k=""v w"")"},
      {"--key=a b=c", R"(--key=""a b=c"")"},    // split at the first "="
      {"-k=", "-k="},                            // nothing to quote
      {"-k= ", R"(-k="" "")"},
      {"-k v", R"(""-k v"")"},                   // a dash but no "="
      {"k=v w", R"(""k=v w"")"},                 // an "=" but no leading dash
      {R"(-k="v")", R"(-k=""""""v"""""")"},      // quotes quadrupled before the split
      {"a\xFF b", "\"\"a\xEF\xBF\xBD b\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_msi_property_value(c.arg), c.escaped) << "argument: " << c.arg;
}

TEST(InstallerParams, NsisParametersForEachModeAndArgument) {
  struct Case {
    InstallMode mode;
    std::vector<std::string> forwarded;
    std::vector<std::string> installer_args;
    std::string parameters;
  };
  // The mode decides only what stands in front: /P /R, /S /R or nothing. /UPDATE and /ARGS are
  // present even with nothing to forward, and no space trails them. Each forwarded argument goes
  // through the NSIS escaping, so an empty one appears as `""`. Configured arguments get no
  // escaping at all: `a "b"` arrives with its inner quotes and its space, so whoever configures
  // them must do any quoting.
  const Case cases[] = {
      {InstallMode::passive, {}, {}, "/P /R /UPDATE /ARGS"},
      {InstallMode::quiet, {}, {}, "/S /R /UPDATE /ARGS"},
      {InstallMode::basic_ui, {}, {}, "/UPDATE /ARGS"},
      {InstallMode::passive, {"--open", "a b"}, {}, R"(/P /R /UPDATE /ARGS --open "a b")"},
      {InstallMode::basic_ui, {"/x", R"(C:\dir name\)", ""}, {},
       R"(/UPDATE /ARGS "/x" "C:\dir name\\" "")"},
      // configured installer arguments come last and are passed as they are
      {InstallMode::quiet, {"--open"}, {"/D=C:\\Program Files\\Mavlin", "a \"b\""},
       R"(/S /R /UPDATE /ARGS --open /D=C:\Program Files\Mavlin a "b")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nsis_parameters(c.mode, c.forwarded, c.installer_args), c.parameters) << c.parameters;
}

TEST(InstallerParams, MsiParametersForEachModeAndArgument) {
  // The name combines the forms that updater_folder_name and installer_file_name produce. The
  // expected string takes it over unchanged after "/i ".
  const std::string package = R"(C:\Users\me\AppData\Local\Temp\Mavlin-1.2.0-updater-aB3xY9\Mavlin-1.2.0-installer.msi)";
  struct Case {
    InstallMode mode;
    std::vector<std::string> forwarded;
    std::vector<std::string> installer_args;
    std::string tail;  // after "/i {package} "
  };
  // Configured arguments stand before AUTOLAUNCHAPP here, whereas the NSIS form puts them last.
  // All forwarded arguments share the one LAUNCHAPPARGS value, each escaped and then joined by a
  // space: `--open`, `a b`, an empty one and `-k=v w` become `--open ""a b"" """" -k=""v w""`.
  // With nothing to forward the property is still written, with an empty value.
  const Case cases[] = {
      {InstallMode::passive, {}, {}, R"(/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::quiet, {}, {}, R"(/quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::basic_ui, {}, {}, R"(/qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::passive, {"--open", "a b", "", "-k=v w"}, {"REBOOT=ReallySuppress", "/l*v log.txt"},
       R"(/passive /promptrestart REBOOT=ReallySuppress /l*v log.txt AUTOLAUNCHAPP=True )"
       R"(LAUNCHAPPARGS="--open ""a b"" """" -k=""v w""")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(msi_parameters(package, c.mode, c.forwarded, c.installer_args), "/i " + package + " " + c.tail);
}

TEST(InstallerParams, MsiexecLivesInSystem32BelowSystemRoot) {
  EXPECT_EQ(msiexec_path(std::string_view(R"(C:\Windows)")), R"(C:\Windows\System32\msiexec.exe)");
  // A trailing backslash on the root must not lead to a doubled separator, so the result equals
  // that of the line before.
  EXPECT_EQ(msiexec_path(std::string_view(R"(C:\Windows\)")), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexec_path(std::string_view(R"(D:\WINNT)")), R"(D:\WINNT\System32\msiexec.exe)");
  // With no system root, or an empty one, there is no folder to build a path on, and the answer is
  // the bare file name.
  EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
  EXPECT_EQ(msiexec_path(std::string_view("")), "msiexec.exe");
}

TEST(InstallerParams, TemporaryNames) {
  // The suffix is passed in and not drawn inside, which keeps the folder name predictable for the
  // test.
  EXPECT_EQ(updater_folder_name("Mavlin", "1.2.0", "aB3xY9"), "Mavlin-1.2.0-updater-aB3xY9");
  EXPECT_EQ(installer_file_name("Mavlin", "1.2.0", InstallerKind::nsis), "Mavlin-1.2.0-installer.exe");
  // The extension follows the kind. Pre-release and build parts of the version, with their dots,
  // dash and plus sign, go into the name unchanged.
  EXPECT_EQ(installer_file_name("Mavlin", "1.2.0-beta.1+7", InstallerKind::msi),
            "Mavlin-1.2.0-beta.1+7-installer.msi");
}

TEST(InstallerParams, RandomSuffixIsSixLettersOrDigitsThatVary) {
  std::set<char> seen;
  for (int draw = 0; draw < 200; ++draw) {
    const std::string suffix = random_suffix();
    ASSERT_EQ(suffix.size(), 6u) << suffix;
    for (const char c : suffix) {
      // isalnum is undefined for negative values, and char may be signed, hence the cast.
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << suffix;
      seen.insert(c);
    }
  }
  // 1200 uniform draws from 62 characters: a stuck or narrow generator would show here.
  EXPECT_GT(seen.size(), 50u);
}

}  // namespace
}  // namespace mavlin::update
