/*
 * Checks how read_updater_config turns the updater's JSON section into typed settings, and what it
 * says when it refuses one. The first test takes the section from the program's own configuration,
 * so a setting that the reader would reject is caught here. Two tables then cover accepted
 * spellings with their defaults, and rejected sections with their messages. The last test fixes
 * the names of the install modes, which are the same strings the reader accepts.
 */
#include "update/updater_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"

namespace mavlin::update {
namespace {

using nlohmann::json;

TEST(UpdaterConfig, ReadsTheProgramsOwnSettingsWithTheDefaults) {
  const auto context = config::make_app_context();
  ASSERT_TRUE(context.ok()) << context.error();
  // The section is a reference into context, which therefore has to stay alive as a named variable
  // until the comparisons below are done. A missing updater entry makes at() throw.
  const auto& section = context.value().config.plugins.at("updater");
  const auto read = read_updater_config(section);
  ASSERT_TRUE(read.ok()) << read.error();
  const auto& updater = read.value();
  // The reader returns URLs in normalized form, for example with a lower-case scheme, so this also
  // requires the configured endpoints to be written that way already.
  EXPECT_EQ(updater.endpoints, section["endpoints"].get<std::vector<std::string>>());
  EXPECT_EQ(updater.pubkey, section["pubkey"].get<std::string>());
  EXPECT_FALSE(updater.dangerous_insecure_transport_protocol);
  EXPECT_EQ(updater.install_mode, InstallMode::passive);
  EXPECT_TRUE(updater.installer_args.empty());
}

TEST(UpdaterConfig, AcceptsBothSpellingsOfEveryKey) {
  struct Case {
    const char* name;
    const char* section;
    std::vector<std::string> endpoints;
    bool insecure;
    InstallMode mode;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"pubkey alone", R"({"pubkey": "k"})", {}, false, InstallMode::passive, {}},
      {"nulls", R"({"pubkey": "k", "endpoints": null, "dangerousInsecureTransportProtocol": null, "windows": null})",
       {}, false, InstallMode::passive, {}},
      {"camel case",
       R"({"pubkey": "k", "endpoints": ["http://127.0.0.1:8080/latest.json"],
           "dangerousInsecureTransportProtocol": true,
           "windows": {"installMode": "quiet", "installerArgs": ["/D=C:\\Mavlin"]}})",
       {"http://127.0.0.1:8080/latest.json"}, true, InstallMode::quiet, {"/D=C:\\Mavlin"}},
      {"kebab case",
       R"({"pubkey": "k", "endpoints": ["http://127.0.0.1:8080/latest.json"],
           "dangerous-insecure-transport-protocol": true,
           "windows": {"install-mode": "basicUi", "installer-args": ["a", "b"]}})",
       {"http://127.0.0.1:8080/latest.json"}, true, InstallMode::basic_ui, {"a", "b"}},
      {"insecure flag false with https",
       R"({"pubkey": "k", "dangerousInsecureTransportProtocol": false,
           "endpoints": ["https://a.example/{{target}}/{{arch}}/{{current_version}}", "HTTPS://b.example/x"]})",
       {"https://a.example/{{target}}/{{arch}}/{{current_version}}", "https://b.example/x"}, false,
       InstallMode::passive, {}},
      {"windows section without a mode", R"({"pubkey": "k", "windows": {}})", {}, false, InstallMode::passive, {}},
      {"passive named", R"({"pubkey": "k", "windows": {"installMode": "passive"}})", {}, false, InstallMode::passive,
       {}},
      {"unknown keys", R"({"pubkey": "k", "timeout": 5, "windows": {"other": 1}})", {}, false, InstallMode::passive,
       {}},
  };
  for (const auto& c : cases) {
    const auto read = read_updater_config(json::parse(c.section));
    // The case name is added to each message because the loop has no SCOPED_TRACE; without it a
    // failure would not say which row it belongs to.
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_EQ(read.value().pubkey, "k") << c.name;
    EXPECT_EQ(read.value().endpoints, c.endpoints) << c.name;
    EXPECT_EQ(read.value().dangerous_insecure_transport_protocol, c.insecure) << c.name;
    EXPECT_EQ(read.value().install_mode, c.mode) << c.name;
    EXPECT_EQ(read.value().installer_args, c.args) << c.name;
  }
}

