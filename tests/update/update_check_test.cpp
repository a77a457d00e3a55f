// The update check and the download against a real HTTPS server on 127.0.0.1, with a root
// certificate made by the test and signatures made by the real minisign.
#include "update/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "logging/log.h"
#include "support/https_server.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "config/build_settings.h"
#include "update/endpoint_url.h"
#include "update/minisign_tool.h"
#include "update/update_download.h"

namespace mavlin::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using mavlin::testing::LogCapture;
using mavlin::testing::TempFolder;
using mavlin::testing::TestServer;

config::SemanticVersion version(std::string_view text) { return config::parse_semantic_version(text).value(); }

// Gives each test its own HTTPS server, certificate authority and minisign key pair, and a source_
// that points at /latest.json on that server. A test adjusts source_ and the routes, then calls
// check(). The members are built in declaration order and depend on it: folder_ comes before the
// helpers that are given its path, authority_ before the certificate it signs, and certificate_
// before server_.
class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest()
      : authority_(mavlin::testing::make_certificate_authority(folder_.path(), "trusted")),
        certificate_(mavlin::testing::make_server_certificate(folder_.path(), "server", authority_)),
        server_(folder_.path(), nlohmann::json::object(), certificate_),
        key_(mavlin::testing::make_minisign_key_pair(folder_, "release")) {
    // The setting is the base64 of the whole public key file, not just of the key line inside it.
    source_.config.pubkey = mavlin::testing::to_base64(mavlin::testing::read_whole_file(key_.public_key));
    source_.product_name = "Mavlin";
    source_.current_version = version("0.1.0");
    source_.arguments = {"/opt/mavlin/mavlin", "--open", "a b"};
    // The server's certificate comes from a root made for this test, which the system's own roots
    // do not include, so the check has to be told to trust it.
    source_.extra_roots_pem = authority_.pem;
    source_.config.endpoints = {server_.url("/latest.json")};
  }

  // A manifest in the per-platform form for this build's platform.
  nlohmann::json manifest(std::string_view offered) const {
    // A braced list made up entirely of string-and-value pairs becomes a JSON object, which is
    // what the nested braces rely on. The signature can be a dummy because the check hands it on
    // without verifying it.
    return {{"version", offered},
            {"notes", "notes"},
            {"platforms", {{platform_key(), {{"url", server_.url("/download")}, {"signature", "sig"}}}}}};
  }

  void serve(const nlohmann::json& routes) { server_.set_routes(routes); }
  static nlohmann::json json_body(const nlohmann::json& body) { return {{"body", body.dump()}}; }

  // A failed Result means that the check went wrong, while a successful one with an empty optional
  // means that there is no update. Callers therefore test found first and found.value() second.
  Result<std::optional<PendingUpdate>> check(const CheckOptions& options = {}) { return check_for_update(source_, options); }

  TempFolder folder_;
  mavlin::testing::CertificateAuthority authority_;
  mavlin::testing::ServerCertificate certificate_;
  TestServer server_;
  mavlin::testing::MinisignKeyPair key_;
  UpdateSource source_;
};

TEST_F(UpdateCheckTest, AnnouncesANewerVersionWithItsDescriptionInOrder) {
  // The leading v has to be gone from the described version but still present in rawJson, which
  // repeats the served manifest, the unknown extra field included.
  auto offered = manifest("v0.2.0");
  offered["pub_date"] = "2026-12-16T10:00:00+02:00";
  offered["extra"] = {1, 2};
  serve({{"/latest.json", json_body(offered)}});
  LogCapture log{std::string(kLogTarget)};
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found.value());
  const auto& update = *found.value();
  EXPECT_EQ(update.download_url, server_.url("/download"));
  EXPECT_EQ(update.signature, "sig");
  EXPECT_EQ(update.target, "linux");
  EXPECT_EQ(update.arguments, source_.arguments);
  auto description = describe_update(update, 7);
  ASSERT_TRUE(description);
  // Comparing the dumped text pins the key order as well: rid, currentVersion, version and so on
  // is not the alphabetical order that a plain nlohmann::json object would give.
  EXPECT_EQ(description.value().dump(),
            R"({"rid":7,"currentVersion":"0.1.0","version":"0.2.0","date":"2026-12-16T10:00:00+02:00","body":"notes","rawJson":)" +
                offered.dump() + "}");
  // ElementsAre allows no further records, so a log line added to a successful check has to be
  // added here too.
  EXPECT_THAT(log.records(), ElementsAre("DEBUG: checking for updates " + server_.url("/latest.json"),
                                         "DEBUG: update response: " + offered.dump(),
                                         "DEBUG: parsed release response " + offered.dump()));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "mavlin-updater/" + std::string(config::build_settings().version));
}

