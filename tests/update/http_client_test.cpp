/*
 * Exercises http_get over real connections: local HTTP and HTTPS servers answer scripted routes,
 * and raw sockets stand in for peers that refuse or stay silent. A test builds an HttpRequest,
 * passes handlers that record the head and body pieces into a Received, then checks the result,
 * the record and sometimes the server's request log. The servers and certificates are made once
 * and shared by the suite, so tests that count logged requests use paths of their own. The closing
 * tests cover the helpers for sizes, lengths and headers, and need no server.
 */
#include "update/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "config/build_settings.h"
#include "support/https_server.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "update/trusted_roots.h"

namespace mavlin::update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using mavlin::testing::CertificateAuthority;
using mavlin::testing::LoggedRequest;
using mavlin::testing::TempFolder;
using mavlin::testing::TestServer;

// What the handlers saw of one response.
struct Received {
  // A count rather than a flag, so a test can tell that the head was reported exactly once, also
  // after a chain of redirects.
  int heads = 0;
  HttpHead head;
  // The pieces are kept apart so that tests can see how the body was split; body() joins them in
  // order of arrival.
  std::vector<std::string> pieces;
  bool piece_before_head = false;

  std::string body() const {
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
  }
};

// The handlers hold a reference to `received`, which must therefore outlive the http_get call.
// `read_body` is what the head handler returns: false declines the body.
HttpHandlers record_into(Received& received, bool read_body = true) {
  return {[&received, read_body](const HttpHead& head) {
            ++received.heads;
            received.head = head;
            return read_body;
          },
          [&received](std::span<const unsigned char> piece) {
            if (received.heads == 0) received.piece_before_head = true;
            // The bytes are copied into a string of their own, so the record does not depend on
            // the span once the handler has returned.
            received.pieces.emplace_back(reinterpret_cast<const char*>(piece.data()), piece.size());
          }};
}

// Expected messages are taken from the linked libcurl, so the tests do not depend on the wording
// of one release.
std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

constexpr std::uint64_t kMiB = 1 << 20;
// The operand is widened before the shift: 2 << 30 is 2^31, one more than a 32-bit int can hold.
constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;

// The body of the large download: 100000 bytes, more than libcurl hands over in one piece.
std::string large_body() {
  std::string body;
  // Numbered lines make the text differ along its length, so a lost or swapped piece shows in a
  // comparison. The loop may overshoot by part of a line, and the resize cuts the body to exactly
  // 100000 bytes.
  for (int i = 0; body.size() < 100000; ++i) body += "line " + std::to_string(i) + " of the installer\n";
  body.resize(100000);
  return body;
}

// Servers and certificates shared by the suite: made once, since openssl and python take a
// moment each.
struct Fixtures {
  // Declared first because members are initialised in order and the authorities below write into
  // this folder. It is also destroyed last, after the servers that work in its subfolders.
  TempFolder folder;
  // In this namespace `testing::` finds mavlin::testing; GoogleTest's own namespace has to be
  // written `::testing`.
  CertificateAuthority authority = testing::make_certificate_authority(folder.path(), "trusted");
  CertificateAuthority stranger = testing::make_certificate_authority(folder.path(), "stranger");
  std::unique_ptr<TestServer> https;
  std::unique_ptr<TestServer> plain;
  std::unique_ptr<TestServer> untrusted;  // certificate by `stranger`
  std::unique_ptr<TestServer> build_trusted;  // certificate by the authority the test build trusts

