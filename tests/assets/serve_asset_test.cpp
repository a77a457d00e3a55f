// Serving requests from the fixture table (tests/assets/fixture, embedded by the build) and from
// small hand-made tables whose entries are broken on purpose.

#include "assets/serve_asset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_lookup.h"
#include "assets/asset_table.h"
#include "assets/get_asset.h"
#include "logging/log.h"

namespace mavlin::assets {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One captured log call, reduced to level and text. The defaulted comparison lets the tests match
// whole records with ElementsAre and EXPECT_EQ.
struct Record {
  log::Level level;
  std::string message;
  bool operator==(const Record&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and prints a failed match as
// level and message instead of raw bytes.
void PrintTo(const Record& record, std::ostream* out) {
  *out << log::level_name(record.level) << " " << record.message;
}

Record debug(std::string message) { return {log::Level::Debug, std::move(message)}; }

// Collects the records of page serving written while a test runs.
class ServeAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this, so TearDown has to remove it before the fixture object is destroyed;
    // a later log call would otherwise write into a records_ that no longer exists.
    log::set_test_sink([this](log::Level level, std::string_view target, std::string_view message) {
      // Other targets are dropped because the tests compare exact record counts, which an
      // unrelated log line would upset.
      if (target == kLogTarget) records_.push_back({level, std::string(message)});
    });
  }
  void TearDown() override { log::set_test_sink(nullptr); }

  // Gets the expected body through get_asset, from the same table that serves the request.
  // EXPECT_TRUE tests the optional and not its bytes, so a file of zero bytes passes, while an
  // unknown key fails the test and yields an empty vector so that the test can run on.
  static std::vector<std::uint8_t> file(std::string_view key) {
    auto bytes = get_asset(embedded_assets(), key);
    EXPECT_TRUE(bytes) << key;
    return bytes.value_or(std::vector<std::uint8_t>{});
  }