// The version rule and the manifest's forms, one offered manifest at a time.
TEST_F(UpdateCheckTest, DecidesByTheVersionRuleAndReadsBothForms) {
  struct Case {
    std::string what;
    nlohmann::json offered;
    std::string current;
    std::string expected;  // "null", the offered version, or the start of the error
  };
  // The flat form has url and signature at the top level instead of under a platform key.
  auto flat = nlohmann::json{{"version", "0.2.0"}, {"url", server_.url("/download")}, {"signature", "sig"}};
  auto flat_unsigned = flat;
  flat_unsigned.erase("signature");
  // version and name are two spellings of one field, so a manifest with both is refused as a
  // duplicate instead of one of them winning.
  auto both_names = manifest("0.2.0");
  both_names["name"] = "0.3.0";
  auto by_name = manifest("0.2.0");
  by_name.erase("version");
  by_name["name"] = "0.2.0";
  auto other_platform = manifest("0.2.0");
  other_platform["platforms"] = {{"windows-x86_64", {{"url", server_.url("/d")}, {"signature", "s"}}}};
  auto wrong_case = manifest("0.2.0");
  wrong_case["platforms"] = {{"Linux-x86_64", {{"url", server_.url("/d")}, {"signature", "s"}}}};
  auto offset_date = manifest("0.2.0");
  offset_date["pub_date"] = "2026-12-16T10:00:00.5-05:30";
  auto date_alone = manifest("0.2.0");
  date_alone["pub_date"] = "2026-12-16";
  // Build metadata counts here, although Semantic Versioning ignores it for precedence: 0.1.0+1 is
  // offered to 0.1.0. The versions are compared before the platform is looked up, so a manifest
  // without this platform is an error for 0.1.0 but simply no update for 0.2.0. Platform keys are
  // case-sensitive.
  const std::vector<Case> cases = {
      {"leading v", manifest("v0.2.0"), "0.1.0", "0.2.0"},
      {"two leading v", manifest("vv0.2.0"), "0.1.0", "0.2.0"},
      {"equal version", manifest("0.1.0"), "0.1.0", "null"},
      {"build metadata is newer", manifest("0.1.0+1"), "0.1.0", "0.1.0+1"},
      {"pre-release is older", manifest("0.1.0-rc.1"), "0.1.0", "null"},
      {"older version", manifest("0.0.9"), "0.1.0", "null"},
      {"two-part version", manifest("1.2"), "0.1.0", "error"},
      {"name instead of version", by_name, "0.1.0", "0.2.0"},
      {"name and version", both_names, "0.1.0", "error: duplicate field `version`"},
      {"platform missing", other_platform, "0.1.0",
       "error: the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"platform in the wrong case", wrong_case, "0.1.0",
       "error: the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"platform missing, but no update", other_platform, "0.2.0", "null"},
      {"flat form", flat, "0.1.0", "0.2.0"},
      {"flat form without signature", flat_unsigned, "0.1.0",
       "error: the `signature` field was not set on the updater response"},
      {"date with an offset", offset_date, "0.1.0", "0.2.0 2026-12-16T10:00:00.500-05:30"},
      {"date alone", date_alone, "0.1.0", "error: invalid value for `pub_date`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve({{"/latest.json", json_body(c.offered)}});
    // source_ lives for the whole test, so the version has to be set again in each round;
    // otherwise the row that runs as 0.2.0 would affect the rows after it.
    source_.current_version = version(c.current);
    auto found = check();
    std::string got;
    if (!found) got = "error: " + found.error();
    else if (!found.value()) got = "null";
    else {
      got = found.value()->version;
      if (found.value()->date) got += " " + format_rfc3339(*found.value()->date).value();
    }
    // A bare "error" asks for a failure with whatever message. The other expectations are
    // prefixes, so an error may go on with detail that the table does not spell out.
    if (c.expected == "error") EXPECT_THAT(got, StartsWith("error: "));
    else EXPECT_THAT(got, StartsWith(c.expected));
  }
}

TEST_F(UpdateCheckTest, WalksTheEndpointsByTheStatusRules) {
  const auto good = json_body(manifest("0.2.0"));
  struct Case {
    std::string what;
    nlohmann::json routes;
    std::vector<std::string> endpoints;  // paths on the server, or full URLs
    std::string expected;
  };
  const std::string nobody = "https://127.0.0.1:1/latest.json";  // nothing listens there
  // A 204 is a final answer, and so is a body that is not JSON. Another status outside 2xx, a
  // failed connection or JSON that is no manifest moves on to the next endpoint. When no endpoint
  // is left, the stored error is returned, and a later 500 does not replace it: a bad manifest
  // followed by 500 still reports the missing version. The second route often offers 0.2.0, so
  // going on by mistake would show.
  const std::vector<Case> cases = {
      {"204 ends the check at once", {{"/a", {{"status", 204}}}, {"/b", good}}, {"/a", "/b"}, "null"},
      {"500 moves on", {{"/a", {{"status", 500}}}, {"/b", good}}, {"/a", "/b"}, "0.2.0"},
      {"500 alone", {{"/a", {{"status", 500}}}}, {"/a"}, "error: Could not fetch a valid release JSON from the remote"},
      {"204 after 500", {{"/a", {{"status", 500}}}, {"/b", {{"status", 204}}}}, {"/a", "/b"}, "null"},
      {"no server listening", {}, {nobody}, "error: GET " + nobody + " failed: Couldn't connect to server"},
      {"unreachable, then a good one", {{"/b", good}}, {nobody, "/b"}, "0.2.0"},
      {"a body that is not JSON fails at once", {{"/a", {{"body", "<html>"}}}, {"/b", good}}, {"/a", "/b"},
       "error: error decoding response body"},
      {"JSON that is no manifest moves on", {{"/a", json_body({{"hello", 1}})}, {"/b", good}}, {"/a", "/b"}, "0.2.0"},
      {"JSON that is no manifest, alone", {{"/a", json_body({{"hello", 1}})}}, {"/a"}, "error: missing field `version`"},
      {"a bad manifest, then 500, keeps its error", {{"/a", json_body({{"hello", 1}})}, {"/b", {{"status", 500}}}},
       {"/a", "/b"}, "error: missing field `version`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.routes);
    source_.config.endpoints.clear();
    // Paths get the server's address in front; the unreachable endpoint is already a full URL and
    // is taken as it is.
    for (const auto& endpoint : c.endpoints)
      source_.config.endpoints.push_back(endpoint.starts_with("/") ? server_.url(endpoint) : endpoint);
    auto found = check();
    const std::string got = !found ? "error: " + found.error() : !found.value() ? "null" : found.value()->version;
    EXPECT_THAT(got, StartsWith(c.expected));
  }
}

TEST_F(UpdateCheckTest, LogsEachEndpointsFailure) {
  serve({{"/a", {{"status", 500}}}, {"/b", json_body({{"hello", 1}})}});
  source_.config.endpoints = {server_.url("/a"), "https://127.0.0.1:1/c", server_.url("/b")};
  LogCapture log{std::string(kLogTarget)};
  ASSERT_FALSE(check());
  const auto records = log.records();
  // Seven records are two for /a (checking, status error), two for the unreachable endpoint
  // (checking, failure) and three for /b (checking, response, failed deserialization). The indexes
  // below follow from that order.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[1], "ERROR: update endpoint did not respond with a successful status code");
  EXPECT_THAT(records[3], StartsWith("ERROR: failed to check for updates: "));
  EXPECT_EQ(records[5], "DEBUG: update response: {\"hello\":1}");
  EXPECT_EQ(records[6], "ERROR: failed to deserialize update response: missing field `version`");
}

TEST_F(UpdateCheckTest, PutsTheEncodedVersionIntoThePlaceholders) {
  // The plus sign must arrive as %2B, and the route is keyed by the path in its encoded form.
  // Answering 204 ends the check without a manifest, as this test is about the request alone.
  serve({{"/v/1.0.0%2Bbuild.5/linux/x86_64", {{"status", 204}}}});
  source_.current_version = version("1.0.0+build.5");
  source_.config.endpoints = {server_.url("/v/{{current_version}}/{{target}}/{{arch}}")};
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v/1.0.0%2Bbuild.5/linux/x86_64");
}

TEST_F(UpdateCheckTest, RefusesAServerSignedByAnUntrustedRoot) {
  serve({{"/latest.json", json_body(manifest("0.2.0"))}});
  // The manifest and the server stay valid and just the trusted root is exchanged, so the failure
  // can come from nothing but the certificate.
  auto stranger = mavlin::testing::make_certificate_authority(folder_.path(), "stranger");
  source_.extra_roots_pem = stranger.pem;
  auto found = check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr("certificate"));
}

TEST_F(UpdateCheckTest, RefusesAManifestPastItsBoundAndOneThatStalls) {
  constexpr std::size_t kMiB = 1 << 20;
  // The manifest announcing 0.2.0, its notes padded so that it is `size` bytes long.
  const auto manifest_of_size = [this](std::size_t size) {
    // The notes are emptied before measuring, so that the five letters of the original text do not
    // count. Each n adds exactly one byte to the dump, since it needs no escaping: if the dump is
    // 200 bytes without notes, a size of 1000 takes 800 of them. The size must not be below the
    // empty dump, or the unsigned subtraction wraps around.
    auto padded = manifest("0.2.0");
    padded["notes"] = "";
    padded["notes"] = std::string(size - padded.dump().size(), 'n');
    EXPECT_EQ(padded.dump().size(), size);
    return padded.dump();
  };
  const std::string url = server_.url("/latest.json");
  struct Case {
    const char* what;
    nlohmann::json route;
    std::string expected;  // "0.2.0" or the error
  };
  // The limit is inclusive: 1048576 bytes pass and 1048577 do not. With an announced length the
  // error can name the size, while a chunked body is found to be too large as it arrives, so its
  // message ends earlier. The last row sends 100 of 1000 bytes and then goes silent.
  const Case cases[] = {
      {"announced one byte past 1 MiB", {{"body", manifest_of_size(kMiB + 1)}},
       "GET " + url + " failed: the response is larger than the limit of 1 MiB: it announces 1048577 bytes"},
      {"no length, one byte past 1 MiB", {{"body", manifest_of_size(kMiB + 1)}, {"chunked", true}},
       "GET " + url + " failed: the response is larger than the limit of 1 MiB"},
      {"exactly 1 MiB", {{"body", manifest_of_size(kMiB)}, {"chunked", true}}, "0.2.0"},
      {"silent for the stall time", {{"body", manifest_of_size(1000)}, {"stall_after", 100}},
       "GET " + url + " failed: no data arrived for 1 s"},
  };
  // Shortened so that the stalled row costs one second.
  source_.manifest_bounds.stall_timeout = std::chrono::seconds(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve({{"/latest.json", c.route}});
    LogCapture log{std::string(kLogTarget)};
    auto found = check();
    const std::string got = !found ? found.error() : !found.value() ? "null" : found.value()->version;
    EXPECT_EQ(got, c.expected);
    if (!found) EXPECT_THAT(log.records(), ::testing::Contains("ERROR: failed to check for updates: " + c.expected));
  }
}

TEST_F(UpdateCheckTest, FailsWithoutEndpoints) {
  source_.config.endpoints.clear();
  auto found = check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), kNoEndpoints);
}