  // The `https` and `plain` servers start without routes and receive them at the end, because some
  // redirects contain the URL of the running HTTPS server. The other two need only one fixed route
  // and get it at once.
  Fixtures() {
    fs::create_directories(folder.path() / "https");
    fs::create_directories(folder.path() / "plain");
    fs::create_directories(folder.path() / "untrusted");
    fs::create_directories(folder.path() / "build-trusted");
    https = std::make_unique<TestServer>(folder.path() / "https", nlohmann::json::object(),
                                         testing::make_server_certificate(folder.path(), "trusted", authority));
    plain = std::make_unique<TestServer>(folder.path() / "plain", nlohmann::json::object(), std::nullopt);
    const nlohmann::json greeting = {{"/hello", {{"body", "hello"}}}};
    untrusted = std::make_unique<TestServer>(folder.path() / "untrusted", greeting,
                                             testing::make_server_certificate(folder.path(), "stranger", stranger));
    build_trusted = std::make_unique<TestServer>(
        folder.path() / "build-trusted", greeting,
        testing::make_server_certificate(folder.path(), "build", testing::test_build_authority()));

    // Tests below rely on these numbers. A `stall_after` of 10 gives the ten-byte bodies they
    // expect, the `body_bytes` values lie on or beyond the bounds they set, and a `delay_ms` of
    // 600000 (ten minutes) outlasts their two-minute time limits.
    nlohmann::json routes = {
        {"/installer.bin", {{"body", large_body()}, {"headers", {{"Content-Type", "application/octet-stream"}}}}},
        {"/chunked", {{"chunked", true}, {"body", "pieces of a body without a length"}, {"piece_size", 7}}},
        {"/empty", {{"body", ""}}},
        {"/plus-length", {{"body", "hello"}, {"headers", {{"Content-Length", "+5"}}}}},
        {"/missing", {{"status", 404}, {"body", "not here"}}},
        {"/custom-reason", {{"status", 404}, {"reason", "Gone Fishing"}, {"body", "x"}}},
        {"/no-reason", {{"status", 404}, {"reason", ""}, {"body", "x"}}},
        {"/unregistered-status", {{"status", 599}, {"reason", ""}, {"body", "x"}}},
        {"/final", {{"body", "arrived"}}},
        {"/loop", {{"redirect", "/loop"}}},
        {"/to-file", {{"redirect", "file:///etc/hostname"}}},
        {"/stall", {{"body", std::string(1000, 's')}, {"stall_after", 10}}},
        {"/slow-head", {{"body", "late"}, {"delay_ms", 600000}}},
        {"/abort", {{"body", std::string(1000, 'a')}, {"abort_after", 100}}},
        {"/2gib", {{"body_bytes", kTwoGiB}}},
        {"/2gib-missing", {{"status", 404}, {"body_bytes", kTwoGiB}}},
        {"/1mib", {{"body_bytes", kMiB}}},
        {"/1mib-chunked", {{"body_bytes", kMiB}, {"chunked", true}}},
        {"/3mib-chunked", {{"body_bytes", 3 * kMiB}, {"chunked", true}, {"piece_size", 64 * 1024}}},
        {"/slow-but-steady", {{"body", "steady"}, {"piece_size", 1}, {"piece_delay_ms", 400}}},
    };
    // Redirect chains: <prefix>/0 -> <prefix>/1 -> ... -> <prefix>/<hops - 1> -> <prefix>-end, with
    // relative and absolute Locations and every redirecting status.
    const auto add_chain = [&](const std::string& prefix, int hops) {
      for (int hop = 0; hop < hops; ++hop) {
        // With 10 hops, "/ten/0" leads to "/ten/1" and so on, and "/ten/9" leads to "/ten-end".
        // The number of hops is thus the number of redirects before the final answer.
        const std::string next = hop + 1 == hops ? prefix + "-end" : prefix + "/" + std::to_string(hop + 1);
        // The status repeats every five hops and the Location form every two, so ten hops pair
        // each status with both forms: hop 0 is a relative 301 and hop 5 an absolute one.
        routes[prefix + "/" + std::to_string(hop)] = {{"status", std::array{301, 302, 303, 307, 308}[hop % 5]},
                                                      {"redirect", hop % 2 ? https->url(next) : next}};
      }
      routes[prefix + "-end"] = {{"body", "arrived"}};
    };
    add_chain("/ten", 10);
    add_chain("/eleven", 11);
    for (const char* path : {"/headers", "/proxied", "/direct"}) routes[path] = {{"body", "ok"}};
    https->set_routes(routes);
    // Both servers share one table, so the absolute Locations in it point to the HTTPS server even
    // when the plain one sends them.
    plain->set_routes(routes);
  }

