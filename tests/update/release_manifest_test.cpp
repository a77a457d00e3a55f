/*
 * Checks how a release manifest in JSON becomes a ReleaseInfo and how a download is then chosen
 * from it. A manifest comes in two forms: a `platforms` map with one download for each key, or a
 * flat `url` and `signature` that serve any platform. The tests parse a literal, pass it to
 * read_release_manifest, and look at the fields, at the exact error text or at what
 * choose_download returns for a key. Errors in the manifest show up when it is read; an unknown
 * platform shows up only when a download is chosen.
 */
#include "update/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace mavlin::update {
namespace {

using nlohmann::json;

// Malformed JSON throws here, before read_release_manifest is reached, so a typing mistake in a
// literal appears as an exception and not as a manifest error.
json parse(const char* text) { return json::parse(text); }

// For manifests that must be valid. ASSERT macros return without a value and cannot be used in a
// function that returns one, so a failure is recorded with ADD_FAILURE and an empty ReleaseInfo is
// returned. The test then goes on, and its later checks may fail as well.
ReleaseInfo read_ok(const json& manifest) {
  auto release = read_release_manifest(manifest);
  if (!release) {
    ADD_FAILURE() << manifest.dump() << ": " << release.error();
    return {};
  }
  return std::move(release).value();
}

// The top-level `signature` has no `url` beside it and must neither cause an error nor produce a
// flat download.
TEST(ReleaseManifest, ReadsThePerPlatformForm) {
  const auto release = read_ok(parse(R"({
    "version": "v0.2.0",
    "notes": "Faster start-up",
    "pub_date": "2024-05-01T10:00:00+02:00",
    "platforms": {
      "windows-x86_64": {"url": "https://example.com/Mavlin_0.2.0_x64-setup.exe", "signature": "c2lnLXc="},
      "linux-x86_64": {"url": "https://example.com/mavlin_0.2.0_amd64.AppImage", "signature": "c2lnLWw="}
    },
    "signature": "unused"
  })"));
  // The leading `v` is dropped before the version is parsed.
  EXPECT_EQ(release.version.to_string(), "0.2.0");
  EXPECT_EQ(release.notes, "Faster start-up");
  ASSERT_TRUE(release.pub_date.has_value());
  // +02:00 is 2 * 60 = 120 minutes. The offset is kept with the date, so formatting gives back the
  // original text and not 08:00 in UTC.
  EXPECT_EQ(release.pub_date->utc_offset_minutes, 120);
  EXPECT_EQ(format_rfc3339(*release.pub_date).value(), "2024-05-01T10:00:00+02:00");
  ASSERT_TRUE(release.platforms.has_value());
  EXPECT_EQ(release.platforms->size(), 2u);
  EXPECT_FALSE(release.flat.has_value());

  const auto windows = choose_download(release, "windows-x86_64");
  ASSERT_TRUE(windows.ok()) << windows.error();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(windows.value(), (PlatformDownload{"https://example.com/Mavlin_0.2.0_x64-setup.exe", "c2lnLXc="}));
  EXPECT_EQ(choose_download(release, "linux-x86_64").value().signature, "c2lnLWw=");
}

TEST(ReleaseManifest, ReadsTheFlatFormForEveryPlatform) {
  const auto release = read_ok(parse(R"({"version": "1.0.0", "url": "https://example.com/setup.exe",
                                          "signature": "c2ln", "platforms": null})"));
  // A null `platforms` counts as absent, which is what selects the flat form.
  EXPECT_FALSE(release.platforms.has_value());
  ASSERT_TRUE(release.flat.has_value());
  // The key plays no part in the flat form, so even a made-up one gets the download.
  for (const char* key : {"windows-x86_64", "linux-x86_64", "anything"})
    EXPECT_EQ(choose_download(release, key).value(), (PlatformDownload{"https://example.com/setup.exe", "c2ln"}));
}

TEST(ReleaseManifest, AcceptsTheVariousValidShapes) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* version;
  };
  // All leading `v` letters are dropped, and `name` can stand in for `version`. An empty
  // `platforms` object still selects the per-platform form, which is why null `url` and
  // `signature` pass in that case. Key names are case-sensitive, so `Version` with a number is
  // just another unknown key. A top-level `url` beside `platforms` needs no signature.
  const Case cases[] = {
      {"leading v", R"({"version": "v0.2.0", "url": "https://h/x", "signature": "s"})", "0.2.0"},
      {"leading vv", R"({"version": "vv0.2.0", "url": "https://h/x", "signature": "s"})", "0.2.0"},
      {"name for version", R"({"name": "v1.2.3-rc.1", "url": "https://h/x", "signature": "s"})", "1.2.3-rc.1"},
      {"build metadata", R"({"version": "0.1.0+1", "url": "https://h/x", "signature": "s"})", "0.1.0+1"},
      {"nulls for optional keys",
       R"({"version": "1.0.0", "notes": null, "pub_date": null, "platforms": {}, "url": null, "signature": null})",
       "1.0.0"},
      {"unknown keys", R"({"version": "1.0.0", "url": "https://h/x", "signature": "s", "channel": "beta",
                          "extra": {"nested": [1, 2]}, "Version": 7})",
       "1.0.0"},
      {"per-platform form with a top-level url",
       R"({"version": "1.0.0", "url": "https://h/x", "platforms": {"a": {"url": "https://h/a", "signature": "s"}}})",
       "1.0.0"},
      {"extra keys inside a platform entry",
       R"({"version": "1.0.0", "platforms": {"a": {"url": "https://h/a", "signature": "s", "size": 5}}})", "1.0.0"},
  };
  for (const auto& c : cases) {
    const auto release = read_release_manifest(parse(c.manifest));
    // ASSERT ends the test at the first refused manifest, because the next line needs a value.
    ASSERT_TRUE(release.ok()) << c.name << ": " << release.error();
    EXPECT_EQ(release.value().version.to_string(), c.version) << c.name;
  }
  // Absent optional keys leave the fields without a value, which differs from an empty string.
  const auto without_notes = read_ok(parse(R"({"version": "1.0.0", "url": "https://h/x", "signature": "s"})"));
  EXPECT_FALSE(without_notes.notes.has_value());
  EXPECT_FALSE(without_notes.pub_date.has_value());
}

TEST(ReleaseManifest, RejectsBrokenManifestsWithTheirReason) {
  struct Case {
    const char* name;
    const char* manifest;
    // A message that ends in a backquote, a colon and a space is only the start of the expected
    // error; any other must match in full.
    std::string message;
  };
  const std::string url_not_set(kUrlNotSet), signature_not_set(kSignatureNotSet);
  // Having both `name` and `version` is a duplicate even when one is null, since the presence of
  // the key is what counts. `vvv` loses all its letters, so its message ends with an empty
  // version. The date is 10 characters long, so the missing time is reported at offset 10. Null
  // means absent for the flat `url` and `signature`, but is a type error inside a platform entry.
  // When both flat keys are missing, `url` is reported. URLs are checked on reading, even those of
  // other platforms or a top-level one beside `platforms`.
  const Case cases[] = {
      {"not an object", R"(["1.0.0"])", "invalid type: sequence, expected a release manifest object"},
      {"no version", R"({"url": "https://h/x", "signature": "s"})", "missing field `version`"},
      {"name and version", R"({"name": "1.0.0", "version": "1.0.0", "url": "https://h/x", "signature": "s"})",
       "duplicate field `version`"},
      {"null name and version", R"({"name": null, "version": "1.0.0", "url": "https://h/x", "signature": "s"})",
       "duplicate field `version`"},
      {"two components", R"({"version": "1.2", "url": "https://h/x", "signature": "s"})",
       "invalid value for `version`: invalid semantic version: 1.2"},
      {"only v", R"({"version": "vvv", "url": "https://h/x", "signature": "s"})",
       "invalid value for `version`: invalid semantic version: "},
      {"capital V", R"({"version": "V1.0.0", "url": "https://h/x", "signature": "s"})",
       "invalid value for `version`: invalid semantic version: V1.0.0"},
      {"name not semver", R"({"name": "Mavlin 1.0", "url": "https://h/x", "signature": "s"})",
       "invalid value for `name`: invalid semantic version: Mavlin 1.0"},
      {"version a number", R"({"version": 5, "url": "https://h/x", "signature": "s"})",
       "invalid type: integer `5`, expected a version string in `version`"},
      {"version null", R"({"version": null, "url": "https://h/x", "signature": "s"})",
       "invalid type: null, expected a version string in `version`"},
      {"notes a list", R"({"version": "1.0.0", "notes": ["a"], "url": "https://h/x", "signature": "s"})",
       "invalid type: sequence, expected a string in `notes`"},
      {"date alone", R"({"version": "1.0.0", "pub_date": "2026-01-01", "url": "https://h/x", "signature": "s"})",
       "invalid value for `pub_date`: `2026-01-01` is not an RFC 3339 date and time such as 2024-05-01T10:00:00Z: "
       "it ends early, at offset 10"},
      {"date a number", R"({"version": "1.0.0", "pub_date": 1714557600, "url": "https://h/x", "signature": "s"})",
       "invalid type: integer `1714557600`, expected a string in `pub_date`"},
      {"platforms a list", R"({"version": "1.0.0", "platforms": []})",
       "invalid type: sequence, expected a map of platform keys to downloads in `platforms`"},
      {"platform entry a string", R"({"version": "1.0.0", "platforms": {"linux-x86_64": "https://h/x"}})",
       "invalid type: string \"https://h/x\", expected an object with `url` and `signature` in "
       "`platforms.linux-x86_64`"},
      {"platform without url", R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "missing field `url` in `platforms.linux-x86_64`"},
      {"platform without signature", R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/x"}}})",
       "missing field `signature` in `platforms.linux-x86_64`"},
      {"platform signature null",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/x", "signature": null}}})",
       "invalid type: null, expected a string in `platforms.linux-x86_64.signature`"},
      {"platform url a number",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": 1.5, "signature": "s"}}})",
       "invalid type: floating point `1.5`, expected a string in `platforms.linux-x86_64.url`"},
      {"relative url of another platform",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/x", "signature": "s"},
                                             "darwin-aarch64": {"url": "/x.tar.gz", "signature": "s"}}})",
       "invalid value for `platforms.darwin-aarch64.url`: invalid URL `/x.tar.gz`: "},
      {"flat without url or signature", R"({"version": "1.0.0"})", url_not_set},
      {"flat without url", R"({"version": "1.0.0", "signature": "s"})", url_not_set},
      {"flat with null url", R"({"version": "1.0.0", "url": null, "signature": "s"})", url_not_set},
      {"flat without signature", R"({"version": "1.0.0", "url": "https://h/x"})", signature_not_set},
      {"flat with null signature", R"({"version": "1.0.0", "url": "https://h/x", "signature": null})",
       signature_not_set},
      {"flat with signature a boolean", R"({"version": "1.0.0", "url": "https://h/x", "signature": true})",
       "invalid type: boolean `true`, expected a string in `signature`"},
      {"flat url not absolute", R"({"version": "1.0.0", "url": "setup.exe", "signature": "s"})",
       "invalid value for `url`: invalid URL `setup.exe`: "},
      {"per-platform form with a broken top-level url",
       R"({"version": "1.0.0", "url": "not a url", "platforms": {"a": {"url": "https://h/a", "signature": "s"}}})",
       "invalid value for `url`: invalid URL `not a url`: "},
  };
  for (const auto& c : cases) {
    const auto release = read_release_manifest(parse(c.manifest));
    // The checks below read the error, so an accepted manifest has to end the test here.
    ASSERT_FALSE(release.ok()) << c.name;
    // The version messages also end in a colon and a space, but without the backquote, so `vvv` is
    // still compared exactly.
    if (c.message.ends_with("`: ")) {  // the URL parser's own message follows
      EXPECT_TRUE(release.error().starts_with(c.message)) << c.name << ": " << release.error();
      // The prefix alone is not enough: a reason must follow it.
      EXPECT_GT(release.error().size(), c.message.size()) << c.name;
    } else {
      EXPECT_EQ(release.error(), c.message) << c.name;
    }
  }
}

// The manifest holds near misses on purpose: a capital `L`, a trailing space and a different
// architecture. None may match, because keys are compared without trimming or folding case.
TEST(ReleaseManifest, LooksUpThePlatformKeyExactly) {
  const auto release = read_ok(parse(R"({"version": "0.2.0", "platforms": {
      "darwin-aarch64": {"url": "https://h/mac", "signature": "s"},
      "Linux-x86_64": {"url": "https://h/linux", "signature": "s"},
      "windows-x86_64 ": {"url": "https://h/win", "signature": "s"}}})"));
  // `darwin` is only the beginning of a key that exists, and the empty key must not pick an
  // arbitrary entry.
  for (const char* key : {"windows-x86_64", "linux-x86_64", "darwin-x86_64", "darwin", ""}) {
    const auto download = choose_download(release, key);
    ASSERT_FALSE(download.ok()) << key;
    // The message quotes the key that was asked for, so a caller can see which spelling failed.
    EXPECT_EQ(download.error(),
              "the platform `" + std::string(key) + "` was not found on the response `platforms` object");
  }
  // The exact spelling does find its entry, so the failures above come from the comparison and not
  // from an empty map.
  EXPECT_EQ(choose_download(release, "Linux-x86_64").value().url, "https://h/linux");
}

TEST(ReleaseManifest, KeepsUrlsInTheirNormalisedForm) {
  const auto release = read_ok(parse(R"({"version": "1.0.0", "platforms": {
      "a": {"url": "HTTPS://example.com/releases/../v1/setup.exe?x=1", "signature": "s"}}})"));
  // The scheme becomes lower case and `/releases/../v1/` shrinks to `/v1/`, while the query stays.
  // The stored URL can therefore differ from the manifest's text, and a comparison must use the
  // normalised form.
  EXPECT_EQ(choose_download(release, "a").value().url, "https://example.com/v1/setup.exe?x=1");
}

}  // namespace
}  // namespace mavlin::update