TEST(UpdaterConfig, RejectsWhatCannotStartTheUpdater) {
  struct Case {
    const char* name;
    // Held as JSON rather than text, so that a section that is null or a list can be given
    // directly.
    json section;
    std::string message;
  };
  const std::string insecure(kInsecureEndpoint);
  // The endpoint rows show that the scheme is compared as a whole, so httpss is refused, and that
  // a later endpoint is checked like the first. Allowing insecure transport lifts the scheme rule
  // but not the need for a valid URL. Both spellings of a key together are a duplicate even when
  // their values agree, and the message uses the camel case name. Mode names are case-sensitive,
  // and list positions count from 0, so the 7 is at endpoints[1].
  const Case cases[] = {
      {"no section", nullptr, "missing field `pubkey`"},
      {"empty section", json::object(), "missing field `pubkey`"},
      {"no pubkey", json::parse(R"({"endpoints": ["https://h/x"]})"), "missing field `pubkey`"},
      {"pubkey null", json::parse(R"({"pubkey": null})"), "invalid type: null, expected a string in `pubkey`"},
      {"pubkey a number", json::parse(R"({"pubkey": 42})"),
       "invalid type: integer `42`, expected a string in `pubkey`"},
      {"section a list", json::array(), "invalid type: sequence, expected the updater settings object"},
      {"http endpoint", json::parse(R"({"pubkey": "k", "endpoints": ["http://h/x"]})"), insecure},
      {"second endpoint http", json::parse(R"({"pubkey": "k", "endpoints": ["https://h/x", "http://h/y"]})"),
       insecure},
      {"ftp endpoint", json::parse(R"({"pubkey": "k", "endpoints": ["ftp://h/x"]})"), insecure},
      {"https-like scheme", json::parse(R"({"pubkey": "k", "endpoints": ["httpss://h/x"]})"), insecure},
      {"explicitly secure", json::parse(R"({"pubkey": "k", "dangerousInsecureTransportProtocol": false,
                                           "endpoints": ["http://h/x"]})"),
       insecure},
      {"endpoint not a URL", json::parse(R"({"pubkey": "k", "endpoints": ["latest.json"]})"),
       "invalid URL `latest.json`: "},
      {"insecure allowed, endpoint still a URL",
       json::parse(R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true, "endpoints": ["h/x"]})"),
       "invalid URL `h/x`: "},
      {"endpoints a string", json::parse(R"({"pubkey": "k", "endpoints": "https://h/x"})"),
       "invalid type: string \"https://h/x\", expected a list of strings in `endpoints`"},
      {"endpoint a number", json::parse(R"({"pubkey": "k", "endpoints": ["https://h/x", 7]})"),
       "invalid type: integer `7`, expected a string in `endpoints[1]`"},
      {"insecure flag a string", json::parse(R"({"pubkey": "k", "dangerousInsecureTransportProtocol": "yes"})"),
       "invalid type: string \"yes\", expected a boolean in `dangerousInsecureTransportProtocol`"},
      {"insecure flag twice",
       json::parse(R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true,
                       "dangerous-insecure-transport-protocol": true})"),
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {"unknown install mode", json::parse(R"({"pubkey": "k", "windows": {"installMode": "silent"}})"),
       "unknown install mode `silent` in `windows.installMode`, expected one of `passive`, `quiet`, `basicUi`"},
      {"install mode in another case", json::parse(R"({"pubkey": "k", "windows": {"install-mode": "BasicUi"}})"),
       "unknown install mode `BasicUi` in `windows.installMode`, expected one of `passive`, `quiet`, `basicUi`"},
      {"install mode twice",
       json::parse(R"({"pubkey": "k", "windows": {"installMode": "quiet", "install-mode": "quiet"}})"),
       "duplicate field `installMode`"},
      {"install mode a number", json::parse(R"({"pubkey": "k", "windows": {"installMode": 1}})"),
       "invalid type: integer `1`, expected an install mode name in `windows.installMode`"},
      {"installer args a string", json::parse(R"({"pubkey": "k", "windows": {"installerArgs": "/S"}})"),
       "invalid type: string \"/S\", expected a list of strings in `windows.installerArgs`"},
      {"windows a list", json::parse(R"({"pubkey": "k", "windows": ["passive"]})"),
       "invalid type: sequence, expected an object in `windows`"},
  };
  for (const auto& c : cases) {
    const auto read = read_updater_config(c.section);
    // Stops the test if a section is accepted, since error() below is meant for a failed result.
    ASSERT_FALSE(read.ok()) << c.name;
    // A message ending in a backquote, colon and space is a prefix and not the full text. The size
    // comparison then makes sure that some detail really follows it.
    if (c.message.ends_with("`: ")) {  // the URL parser's own message follows
      EXPECT_TRUE(read.error().starts_with(c.message)) << c.name << ": " << read.error();
      EXPECT_GT(read.error().size(), c.message.size()) << c.name;
    } else {
      EXPECT_EQ(read.error(), c.message) << c.name;
    }
  }
}

// These strings are part of the configuration format: the enumerator basic_ui is spelled basicUi
// there, and changing a name here would no longer match what the reader accepts.
TEST(UpdaterConfig, NamesTheInstallModesAsTheConfigurationDoes) {
  EXPECT_EQ(install_mode_name(InstallMode::passive), "passive");
  EXPECT_EQ(install_mode_name(InstallMode::quiet), "quiet");
  EXPECT_EQ(install_mode_name(InstallMode::basic_ui), "basicUi");
}

}  // namespace
}  // namespace mavlin::update