  // The logged requests for `path`, whether the request line named the path alone or the
  // whole URL (as to a proxy).
  std::vector<LoggedRequest> requests_to(const TestServer& server, std::string_view path) const {
    std::vector<LoggedRequest> matching;
    for (auto& request : server.requests()) {
      std::string_view requested = request.path;
      if (const auto scheme_end = requested.find("://"); scheme_end != std::string_view::npos) {
        requested.remove_prefix(std::min(requested.size(), requested.find('/', scheme_end + 3)));
      }
      if (requested == path) matching.push_back(std::move(request));
    }
    return matching;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Built when the suite starts rather than at program start, so a run that filters out these
  // tests starts no server. The teardown resets the pointer, and a repeated run builds everything
  // anew.
  static void SetUpTestSuite() { fixtures_ = new Fixtures(); }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  static Fixtures& fixtures() { return *fixtures_; }

  // A request to the suite's HTTPS server, which the test authority vouches for.
  static HttpRequest https_request(std::string_view path) {
    HttpRequest request;
    request.url = fixtures().https->url(path);
    request.extra_roots_pem = fixtures().authority.pem;
    return request;
  }

 private:
  static Fixtures* fixtures_;
};

Fixtures* HttpClientTest::fixtures_ = nullptr;

// Sets an environment variable for one scope.
class ScopedEnvironment {
 public:
  // The change applies to the whole process. The old value is copied before setenv, which may
  // invalidate the pointer from getenv. Only the pointer to the name is stored, so the name must
  // outlive the object, as a literal does.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // An empty optional means that the variable was not set, which is different from set to an
    // empty string; each state is restored as it was.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A listening socket on 127.0.0.1 that never accepts. With `fill_backlog`, its queue is full,
// so a new connection attempt gets no answer at all; without, connections are made but nothing
// is ever said on them (a TLS handshake waits forever).
class UnansweredListener {
 public:
  // The address has port 0, so the system picks a free port, and getsockname reads it back for
  // url().
  explicit UnansweredListener(bool fill_backlog) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, fill_backlog ? 0 : 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot set up the listener");
    }
    port_ = ntohs(address.sin_port);
    // Connect until an attempt stays unanswered: then the queue is full.
    for (int attempt = 0; fill_backlog; ++attempt) {
      // How many connections a backlog of 0 really admits is up to the system, so it is found by
      // trying. Sixteen attempts without a full queue count as a failed setup instead of looping
      // on.
      if (attempt == 16) throw std::runtime_error("the listener's queue does not fill");
      // Non-blocking, so connect returns at once and the poll below decides whether the attempt
      // was answered; a blocking connect to a full queue would hang here.
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      clients_.push_back(client);
      connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd writable{client, POLLOUT, 0};
      // A return of 0 means that the socket did not become writable within 200 ms: the attempt is
      // unanswered and the queue is full. Otherwise the loop adds another connection.
      if (poll(&writable, 1, 200) == 0) break;
    }
  }
  ~UnansweredListener() {
    for (int client : clients_) close(client);
    close(listener_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // The connections that fill the queue, and the unanswered attempt that ended the loop; they are
  // held open until the destructor.
  std::vector<int> clients_;
};

TEST_F(HttpClientTest, DeliversTheHeadThenTheBodyInPiecesWithItsLength) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/installer.bin"), record_into(received)).ok());

  EXPECT_EQ(received.heads, 1);
  EXPECT_FALSE(received.piece_before_head);
  EXPECT_EQ(received.head.status, 200);
  EXPECT_EQ(received.head.reason, "OK");
  EXPECT_EQ(received.head.content_length, "100000");
  EXPECT_EQ(parse_content_length(received.head.content_length), 100000u);
  // 100000 / 16384 is a little over 6, so at least seven pieces are due; the check asks only for
  // more than one.
  EXPECT_GT(received.pieces.size(), 1u);  // libcurl hands over at most 16 KiB at a time
  EXPECT_EQ(received.body(), large_body());
}

// The chunk framing must not appear in the body, and a missing length stays distinct from a length
// of zero.
TEST_F(HttpClientTest, AChunkedBodyHasNoLength) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/chunked"), record_into(received)).ok());

  EXPECT_EQ(received.head.status, 200);
  EXPECT_EQ(received.head.content_length, std::nullopt);
  EXPECT_EQ(parse_content_length(received.head.content_length), std::nullopt);
  EXPECT_EQ(received.body(), "pieces of a body without a length");
}

// The head carries the header's text, not a number, and parse_content_length interprets it later.
// A client that kept only the parsed number would lose the "+".
TEST_F(HttpClientTest, TheContentLengthArrivesAsTheServerWroteIt) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/plus-length"), record_into(received)).ok());

  EXPECT_EQ(received.head.content_length, "+5");
  EXPECT_EQ(parse_content_length(received.head.content_length), 5u);
  EXPECT_EQ(received.body(), "hello");
}

// The head handler has to run even though no body byte ever arrives to trigger it. The length is
// "0" here, not absent.
TEST_F(HttpClientTest, AnEmptyBodyGivesAHeadAndNoPiece) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/empty"), record_into(received)).ok());

  EXPECT_EQ(received.heads, 1);
  EXPECT_EQ(received.head.content_length, "0");
  EXPECT_TRUE(received.pieces.empty());
}

// An HTTP error status is still a completed request: the result is ok, and the caller has to look
// at head.status. An empty reason is filled in from the status, except for 599, which has no
// standard phrase.
TEST_F(HttpClientTest, AnErrorStatusIsAnsweredWithItsReasonPhrase) {
  struct Case {
    const char* path;
    long status;
    const char* reason;
  };
  for (const Case& c : {Case{"/missing", 404, "Not Found"},
                        Case{"/custom-reason", 404, "Gone Fishing"},  // the server's own words
                        Case{"/no-reason", 404, "Not Found"},         // none sent: the standard phrase
                        Case{"/unregistered-status", 599, ""}}) {
    SCOPED_TRACE(c.path);
    Received received;
    ASSERT_TRUE(http_get(https_request(c.path), record_into(received)).ok());
    EXPECT_EQ(received.heads, 1);
    EXPECT_EQ(received.head.status, c.status);
    EXPECT_EQ(received.head.reason, c.reason);
  }
}

