// The release tool tools/make_update.sh, run on a small fake program folder with a key pair made
// by the real minisign: the manifest's shape, a signature that minisign accepts, an archive that
// the in-place installer takes, and nothing written when the input is wrong.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "update/install_in_place.h"
#include "update/zip_extract.h"
#include "update/zip_fixture.h"

namespace mavlin::update {
namespace {
namespace fs = std::filesystem;
using mavlin::testing::TempFolder;
using testing::read_file;

// Three steps up lead from tests/update/make_update_test.cpp to the root of the source tree.
// __FILE__ is the path given to the compiler, so the sources must still be there when the test
// runs, and a relative path would tie the test to its working directory.
const fs::path kScript = fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "make_update.sh";

// Inside single quotes the shell takes each character literally, so spaces and dollar signs need
// no care. The text must not contain a single quote itself, as that would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command with no standard input; answers its exit status.
int run(const std::string& command) {
  // With empty input a program that wants to prompt meets the end of file at once and cannot hang
  // the test. The redirection is appended to the text, so it applies to the last command of the
  // string.
  const int status = std::system((command + " </dev/null").c_str());
  // A command ended by a signal has no exit status and is reported as -1, which cannot be mistaken
  // for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  // A folder that does not exist counts as an empty one, so the refusal test accepts a script that
  // never created its output folder. Without this check the iterator would throw.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class MakeUpdate : public ::testing::Test {
 protected:
  // A failed ASSERT in here makes GoogleTest skip the test body, so no test runs with a
  // half-prepared folder or without keys.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kScript)) << kScript;
    ASSERT_EQ(run("command -v minisign >/dev/null"), 0) << "the release tool needs the minisign program";
    program_ = temp_.path() / "program";
    fs::create_directory(program_);
    TempFolder::write_to(program_ / "mavlin", "\x7F" "ELF new mavlin");
    TempFolder::write_to(program_ / "deno", "new deno");
    TempFolder::write_to(program_ / "preload.ts", "// new preload\n");
    // This extra file proves that the script picks its files by name: the archive test expects
    // exactly three entries, and this one is not among them.
    TempFolder::write_to(program_ / "mavlin_tests", "not part of a release");
    fs::permissions(program_ / "mavlin", static_cast<fs::perms>(0755));
    fs::permissions(program_ / "deno", static_cast<fs::perms>(0755));
    public_key_ = temp_.path() / "keys" / "release.pub";
    secret_key_ = temp_.path() / "keys" / "release.key";
    fs::create_directory(temp_.path() / "keys");
    // -G makes a new key pair and -W leaves the secret key without a password. That is needed
    // because run() gives no input from which a password could be read.
    ASSERT_EQ(run("minisign -G -W -p " + quoted(public_key_) + " -s " + quoted(secret_key_) + " >/dev/null"), 0);
  }

  // The arguments reach the shell as they are, so callers quote each path themselves. Standard
  // error goes to a file that each run overwrites; error_output() therefore speaks of the latest
  // run only.
  int make_update(const std::string& arguments) {
    return run(quoted(kScript) + " " + arguments + " >/dev/null 2>" + quoted(temp_.path() / "stderr.txt"));
  }
  std::string error_output() const { return read_file(temp_.path() / "stderr.txt"); }