// ---- the download -------------------------------------------------------------------------

class UpdateDownloadTest : public UpdateCheckTest {
 protected:
  // An update whose installer is `data`, signed with the release key, served at /download.
  PendingUpdate signed_update(const std::string& data, nlohmann::json route = nlohmann::json::object()) {
    // The file serves twice: the server sends it as the download body, and minisign signs the very
    // same bytes. The route is taken by value, so options such as chunked or stall_after are kept
    // and body_file is added to them.
    const auto file = folder_.write_file("installer", data);
    route["body_file"] = file.string();
    serve({{"/latest.json", json_body(manifest("0.2.0"))}, {"/download", route}});
    auto found = check();
    EXPECT_TRUE(found && found.value());
    auto update = *found.value();
    // The manifest carried a dummy signature, so the real one is put into the returned copy. Tests
    // that exchange the download afterwards keep this signature, which then no longer fits the
    // body.
    update.signature = mavlin::testing::to_base64(mavlin::testing::minisign_signature(file, key_));
    return update;
  }

  std::vector<nlohmann::json> events_;
  // Stores the messages in the order they are sent. The lambda captures this, so it is valid as
  // long as the fixture, and events_ starts out empty in each test because GoogleTest builds a new
  // fixture for it.
  ProgressSink sink_ = [this](const nlohmann::json& message) { events_.push_back(message); };
};