// Returning false from the head handler is a normal way to finish, so the unread 100000 bytes must
// not be reported as a write error or a short body.
TEST_F(HttpClientTest, DecliningTheHeadLeavesTheBodyUnreadAndSucceeds) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/installer.bin"), record_into(received, /*read_body=*/false)).ok());

  EXPECT_EQ(received.heads, 1);
  EXPECT_EQ(received.head.status, 200);
  EXPECT_TRUE(received.pieces.empty());
}

// The ten redirecting responses are not passed to the head handler; it sees only the last
// response, hence a count of one.
TEST_F(HttpClientTest, FollowsUpToTenRedirectsAndReportsTheFinalResponse) {
  Received received;
  ASSERT_TRUE(http_get(https_request("/ten/0"), record_into(received)).ok());

  EXPECT_EQ(received.heads, 1);
  EXPECT_EQ(received.head.status, 200);
  EXPECT_EQ(received.body(), "arrived");
}

// "/eleven/0" to "/eleven/10" are eleven requests joined by ten followed redirects. The answer to
// the last of them is the eleventh redirect, so "/eleven-end" is never requested.
TEST_F(HttpClientTest, TheEleventhRedirectFails) {
  Received received;
  const auto result = http_get(https_request("/eleven/0"), record_into(received));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_TOO_MANY_REDIRECTS)));
  // The error names the URL that the caller asked for, not the hop at which the chain was given
  // up.
  EXPECT_THAT(result.error(), HasSubstr(fixtures().https->url("/eleven/0")));
  EXPECT_EQ(received.heads, 0);
  EXPECT_EQ(fixtures().requests_to(*fixtures().https, "/eleven/10").size(), 1u);
  EXPECT_TRUE(fixtures().requests_to(*fixtures().https, "/eleven-end").empty());
}

TEST_F(HttpClientTest, ARedirectLoopEndsAtTheLimit) {
  Received received;
  const auto result = http_get(https_request("/loop"), record_into(received));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_TOO_MANY_REDIRECTS)));
  EXPECT_EQ(fixtures().requests_to(*fixtures().https, "/loop").size(), 11u);  // the first and ten more
}

// The protocol limit has to hold for redirect targets as well as for the first URL; otherwise a
// server could point the client at a local file.
TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  const auto redirected = http_get(https_request("/to-file"), {});
  ASSERT_FALSE(redirected.ok());
  EXPECT_THAT(redirected.error(), HasSubstr(curl_text(CURLE_UNSUPPORTED_PROTOCOL)));

  // No FTP server is needed: the expected error is the unsupported protocol, so the refusal comes
  // before any connection attempt.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/installer.bin"}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    Received received;
    const auto result = http_get(request, record_into(received));
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_UNSUPPORTED_PROTOCOL)));
    EXPECT_EQ(received.heads, 0);
  }
}

TEST_F(HttpClientTest, PlainHttpWorks) {
  HttpRequest request;
  request.url = fixtures().plain->url("/final");
  Received received;
  ASSERT_TRUE(http_get(request, record_into(received)).ok());
  EXPECT_EQ(received.body(), "arrived");
}

TEST_F(HttpClientTest, NoServerListeningFailsWithTheConnectionError) {
  // A bound socket that does not listen keeps the port ours and refuses connections.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";

  HttpRequest request;
  request.url = url;
  const auto result = http_get(request, {});
  // Closed only after the request; released earlier, the port could be taken by another process
  // that does answer.
  close(holder);

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith("GET " + url + " failed: " + curl_text(CURLE_COULDNT_CONNECT)));
  EXPECT_THAT(result.error(), HasSubstr("127.0.0.1 port"));  // libcurl's detail
}

TEST_F(HttpClientTest, TheBuiltInRootsAreAPemBundle) {
  const std::string_view roots = embedded_root_certificates();
  // 27 is the length of the PEM opening line, so the bundle must begin with a certificate, with no
  // text before it.
  EXPECT_THAT(std::string(roots.substr(0, 27)), "-----BEGIN CERTIFICATE-----");
  std::size_t certificates = 0;
  // Each search starts one character after the previous match, so it moves on to the next
  // certificate and ends when none is left.
  for (auto at = roots.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = roots.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++certificates;
  }
  EXPECT_GT(certificates, 100u);  // Debian ships well over a hundred public roots
}