  TempFolder temp_;
  fs::path program_, public_key_, secret_key_;
};

TEST_F(MakeUpdate, WritesASignedArchiveAndItsManifest) {
  const fs::path out = temp_.path() / "out";
  // The version is given with a leading v and the URL with a trailing slash. The checks below
  // expect the v to be gone from the archive name and the manifest, and a single slash before the
  // file name. The notes carry a comma and letters outside ASCII, which must survive both the
  // shell and the JSON.
  ASSERT_EQ(make_update("--notes 'Faster start, ünïcode notes' " + quoted(program_) + " v1.4.0-beta.2 " +
                        "https://updates.example.org/releases/1.4.0/ " + quoted(secret_key_) + " " + quoted(out)),
            0)
      << error_output();

  const std::string archive_name = "mavlin-1.4.0-beta.2-linux-x86_64.zip";
  // Comparing the whole set also rules out work files left in the output folder.
  EXPECT_EQ(names_in(out), (std::set<std::string>{archive_name, archive_name + ".minisig", "latest.json"}));

  // The manifest, in the per-platform form.
  const auto manifest = nlohmann::json::parse(read_file(out / "latest.json"));
  ASSERT_TRUE(manifest.is_object());
  // Together with the four fields read below, the count shows that the manifest has no further
  // ones.
  EXPECT_EQ(manifest.size(), 4u) << manifest.dump();
  EXPECT_EQ(manifest.at("version"), "1.4.0-beta.2");
  EXPECT_EQ(manifest.at("notes"), "Faster start, ünïcode notes");
  EXPECT_TRUE(std::regex_match(manifest.at("pub_date").get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")))
      << manifest.at("pub_date");
  ASSERT_EQ(manifest.at("platforms").size(), 1u);
  const auto& linux = manifest.at("platforms").at("linux-x86_64");
  EXPECT_EQ(linux.size(), 2u);
  EXPECT_EQ(linux.at("url"), "https://updates.example.org/releases/1.4.0/" + archive_name);

  // The signature is the signature file, base64-encoded.
  const std::string signature_b64 = linux.at("signature").get<std::string>();
  // Base64 text is always longer than what it encodes, four characters for three bytes, so its own
  // size is room enough. The true length arrives in `length`, and the resize cuts off the rest.
  std::string signature(signature_b64.size(), '\0');
  std::size_t length = 0;
  // No characters to ignore and no end pointer are given, so decoding fails unless the whole
  // string is base64. A line break inside or after the signature would be refused.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(signature.data()), signature.size(),
                              signature_b64.data(), signature_b64.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  signature.resize(length);
  EXPECT_EQ(signature, read_file(out / (archive_name + ".minisig")));

  // minisign itself accepts the archive with the public key.
  EXPECT_EQ(run("minisign -V -q -p " + quoted(public_key_) + " -m " + quoted(out / archive_name)), 0);

  // Nothing of the secret key went into the output.
  const std::string secret = read_file(secret_key_);
  // The first line of a minisign key file is a comment, so the sample starts after the first line
  // break, where the key text itself begins. Forty characters are enough to recognise it.
  const std::string secret_line = secret.substr(secret.find('\n') + 1, 40);
  for (const auto& entry : fs::directory_iterator(out))
    EXPECT_EQ(read_file(entry.path()).find(secret_line), std::string::npos) << entry.path();

  // The archive holds exactly the three files, and the in-place installer takes it.
  const std::string archive = read_file(out / archive_name);
  const std::vector<unsigned char> bytes(archive.begin(), archive.end());
  auto opened = ZipArchive::open(bytes);
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::vector<std::string> entries;
  for (const auto& entry : opened.value().entries()) entries.push_back(entry.name);
  // A vector is compared, so the order of the entries counts as well as their names.
  EXPECT_EQ(entries, (std::vector<std::string>{"mavlin", "deno", "preload.ts"}));

  const fs::path installed = temp_.path() / "installed";
  // The folder starts out empty, so there are no old permission bits to take over, and the check
  // on deno below depends on the bits the installer gives to new files.
  fs::create_directory(installed);
  const auto result = install_on_linux(bytes, installed, "mavlin");
  ASSERT_TRUE(result.ok()) << result.error();
  for (const char* name : {"mavlin", "deno", "preload.ts"})
    EXPECT_EQ(read_file(installed / name), read_file(program_ / name)) << name;
  EXPECT_EQ(fs::status(installed / "deno").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(MakeUpdate, RefusesWrongInputAndWritesNothing) {
  const fs::path out = temp_.path() / "out";
  const std::string good_url = "https://updates.example.org/releases";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string version;
    std::string url;
  };
  // The cases share one program folder and run in this order. The last one deletes deno, and a
  // case added after it would fail for that reason too, whatever it meant to test.
  const Case cases[] = {
      {"a version that is no SemVer", [] {}, "1.4", good_url},
      {"a URL that is not https", [] {}, "1.4.0", "ftp://updates.example.org"},
      {"a program folder without deno", [&] { fs::remove(program_ / "deno"); }, "1.4.0", good_url},
  };
  for (const auto& c : cases) {
    c.prepare();
    EXPECT_NE(make_update(quoted(program_) + " " + c.version + " " + c.url + " " + quoted(secret_key_) + " " +
                          quoted(out)),
              0)
        << c.what;
    // The prefix shows that the script itself refused the input with a message, and did not merely
    // stop because some command in it failed.
    EXPECT_NE(error_output().find("make_update: "), std::string::npos) << c.what << ": " << error_output();
    EXPECT_EQ(names_in(out), std::set<std::string>{}) << c.what;
  }
  // A key that is no minisign key: minisign fails, and no partial output stays.
  const fs::path bogus_key = TempFolder::write_to(temp_.path() / "bogus.key", "not a key\n");
  // The last case above removed deno. It is put back so that the key is the only thing wrong in
  // this run.
  TempFolder::write_to(program_ / "deno", "new deno");
  EXPECT_NE(make_update(quoted(program_) + " 1.4.0 " + good_url + " " + quoted(bogus_key) + " " + quoted(out)), 0);
  EXPECT_EQ(names_in(out), std::set<std::string>{});
}

}  // namespace
}  // namespace mavlin::update