TEST_F(UpdateDownloadTest, ReportsStartedProgressFinishedAndVerifies) {
  const std::string data(300'000, 'x');
  auto update = signed_update(data, {{"piece_size", 65536}});
  auto bytes = download_update(update, {}, sink_);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), data);
  // The least possible run is Started, one Progress and Finished. How many Progress events arrive
  // depends on how the transfer is cut up, so the test adds up their lengths instead of counting
  // them.
  ASSERT_GE(events_.size(), 3u);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(events_.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", 300000}}}}));
  EXPECT_EQ(events_.back(), (nlohmann::json{{"event", "Finished"}}));
  std::uint64_t total = 0;
  // Starts after Started and stops before Finished, so what lies between has to be Progress.
  for (std::size_t i = 1; i + 1 < events_.size(); ++i) {
    ASSERT_EQ(events_[i]["event"], "Progress");
    total += events_[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, data.size());
  const auto requests = server_.requests();
  // The check has already asked for /latest.json on the same server, so the download is the last
  // request.
  EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");
}

TEST_F(UpdateDownloadTest, AnnouncesNoLengthForAChunkedBody) {
  auto update = signed_update("chunked installer", {{"chunked", true}});
  ASSERT_TRUE(download_update(update, {}, sink_));
  // The contentLength key stays in the message with null as its value, rather than being left out.
  EXPECT_EQ(events_.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
}

TEST_F(UpdateDownloadTest, FailsOnAStatusOutside2xxBeforeAnyEvent) {
  auto update = signed_update("x");
  // No route exists for this path, so the server answers 404. The status is judged before the
  // first event is sent, which leaves the sink untouched.
  update.download_url = server_.url("/missing");
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdateDownloadTest, AnEmptyBodySendsOnlyFinishedAndFailsVerification) {
  auto update = signed_update("not empty");
  // The signature still belongs to "not empty", so the empty body fails verification. Started is
  // missing because no data arrived, yet Finished is sent, since the transfer itself was complete.
  serve({{"/download", {{"body", ""}}}});
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  EXPECT_THAT(events_, ElementsAre(nlohmann::json{{"event", "Finished"}}));
}

TEST_F(UpdateDownloadTest, RejectsASignatureOfAnotherKeyAfterFinished) {
  auto update = signed_update("installer");
  // The second file has the same content as the served one, so the signature differs in its key
  // and not in the signed bytes. Verification needs the whole body, which is why Finished has been
  // sent before the error.
  const auto other = mavlin::testing::make_minisign_key_pair(folder_, "other");
  update.signature = mavlin::testing::to_base64(
      mavlin::testing::minisign_signature(folder_.write_file("again", "installer"), other));
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "The signature was created with a different key than the one provided");
  EXPECT_EQ(events_.back(), (nlohmann::json{{"event", "Finished"}}));
}

// The process's resident memory and its peak since the last reset_peak_memory(), in bytes.
std::uint64_t status_field_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  // Matches a whole line such as "VmRSS:     5120 kB". The kernel's kB here means 1024 bytes, so
  // that line gives 5242880.
  const std::regex line(std::string("^") + field + R"(:\s+(\d+) kB$)");
  std::smatch match;
  for (std::string text; std::getline(status, text);) {
    if (std::regex_match(text, match, line)) return std::stoull(match[1]) * 1024;
  }
  ADD_FAILURE() << field << " not found in /proc/self/status";
  return 0;
}
// On Linux, writing 5 to clear_refs sets the peak VmHWM back to the current resident size. The
// flush makes the write happen inside the expression, so a refusal by the kernel shows in the
// returned stream state.
bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// Progress's chunk lengths added up.
std::uint64_t progress_total(const std::vector<nlohmann::json>& events) {
  std::uint64_t total = 0;
  for (const auto& event : events) {
    if (event["event"] == "Progress") total += event["data"]["chunkLength"].get<std::uint64_t>();
  }
  return total;
}