TEST_F(HttpClientTest, AServerOfAnUnknownAuthorityIsRefusedWhateverTheEnvironmentSays) {
  // Every way the system's TLS stack or the curl tool would take roots from the environment.
  const auto stranger_folder = fixtures().stranger.certificate.parent_path();
  // All three variables lead to the certificate of the authority that signed this server, so if
  // any of them were honoured the request would succeed and the test would fail.
  ScopedEnvironment cert_file("SSL_CERT_FILE", fixtures().stranger.certificate.string());
  ScopedEnvironment cert_dir("SSL_CERT_DIR", stranger_folder.string());
  ScopedEnvironment curl_bundle("CURL_CA_BUNDLE", fixtures().stranger.certificate.string());

  HttpRequest request;
  request.url = fixtures().untrusted->url("/hello");
  request.extra_roots_pem = fixtures().authority.pem;  // trusted, but not the one that signed
  Received received;
  const auto result = http_get(request, record_into(received));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_PEER_FAILED_VERIFICATION)));
  // Verification fails during the TLS handshake, before an HTTP response exists, so the head
  // handler is not called.
  EXPECT_EQ(received.heads, 0);
}

// The counterpart of the successful HTTPS tests: with the same server and path but no extra root
// the request fails, which shows that their success rests on the root passed with the request.
TEST_F(HttpClientTest, WithoutItsRootTheTestServerIsRefused) {
  HttpRequest request = https_request("/final");
  request.extra_roots_pem = {};
  const auto result = http_get(request, {});
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_PEER_FAILED_VERIFICATION)));
}

// Uses the server that is refused above when another authority is given; only the extra root
// differs.
TEST_F(HttpClientTest, ExtraRootsMakeAnAuthorityTrusted) {
  HttpRequest request;
  request.url = fixtures().untrusted->url("/hello");
  request.extra_roots_pem = fixtures().stranger.pem;
  Received received;
  ASSERT_TRUE(http_get(request, record_into(received)).ok());
  EXPECT_EQ(received.body(), "hello");
}

TEST_F(HttpClientTest, TheBuildsExtraRootIsTrustedWithoutBeingPassed) {
  // A precondition of the test: the build must have been configured with the authority that signed
  // this server. A mismatch stops here rather than showing up as a TLS error.
  ASSERT_EQ(config::build_settings().extra_roots_pem, testing::test_build_authority().pem);
  HttpRequest request;
  request.url = fixtures().build_trusted->url("/hello");
  Received received;
  ASSERT_TRUE(http_get(request, record_into(received)).ok());
  EXPECT_EQ(received.body(), "hello");
}

TEST_F(HttpClientTest, SendsTheUpdaterUserAgentAndTheGivenHeaders) {
  HttpRequest request = https_request("/headers");
  // The empty value is a case of its own: libcurl takes "Name:" with nothing after it as a request
  // to leave the header out, so an empty header has to be passed to it in another form.
  request.headers = {{"Accept", "application/json"}, {"X-Release-Channel", "stable beta"}, {"X-Empty", ""}};
  ASSERT_TRUE(http_get(request, {}).ok());

  const auto logged = fixtures().requests_to(*fixtures().https, "/headers");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "GET");
  EXPECT_EQ(logged[0].header("User-Agent"), "mavlin-updater/" + std::string(config::build_settings().version));
  EXPECT_EQ(logged[0].header("Accept"), "application/json");
  EXPECT_EQ(logged[0].header("X-Release-Channel"), "stable beta");
  EXPECT_EQ(logged[0].header("X-Empty"), "");
  int accepts = 0;
  // Goes through the raw list because a lookup by name would not reveal a duplicate; each match
  // adds 1.
  for (const auto& [name, value] : logged[0].headers) accepts += name == "Accept";
  EXPECT_EQ(accepts, 1);  // the given one replaces libcurl's own
}

TEST_F(HttpClientTest, AnInvalidHeaderFailsBeforeAnythingIsSent) {
  HttpRequest request = https_request("/never-asked");
  // Sent as it stands, the line break would end this header and make "X-Other: b" a second one.
  request.headers = {{"X-Injected", "a\r\nX-Other: b"}};
  const auto result = http_get(request, {});

  ASSERT_FALSE(result.ok());
  // The validator's message is returned unchanged, without the "GET ... failed" prefix that marks
  // a transfer error.
  EXPECT_EQ(result.error(), validate_header("X-Injected", "a\r\nX-Other: b").error());
  EXPECT_TRUE(fixtures().requests_to(*fixtures().https, "/never-asked").empty());
}