  std::vector<Record> records_;
};

TEST_F(ServeAssetTest, RootAndEmptyPathServeTheDocumentWithoutFallback) {
  for (const std::string_view path : {"/", ""}) {
    SCOPED_TRACE(path);
    // The sink appends for as long as the test runs, so the list is emptied to let the check below
    // see this request alone.
    records_.clear();
    const AssetResponse response = serve_asset(embedded_assets(), path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, file("/index.html"));
    EXPECT_THAT(records_, IsEmpty());
  }
}

TEST_F(ServeAssetTest, ScriptPathWithTrailingSlashServesTheScript) {
  // Without its trailing slash the path is the script's own key, so the first lookup succeeds and
  // no fallback is logged.
  const AssetResponse response = serve_asset(embedded_assets(), "/assets/index-B7mQx2Lp.js/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/javascript");
  EXPECT_EQ(response.body, file("/assets/index-B7mQx2Lp.js"));
  EXPECT_THAT(records_, IsEmpty());
}

TEST_F(ServeAssetTest, UnknownRouteServesTheDocumentAfterThreeFallbackRecords) {
  const AssetResponse response = serve_asset(embedded_assets(), "/settings");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  EXPECT_EQ(response.body, file("/index.html"));
  // A record is written each time the search moves on to its next candidate. Here `settings`,
  // settings.html and settings/index.html miss before index.html is found, which makes three
  // records, and ElementsAre fixes their order too.
  EXPECT_THAT(records_, ElementsAre(debug("Asset `settings` not found; fallback to settings.html"),
                                    debug("Asset `settings` not found; fallback to settings/index.html"),
                                    debug("Asset `settings` not found; fallback to index.html")));
}

TEST_F(ServeAssetTest, EachFallbackStopsAtTheFirstFileFound) {
  // The records field lists what one request has to log: one entry for each candidate that missed
  // before served_key was reached.
  struct Case {
    std::string_view request;
    std::string_view served_key;
    std::vector<Record> records;
  };
  // "/about" misses once and "/guide" twice. "/index" is found by adding .html, which happens to
  // give the document that also ends the chain; its single record shows that the search stopped at
  // the first step and did not run through to the last.
  const Case cases[] = {
      {"/about", "/about.html", {debug("Asset `about` not found; fallback to about.html")}},
      {"/guide",
       "/guide/index.html",
       {debug("Asset `guide` not found; fallback to guide.html"),
        debug("Asset `guide` not found; fallback to guide/index.html")}},
      {"/guide/",
       "/guide/index.html",
       {debug("Asset `guide` not found; fallback to guide.html"),
        debug("Asset `guide` not found; fallback to guide/index.html")}},
      {"/index", "/index.html", {debug("Asset `index` not found; fallback to index.html")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    records_.clear();
    const AssetResponse response = serve_asset(embedded_assets(), c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, file(c.served_key));
    EXPECT_EQ(records_, c.records);
  }
}

TEST_F(ServeAssetTest, StylesheetPathInOtherLetterCaseIsNotTheStylesheet) {
  // Keys are compared with their letter case, so a single differing letter is a miss. The three
  // records counted below show that the page document was reached as the last resort.
  for (const std::string_view path :
       {"/assets/index-c4tnv8ws.css", "/Assets/index-C4tNv8Ws.css", "/ASSETS/INDEX-C4TNV8WS.CSS"}) {
    SCOPED_TRACE(path);
    records_.clear();
    const AssetResponse response = serve_asset(embedded_assets(), path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, file("/index.html"));
    EXPECT_EQ(records_.size(), 3u);
  }
}

TEST_F(ServeAssetTest, PercentEncodedPathsServeTheFileTheyName) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view content_type;
  };
  // The first two rows escape a letter and a slash: %61 is "a" and %2F is "/", so both decode to
  // the stylesheet's key. The last two differ in the case of the hexadecimal digits and in an
  // escaped or a plain space, yet name one file.
  const Case cases[] = {
      {"/%61ssets/index-C4tNv8Ws.css", "/assets/index-C4tNv8Ws.css", "text/css"},
      {"/assets%2Findex-C4tNv8Ws.css", "/assets/index-C4tNv8Ws.css", "text/css"},
      {"/assets/notes/caf%C3%A9%20menu.txt", "/assets/notes/caf\xC3\xA9 menu.txt", "text/plain"},
      {"/assets/notes/caf%c3%a9 menu.txt", "/assets/notes/caf\xC3\xA9 menu.txt", "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    records_.clear();
    const AssetResponse response = serve_asset(embedded_assets(), c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(response.body, file(c.key));
    EXPECT_THAT(records_, IsEmpty());
  }
}

TEST_F(ServeAssetTest, AMissingFileIsAnsweredWithTheFallbacksOwnType) {
  // The page document stands in for any path that names no file; it is labelled as what it is,
  // whatever the requested path's extension promised.
  for (const std::string_view path : {"/x.svg", "/assets/missing.svg", "/assets/missing.js", "/missing.css",
                                      "/missing.woff2", "/missing.json", "/missing"}) {
    SCOPED_TRACE(path);
    const AssetResponse response = serve_asset(embedded_assets(), path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, file("/index.html"));
  }
}

TEST_F(ServeAssetTest, InvalidUtf8InEscapesIsLookedUpWithReplacementCharacters) {
  // "%E9" is "é" in Latin-1, not UTF-8: the name no longer matches the file.
  const AssetResponse response = serve_asset(embedded_assets(), "/assets/notes/caf%E9%20menu.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  EXPECT_EQ(response.body, file("/index.html"));
  // ASSERT and not EXPECT, because the next check reads records_[0], which must not happen on an
  // empty vector.
  ASSERT_EQ(records_.size(), 3u);
  // The lone byte E9 turns into one U+FFFD, which is EF BF BD in UTF-8, and %20 into a space. The
  // record shows the decoded name, not the path as it was sent.
  EXPECT_EQ(records_[0], debug("Asset `assets/notes/caf\xEF\xBF\xBD menu.txt` not found; fallback to "
                               "assets/notes/caf\xEF\xBF\xBD menu.txt.html"));
}

TEST_F(ServeAssetTest, ContentTypeOfEachKindOfFile) {
  // Each path is also the key of its file, so the same string serves as request and as argument to
  // file(). Both script extensions share one type, and so do both font extensions.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B7mQx2Lp.js", "text/javascript"},
      {"/assets/worker-Dk3Fq9Ra.mjs", "text/javascript"},
      {"/assets/index-C4tNv8Ws.css", "text/css"},
      // The logo opens with an XML declaration; its extension still decides.
      {"/assets/MavlinLogo-Ha5Jk2Qe.svg", "image/svg+xml"},
      {"/assets/roboto-mono-latin-400-normal-GekRknry.woff2", "application/font-woff"},
      {"/assets/roboto-mono-latin-400-normal-Tm8Wp3Zc.woff", "application/font-woff"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/assets-manifest.json", "application/json"},
      {"/assets/empty.txt", "text/plain"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    const AssetResponse response = serve_asset(embedded_assets(), path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, type);
    EXPECT_EQ(response.body, file(path));
  }
}

// Hand-made tables: the fixture's valid streams, and values that no decoder accepts.
class BrokenTableTest : public ServeAssetTest {
 protected:
  // Returns a view of the stream held by the embedded table, not a copy, so a hand-made entry can
  // reuse valid data. For an unknown key the test is marked as failed and an empty span comes
  // back, which avoids dereferencing null.
  static std::span<const std::uint8_t> compressed(std::string_view key) {
    const AssetEntry* entry = find_entry(embedded_assets(), key);
    EXPECT_NE(entry, nullptr) << key;
    return entry ? entry->compressed : std::span<const std::uint8_t>{};
  }

  static constexpr std::uint8_t kGarbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

TEST_F(BrokenTableTest, ValueThatFailsToDecompressFallsThroughToTheNextCandidate) {
  // The key "/about" exists but its value does not decode, and that has to count as not found,
  // with the usual record. "/index.html" is present as well, so a jump straight to the last
  // fallback would show up as the wrong body. The rows are in byte order of their keys, as the
  // lookup by bisection needs.
  const AssetEntry entries[] = {
      {"/about", kGarbage},
      {"/about.html", compressed("/about.html")},
      {"/index.html", compressed("/index.html")},
  };
  const AssetTable table{entries, {}, {}};

  const AssetResponse response = serve_asset(table, "/about");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, file("/about.html"));
  EXPECT_THAT(records_, ElementsAre(debug("Asset `about` not found; fallback to about.html")));
}

TEST_F(BrokenTableTest, BrokenScriptIsAnsweredWithTheDocument) {
  const std::span<const std::uint8_t> script = compressed("/assets/index-B7mQx2Lp.js");
  // Half of a real stream begins as valid data and ends too early, so decoding may fail only after
  // some output exists. None of that output may reach the answer; the body has to be the whole
  // document.
  const AssetEntry entries[] = {
      {"/app.js", script.first(script.size() / 2)},
      {"/index.html", compressed("/index.html")},
  };
  const AssetTable table{entries, {}, {}};

  const AssetResponse response = serve_asset(table, "/app.js");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  EXPECT_EQ(response.body, file("/index.html"));
  EXPECT_EQ(records_.size(), 3u);
}

TEST_F(BrokenTableTest, NothingServableIsStatus500WithAnErrorRecord) {
  const std::span<const std::uint8_t> document = compressed("/index.html");
  struct Case {
    std::string_view name;
    std::vector<AssetEntry> entries;
  };
  // In the first two cases the document is present but cannot be decoded, in the third it is
  // absent. The good "/about.html" there does not help, because it is not among the candidates for
  // "/".
  const Case cases[] = {
      {"document cut short", {{"/index.html", document.first(document.size() - 1)}}},
      {"document is garbage", {{"/index.html", kGarbage}}},
      {"no document", {{"/about.html", compressed("/about.html")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records_.clear();
    const AssetTable table{c.entries, {}, {}};

    const AssetResponse response = serve_asset(table, "/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/plain");
    // "/" is looked up as index.html, and the three fallbacks end at index.html again. That gives
    // three debug records, numbered 0 to 2, and then the error as record 3. ASSERT protects the
    // indexing below.
    ASSERT_EQ(records_.size(), 4u);
    EXPECT_EQ(records_[2], debug("Asset `index.html` not found; fallback to index.html"));
    EXPECT_EQ(records_[3].level, log::Level::Error);
    EXPECT_THAT(records_[3].message, ::testing::HasSubstr("`index.html`"));
    // The body of the 500 answer is the logged error text, byte for byte, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), records_[3].message);
  }
}

}  // namespace
}  // namespace mavlin::assets