TEST_F(UpdateDownloadTest, RefusesAnAnnouncedSizePastHalfAGibibyteBeforeAnyEvent) {
  auto update = signed_update("x");
  // The body is 2147483648 bytes, four times the default limit. The 64-bit type is needed because
  // 2 << 30 does not fit a 32-bit int. The announced length alone is enough to refuse it, before
  // Started.
  serve({{"/download", {{"body_bytes", std::uint64_t{2} << 30}}}});
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "GET " + update.download_url +
                               " failed: the response is larger than the limit of 512 MiB: it announces 2147483648 bytes");
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdateDownloadTest, ABodyWithoutLengthIsRefusedAtTheBoundAndNeverHeldBeyondIt) {
  // The bound is 33554432 bytes and the body is four times that, so holding all of it would exceed
  // the allowed growth of 48 MiB by far.
  constexpr std::uint64_t kBound = 32 << 20;
  auto update = signed_update("x");
  update.download_bounds.max_body_bytes = kBound;
  serve({{"/download", {{"body_bytes", 4 * kBound}, {"chunked", true}}}});
  // The order matters: the setup in signed_update comes first so that its memory is not counted,
  // then the peak is reset, then the baseline is read. Where the kernel refuses the reset, the
  // peak would be meaningless, so the test is skipped.
  if (!reset_peak_memory()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  const auto before = status_field_bytes("VmRSS");
  auto bytes = download_update(update, {}, sink_);
  const auto peak = status_field_bytes("VmHWM");
  RecordProperty("peak_growth_kib", std::to_string((peak - before) / 1024));

  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "GET " + update.download_url + " failed: the response is larger than the limit of 32 MiB");
  EXPECT_EQ(events_.front()["event"], "Started");
  EXPECT_NE(events_.back()["event"], "Finished");
  EXPECT_LE(progress_total(events_), kBound);
  // More than half the bound must have been reported, which shows that the body was refused on the
  // way and not at its start.
  EXPECT_GT(progress_total(events_), kBound / 2);
  // The bound's worth of bytes, and a little for the transfer itself: not the whole body.
  EXPECT_LE(peak - before, kBound + (16 << 20)) << "the peak grew by " << (peak - before) / 1024 << " KiB";
}