TEST_F(HttpClientTest, AGivenProxyCarriesTheRequest) {
  // The plain server answers as a proxy would be asked: the request line names the whole URL,
  // and a proxy needs no name lookup for a host that does not exist.
  HttpRequest request;
  request.url = "http://updates.mavlin.invalid/proxied";
  request.proxy = fixtures().plain->url("");
  // For libcurl, "*" switches proxies off for every host, so this setting would bypass the proxy
  // if the environment had a say.
  ScopedEnvironment no_proxy("no_proxy", "*");  // a given proxy is for every host
  Received received;
  ASSERT_TRUE(http_get(request, record_into(received)).ok());

  EXPECT_EQ(received.body(), "ok");
  const auto logged = fixtures().requests_to(*fixtures().plain, "/proxied");
  ASSERT_EQ(logged.size(), 1u);
  // requests_to strips scheme and host only for matching; the logged path keeps the whole URL, and
  // that form shows that the request went out as a proxy request.
  EXPECT_EQ(logged[0].path, "http://updates.mavlin.invalid/proxied");
}

// The proxy variables name the same server that is asked directly, so the request would succeed
// either way. The logged path tells the two apart: "/direct" for a direct request, the whole URL
// for a proxied one.
TEST_F(HttpClientTest, TheEnvironmentsProxyIsNotUsed) {
  HttpRequest request;
  request.url = fixtures().plain->url("/direct");
  ScopedEnvironment http_proxy("http_proxy", fixtures().plain->url(""));
  ScopedEnvironment all_proxy("ALL_PROXY", fixtures().plain->url(""));
  ASSERT_TRUE(http_get(request, {}).ok());

  const auto logged = fixtures().requests_to(*fixtures().plain, "/direct");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].path, "/direct");
}

// The head and the pieces that arrived stay with the caller although the call fails, so a handler
// that writes to a file must expect a partial body. Up to 100 bytes may have come through.
TEST_F(HttpClientTest, ABodyCutShortFailsAfterThePiecesThatCame) {
  Received received;
  const auto result = http_get(https_request("/abort"), record_into(received));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith("GET " + fixtures().https->url("/abort") + " failed: "));
  EXPECT_EQ(received.heads, 1);
  EXPECT_LE(received.body().size(), 100u);
}

TEST_F(HttpClientTest, ATimeLimitEndsAStalledBody) {
  HttpRequest request = https_request("/stall");
  // Limits the whole request. The ten bytes sent before the server goes quiet are delivered first,
  // and the call then ends with libcurl's timeout error.
  request.timeout = std::chrono::milliseconds(500);
  Received received;
  const auto result = http_get(request, record_into(received));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr(curl_text(CURLE_OPERATION_TIMEDOUT)));
  EXPECT_EQ(received.body(), std::string(10, 's'));
}

TEST_F(HttpClientTest, CancellingEndsAStalledBody) {
  std::atomic<bool> cancel = false;
  HttpRequest request = https_request("/stall");
  request.cancel = &cancel;
  request.timeout = std::chrono::minutes(2);  // should cancelling not work, the test still ends
  Received received;
  auto handlers = record_into(received);
  // Replaces only the piece handler; the recording head handler stays. The flag is set while
  // http_get is still running, and as no further piece follows, the client has to notice the flag
  // while it waits.
  handlers.on_piece = [&](std::span<const unsigned char> piece) {
    received.pieces.emplace_back(reinterpret_cast<const char*>(piece.data()), piece.size());
    cancel = true;  // the server now sends nothing more
  };
  const auto result = http_get(request, handlers);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "GET " + request.url + " was cancelled");
  EXPECT_EQ(received.body(), std::string(10, 's'));
}

TEST_F(HttpClientTest, CancellingEndsATransferThatIsStuckBeforeTheHead) {
  const UnansweredListener silent(/*fill_backlog=*/false);
  const UnansweredListener full(/*fill_backlog=*/true);
  struct Case {
    const char* stuck_in;
    std::string url;
  };
  for (const Case& c : {Case{"connection attempt", full.url()}, Case{"TLS handshake", silent.url()},
                        Case{"wait for the head", fixtures().https->url("/slow-head")}}) {
    SCOPED_TRACE(c.stuck_in);
    std::atomic<bool> cancel = false;
    // The empty path only serves to get a request with the test authority's root; the URL is set
    // for each case below. With that root in place, the slow-head case gets past the TLS handshake
    // and waits for the response.
    HttpRequest request = https_request("");
    request.url = c.url;
    request.cancel = &cancel;
    request.timeout = std::chrono::minutes(2);  // should cancelling not work, the test still ends
    // The 300 ms give http_get time to get stuck. The flag is written by this thread while
    // http_get reads it, which is why it is atomic.
    std::thread canceller([&cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    Received received;
    const auto result = http_get(request, record_into(received));
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    canceller.join();

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "GET " + c.url + " was cancelled");
    EXPECT_EQ(received.heads, 0);
  }
}

// The flag is honoured before the request goes out, and the message is the same as for a cancelled
// transfer.
TEST_F(HttpClientTest, ACancelFlagSetBeforehandSendsNothing) {
  std::atomic<bool> cancel = true;
  HttpRequest request = https_request("/not-sent");
  request.cancel = &cancel;
  const auto result = http_get(request, {});

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "GET " + request.url + " was cancelled");
  EXPECT_TRUE(fixtures().requests_to(*fixtures().https, "/not-sent").empty());
}

TEST_F(HttpClientTest, AHandlersExceptionLeavesTheCall) {
  // The head handler is left empty, which counts as accepting the body: the piece handler still
  // runs and throws.
  HttpHandlers throwing{{}, [](std::span<const unsigned char>) { throw std::runtime_error("disk full"); }};
  // EXPECT_THROW checks only the type, so the inner catch compares the message and then rethrows
  // for the outer check. The exception must come out of http_get itself, not be turned into a
  // failed result.
  EXPECT_THROW(
      {
        try {
          (void)http_get(https_request("/final"), throwing);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "disk full");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(HttpClientTest, ABodyPastItsBoundIsRefusedBeforeTheHandlerSeesMore) {
  struct Case {
    const char* what;
    const char* path;
    std::uint64_t bound;
    std::string error;              // after "GET <url> failed: "; empty: success
    std::uint64_t most_delivered;   // the body bytes on_piece may have seen
  };
  // The bound is inclusive: exactly 1 MiB passes, with or without an announced length. An
  // announced length beyond it is refused before any body byte, while a body without a length is
  // refused once it grows past the bound. The limit 1048575 is no multiple of 1024, so the message
  // gives it in bytes.
  const Case cases[] = {
      {"announced past the bound", "/2gib", 512 * kMiB,
       "the response is larger than the limit of 512 MiB: it announces 2147483648 bytes", 0},
      {"no length, more bytes than the bound", "/3mib-chunked", kMiB, "the response is larger than the limit of 1 MiB",
       kMiB},
      {"no length, one byte past the bound", "/1mib-chunked", kMiB - 1,
       "the response is larger than the limit of 1048575 bytes", kMiB - 1},
      {"announced exactly the bound", "/1mib", kMiB, "", kMiB},
      {"no length, exactly the bound", "/1mib-chunked", kMiB, "", kMiB},
      {"an error status is judged by its head, not its size", "/2gib-missing", kMiB, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest request = https_request(c.path);
    request.max_body_bytes = c.bound;
    request.timeout = std::chrono::minutes(2);  // should the bound not hold, the test still ends
    Received received;
    // Only the 404 case declines the body; its 2 GiB length then does not matter, although the
    // bound is 1 MiB. The string_view makes this a comparison of text, not of pointers.
    const auto result = http_get(request, record_into(received, /*read_body=*/std::string_view(c.path) != "/2gib-missing"));

    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(received.body().size(), c.most_delivered);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "GET " + request.url + " failed: " + c.error);
      // On a refusal the handler may have seen less than the bound, but not more; on success the
      // size must match exactly.
      EXPECT_LE(received.body().size(), c.most_delivered);
    }
    // The head is reported even when its announced length leads to the refusal, so a caller may
    // have acted on a head before the call fails.
    EXPECT_EQ(received.heads, 1);
  }
}

TEST_F(HttpClientTest, ABodyPastItsBoundStillArrivesInOrderUpToIt) {
  HttpRequest request = https_request("/3mib-chunked");
  request.max_body_bytes = kMiB;
  Received received;
  ASSERT_FALSE(http_get(request, record_into(received)).ok());
  const std::string body = received.body();
  // Without this check an empty body would pass, since the loop below would have nothing to
  // compare.
  ASSERT_GT(body.size(), 0u);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The generated body counts 0 to 255 and starts again, so byte 256 is 0. The cast matters
    // where char is signed: byte 200 would otherwise compare as -56.
    ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 256) << "at " << i;
  }
}

TEST_F(HttpClientTest, AResponseThatSendsNothingForTheStallTimeIsEnded) {
  struct Case {
    const char* what;
    const char* path;
    std::string error;  // after "GET <url> failed: "; empty: success
    std::string body;
  };
  // The steady body has six bytes 400 ms apart, about two seconds in all. That is longer than the
  // one-second stall time, yet no single gap reaches it, so the limit must restart with each
  // arrival.
  const Case cases[] = {
      {"silent after part of the body", "/stall", "no data arrived for 1 s", std::string(10, 's')},
      {"silent before the head", "/slow-head", "no data arrived for 1 s", ""},
      {"a byte every 400 ms is slow, not stalled", "/slow-but-steady", "", "steady"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest request = https_request(c.path);
    request.stall_timeout = std::chrono::seconds(1);
    request.timeout = std::chrono::minutes(2);  // should the stall go unnoticed, the test still ends
    Received received;
    // The steady clock is not affected by changes to the system time, which could falsify the
    // measured duration.
    const auto began = std::chrono::steady_clock::now();
    const auto result = http_get(request, record_into(received));
    const auto took = std::chrono::steady_clock::now() - began;

    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "GET " + request.url + " failed: " + c.error);
      EXPECT_GE(took, std::chrono::seconds(1)) << "ended before the server was silent for the stall time";
    }
    EXPECT_EQ(received.body(), c.body);
  }
}