TEST_F(UpdateDownloadTest, ATransferSilentForTheStallTimeFailsWithoutFinished) {
  auto update = signed_update(std::string(200'000, 'y'), {{"stall_after", 70'000}});
  update.download_bounds.stall_timeout = std::chrono::seconds(1);
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "GET " + update.download_url + " failed: no data arrived for 1 s");
  EXPECT_EQ(events_.front()["event"], "Started");
  EXPECT_NE(events_.back()["event"], "Finished");
  // The bytes that came before the silence have been reported in full, although the download then
  // fails.
  EXPECT_EQ(progress_total(events_), 70'000u);
}

TEST(AppendWithin, GrowsByDoublingToHalfTheLimitThenToTheLimit) {
  struct Case {
    const char* what;
    std::size_t limit;
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> capacities;  // after each piece
  };
  // A piece that fits the capacity changes nothing. Otherwise the new capacity is the larger of
  // twice the old one and the size needed, or the limit if that is more than half of it. In the
  // third case 10 + 250 gives 260, as 20 is too small; then 500 bytes are needed, twice 260 is
  // 520, and that is past 500, so it becomes 1000.
  const Case cases[] = {
      {"doubling up to half, then the limit", 1000, {100, 100, 100, 100, 100, 100}, {100, 200, 400, 400, 1000, 1000}},
      {"a double past half goes to the limit", 1000, {300, 300, 300, 100}, {300, 1000, 1000, 1000}},
      {"a piece larger than double", 1000, {10, 250, 240}, {10, 260, 1000}},
      {"the limit reached in one piece", 64, {64}, {64}},
      {"far below the limit", 1 << 20, {100, 100, 100}, {100, 200, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> expected;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Each piece has its own letter, so lost or swapped pieces show in the final comparison.
      const std::vector<unsigned char> piece(c.pieces[i], static_cast<unsigned char>('a' + i));
      const std::size_t size_before = buffer.size();
      const std::size_t capacity_before = buffer.capacity();
      append_within(buffer, piece, c.limit);
      // A move to a larger buffer holds the old bytes twice: never more than half the limit.
      if (buffer.capacity() != capacity_before) EXPECT_LE(size_before, c.limit / 2) << "moved at piece " << i;
      expected.insert(expected.end(), piece.begin(), piece.end());
      EXPECT_EQ(buffer.capacity(), c.capacities[i]) << "after piece " << i;
      EXPECT_LE(buffer.capacity(), c.limit);
    }
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(UpdateDownloadTest, ACutBodyFailsWithoutFinished) {
  // The connection is cut after seven pieces of 10'000 bytes, well short of the 200'000.
  auto update = signed_update(std::string(200'000, 'y'), {{"abort_after", 70'000}, {"piece_size", 10'000}});
  auto bytes = download_update(update, {}, sink_);
  ASSERT_FALSE(bytes);
  // front() and back() on an empty vector are undefined, so the test stops here if no event
  // arrived.
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front()["event"], "Started");
  EXPECT_NE(events_.back()["event"], "Finished");
}

}  // namespace
}  // namespace mavlin::update