// The largest unit that divides the number evenly is used, up to MiB: 1 MiB + 1024 bytes is
// 1049600, exactly 1025 KiB, while 1536 stays in bytes. Zero is given in bytes, and 2 GiB becomes
// 2048 MiB.
TEST(DescribeSize, UsesMebibytesAndKibibytesOnlyWhenExact) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 bytes"},           {1, "1 byte"},          {1000, "1000 bytes"}, {1024, "1 KiB"},
      {1536, "1536 bytes"},     {3 * 1024, "3 KiB"},    {kMiB, "1 MiB"},      {kMiB + 1024, "1025 KiB"},
      {512 * kMiB, "512 MiB"},  {kTwoGiB, "2048 MiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(describe_size(bytes), text) << bytes;
}

// The whole text has to be a number; blanks, a trailing letter or a second sign spoil it. A value
// beyond 2^64 - 1 gives no length instead of wrapping to a small one, which would understate the
// body.
TEST(ParseContentLength, ReadsOnlyAnUnsignedDecimalWithAnOptionalPlus) {
  struct Case {
    // The optional separates an absent header from an empty one, though both lead to no length.
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {"123", 123},
      {"0", 0},
      {"007", 7},
      {"+5", 5},
      {"18446744073709551615", 18446744073709551615u},  // 2^64 - 1
      {std::nullopt, std::nullopt},                     // no header
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++5", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      {"18446744073709551616", std::nullopt},  // 2^64
      {"99999999999999999999999", std::nullopt},
      {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure and keep an empty header
    // apart from an absent one.
    SCOPED_TRACE(c.header ? "\"" + std::string(*c.header) + "\"" : "absent");
    EXPECT_EQ(parse_content_length(c.header), c.length);
  }
}

TEST(ValidateHeader, AcceptsTokensAsNamesAndTextAsValues) {
  struct Case {
    std::string_view name;
    std::string_view value;
  };
  // The third name consists of all the punctuation that HTTP allows in a header name. Values are
  // freer: a tab is accepted although it is a control character, and so are an empty value and
  // non-ASCII bytes.
  const Case cases[] = {
      {"Accept", "application/octet-stream"},
      {"X-Custom_Header.1", "a value with spaces\tand a tab"},
      {"!#$%&'*+-.^_`|~", ""},
      {"Authorization", "Bearer abc=="},
      {"X-Latin", "caf\xc3\xa9"},  // bytes above 0x7F are allowed as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(validate_header(c.name, c.value).ok()) << validate_header(c.name, c.value).error();
  }
}

// Each message reports the first offending byte: "a\r\nX-B: b" fails at 0x0D, and the 0x0A after
// it is not mentioned. A bad name is quoted in the message, whereas for a bad value only the
// header's name and the byte appear.
TEST(ValidateHeader, RefusesWhatWouldBreakTheRequest) {
  struct Case {
    std::string_view name;
    std::string_view value;
    const char* message;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL inside the value; made from a plain literal, the view would end
  // after "a" and hold nothing to refuse.
  const Case cases[] = {
      {"", "x", "invalid HTTP header name: it is empty"},
      {"X Y", "x", "invalid HTTP header name \"X Y\": 0x20 is not allowed in a header name"},
      {"X:Y", "x", "invalid HTTP header name \"X:Y\": ':' (0x3A) is not allowed in a header name"},
      {"Caf\xc3\xa9", "x", "invalid HTTP header name \"Caf\xc3\xa9\": 0xC3 is not allowed in a header name"},
      {"X-A", "a\r\nX-B: b", "invalid value for HTTP header \"X-A\": 0x0D is not allowed in a header value"},
      {"X-A", "a\nb", "invalid value for HTTP header \"X-A\": 0x0A is not allowed in a header value"},
      {"X-A", "a\0b"sv, "invalid value for HTTP header \"X-A\": 0x00 is not allowed in a header value"},
      {"X-A", "a\x7f", "invalid value for HTTP header \"X-A\": 0x7F is not allowed in a header value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = validate_header(c.name, c.value);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
  }
}

}  // namespace
}  // namespace mavlin::update
