// The editor's language server: the framing of its byte stream, and the real `deno lsp` beside
// the test binary driven as the page drives it (completion, diagnostics, restarts).

#include "host/language_server.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "host/language_server_framing.h"
#include "platform/pipe_write.h"
#include "logging/log.h"
#include "platform/process.h"
#include "support/fake_app.h"
#include "support/temp_folder.h"

namespace {

namespace mt = mavlin::testing;
using mavlin::host::frame_lsp_message;
using mavlin::host::LanguageServer;
using mavlin::host::LanguageServerOptions;
using mavlin::host::LspFrameReader;
using mavlin::fail;
using mavlin::Result;
using nlohmann::json;
using namespace std::chrono_literals;

// Only keeps a broken server from hanging the suite: the first completion warms up the type
// checker, which takes long on a loaded machine.
constexpr auto kServerTimeout = 180s;

// ---- framing -------------------------------------------------------------------------------

std::vector<std::string> feed_pieces(const std::vector<std::string>& pieces) {
  // One reader takes all the pieces, so a header or body cut between two of them has to be
  // completed from what the reader kept of the earlier feed.
  LspFrameReader reader;
  std::vector<std::string> messages;
  for (const auto& piece : pieces) {
    auto fed = reader.feed(piece, [&](std::string message) { messages.push_back(std::move(message)); });
    EXPECT_TRUE(fed.ok()) << fed.error();
  }
  // The stream must end on a message boundary: a reader still waiting for body bytes would
  // otherwise pass unnoticed when the messages before it were right.
  EXPECT_FALSE(reader.in_message());
  return messages;
}

TEST(LspFraming, FramesWithContentLengthInBytes) {
  // The length counts bytes, not characters: `é` takes two bytes in UTF-8, so these nine
  // characters give 10.
  EXPECT_EQ(frame_lsp_message(R"({"a":"é"})"), "Content-Length: 10\r\n\r\n{\"a\":\"é\"}");
  EXPECT_EQ(frame_lsp_message(""), "Content-Length: 0\r\n\r\n");
}

struct SplitCase {
  const char* name;
  // Cut the stream of three framed messages at these offsets (from the end when negative).
  std::vector<int> cuts;
};

class LspFramingSplits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LspFramingSplits, MessagesSurviveAnySplit) {
  // The bodies are of 38 bytes, of 20000 bytes (more than one read of the size used below) and of
  // text with non-ASCII letters. The raw string keeps `\r\n\r\n` as backslashes and letters, as
  // JSON escapes it, so the body holds no real line ends.
  const std::vector<std::string> sent = {R"({"jsonrpc":"2.0","id":1,"result":null})", std::string(20000, 'x'),
                                         R"({"method":"ünïcode \r\n\r\n inside"})"};
  std::string stream;
  for (const auto& message : sent) stream += frame_lsp_message(message);
  std::vector<std::size_t> cuts;
  // A negative cut is added to the unsigned size and wraps around to the right offset: -1 in a
  // stream of N bytes becomes N - 1.
  for (int cut : GetParam().cuts) cuts.push_back(cut < 0 ? stream.size() + cut : static_cast<std::size_t>(cut));
  // The loop below takes `cut - from` as a length, which is right only for ascending cuts;
  // negative ones get their place only after the conversion above.
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.push_back(stream.substr(from, cut - from));
    from = cut;
  }
  // The rest after the last cut; with no cuts at all this is the whole stream in one piece.
  pieces.push_back(stream.substr(from));
  EXPECT_EQ(feed_pieces(pieces), sent);
}

// The offsets follow from the first frame: `Content-Length: ` fills bytes 0 to 15, the number 38
// is at 16 and 17, the line end at 18 and 19, the empty line at 20 and 21, and the body runs from
// 22 to 59. The second header starts at 60, so 62 and 66 fall into its name. The cuts 100, 8292
// and 16484 lie 8192 bytes apart, all inside the large body that starts at 85.
INSTANTIATE_TEST_SUITE_P(
    Cuts, LspFramingSplits,
    ::testing::Values(SplitCase{"AllInOneRead", {}}, SplitCase{"InsideTheHeaderName", {3}},
                      SplitCase{"InsideTheNumber", {17}}, SplitCase{"BetweenCrAndLf", {19}},
                      SplitCase{"InsideTheEmptyLine", {20, 21}}, SplitCase{"RightAfterTheHeader", {22}},
                      SplitCase{"InsideTheFirstBody", {30}}, SplitCase{"InsideTheSecondHeader", {62, 66}},
                      SplitCase{"ManyReadsOfTheLargeBody", {100, 8292, 16484}},
                      SplitCase{"OneByteBeforeTheEnd", {-1}}, SplitCase{"InsideTheLastCharacter", {-3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LspFraming, SurvivesOneByteAtATime) {
  const std::string stream = frame_lsp_message("{}") + frame_lsp_message(R"({"x":1})");
  std::vector<std::string> pieces;
  // Each piece is a string of one character, so the reader passes through every state it can be
  // left in between two reads.
  for (char c : stream) pieces.emplace_back(1, c);
  EXPECT_EQ(feed_pieces(pieces), (std::vector<std::string>{"{}", R"({"x":1})"}));
}

TEST(LspFraming, TakesOtherHeadersAndAnyCaseOfTheName) {
  // Three liberties in one stream: an unrelated header is skipped, the name is matched in lower
  // case, and the spaces around the 2 are dropped before it is read as a number.
  EXPECT_EQ(feed_pieces({"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:  2 \r\n\r\n{}"}),
            std::vector<std::string>{"{}"});
  // A body of zero bytes is still a message: it is delivered as an empty string at once, and the
  // next header is read from the same piece.
  EXPECT_EQ(feed_pieces({"Content-Length: 0\r\n\r\nContent-Length: 2\r\n\r\n{}"}),
            (std::vector<std::string>{"", "{}"}));
}

struct BadFramingCase {
  const char* name;
  // A std::string rather than a literal, because one case is built at run time with the length of
  // the header limit.
  std::string stream;
  const char* error;  // part of the error text
};

class LspFramingErrors : public ::testing::TestWithParam<BadFramingCase> {};

TEST_P(LspFramingErrors, RejectsWithAClearErrorAndStaysFailed) {
  LspFrameReader reader;
  int messages = 0;
  // The counter is shared with the second feed below, so the zero at the end covers both calls.
  auto fed = reader.feed(GetParam().stream, [&](std::string) { ++messages; });
  ASSERT_FALSE(fed.ok());
  EXPECT_NE(fed.error().find("bad language server framing"), std::string::npos) << fed.error();
  EXPECT_NE(fed.error().find(GetParam().error), std::string::npos) << fed.error();
  // Nothing after bad framing can be trusted: a well-framed message is refused too.
  auto later = reader.feed(frame_lsp_message("{}"), [&](std::string) { ++messages; });
  EXPECT_FALSE(later.ok());
  // The reader keeps its first error and gives it again, so a caller sees the cause of the failure
  // and not a follow-up of it.
  EXPECT_EQ(later.error(), fed.error());
  EXPECT_EQ(messages, 0);
}

// 67108865 is 64 MiB plus one byte, and the header alone is enough for the refusal, before any of
// the body arrives. The huge number has more digits than a 64-bit integer can hold and is reported
// like text that is no number. The last case has no line end at all, and reaching the header limit
// exactly is already an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LspFramingErrors,
    ::testing::Values(
        BadFramingCase{"NoContentLength", "Content-Type: x\r\n\r\n{}", "without Content-Length"},
        BadFramingCase{"NotANumber", "Content-Length: 12a\r\n\r\n", "not a number: \"12a\""},
        BadFramingCase{"Negative", "Content-Length: -1\r\n\r\n", "not a number"},
        BadFramingCase{"Empty", "Content-Length:\r\n\r\n", "not a number"},
        BadFramingCase{"Twice", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "given twice"},
        BadFramingCase{"NoColon", "Content-Length 2\r\n\r\n{}", "header line without a name and a colon"},
        BadFramingCase{"BodyOverTheLimit", "Content-Length: 67108865\r\n\r\n", "over the limit"},
        BadFramingCase{"HugeNumber", "Content-Length: 99999999999999999999999\r\n\r\n", "not a number"},
        BadFramingCase{"HeaderNeverEnds", std::string(mavlin::host::kMaxLspHeaderBytes, 'a'), "header block longer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LspFraming, AHeaderBlockSentSlowlyStillHasItsLimit) {
  LspFrameReader reader;
  Result<void> fed;
  // `i` counts the bytes sent so far, so the pieces together reach the limit before the loop ends
  // by itself. The reader must therefore add up the header over its feeds instead of measuring
  // each piece.
  for (std::size_t i = 0; i < mavlin::host::kMaxLspHeaderBytes && fed.ok(); i += 100)
    fed = reader.feed(std::string(100, 'h'), [](std::string) {});
  EXPECT_FALSE(fed.ok());
}

// ---- the document and the command's permission ------------------------------------------------

TEST(LanguageServerDocument, IsAFileInTheScratchFolderNamedForThisApp) {
  // The folder has a space, which must become %20, and ends in a slash, which must not be doubled
  // before the file name. The process id in the name gives two running apps different documents.
  const auto document = mavlin::host::language_server_document("/tmp/mavlin scratch/");
  EXPECT_EQ(document.root_uri, "file:///tmp/mavlin%20scratch/");
  EXPECT_EQ(document.document_uri,
            "file:///tmp/mavlin%20scratch/editor-" + std::to_string(mavlin::platform::current_process_id()) + ".ts");
}

TEST(LanguageServerDocument, FileUrisEscapeWhatIsNotPlain) {
  EXPECT_EQ(mavlin::host::file_uri("/a/b-c_d.e~f/x.ts"), "file:///a/b-c_d.e~f/x.ts");
  // The é is escaped byte by byte, C3 and then A9. A plain `#` or `?` would end the path and begin
  // a fragment or a query, and a plain `%` would read as the start of an escape.
  EXPECT_EQ(mavlin::host::file_uri("/h\xC3\xA9/#?%"), "file:///h%C3%A9/%23%3F%25");
}

TEST(LanguageServerPermission, OwnCommandsReachOnlyTheMainWindowsOwnPages) {
  const auto table = mavlin::config::make_permission_table();
  for (const char* command : {"lsp_send", "lsp_document"}) {
    // The two refusals below each change one aspect of this allowed call, the final flag or the
    // window, so neither can pass because of the other.
    EXPECT_TRUE(mavlin::config::check_invocation(table, command, "main", "main", true)) << command;
    EXPECT_FALSE(mavlin::config::check_invocation(table, command, "main", "main", false)) << command;
    EXPECT_FALSE(mavlin::config::check_invocation(table, command, "second", "second", true)) << command;
  }
}

// ---- the real server ---------------------------------------------------------------------------

// Every error record of the language server, while the object lives.
class ErrorLog {
 public:
  ErrorLog() {
    // The sink captures `this`, so it must be detached before the members go, which the destructor
    // does.
    mavlin::log::set_test_sink([this](mavlin::log::Level level, std::string_view target, std::string_view message) {
      if (level != mavlin::log::Level::Error || target != mavlin::host::kLanguageServerLogTarget) return;
      // Records may arrive while the test's thread reads the list in messages().
      std::lock_guard lock(mutex_);
      messages_.emplace_back(message);
    });
  }
  ~ErrorLog() { mavlin::log::set_test_sink({}); }
  // Returns a copy, so the caller can look through it without holding the lock.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  // Mutable so that the const messages() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Short back-offs, so restarts take no time.
LanguageServerOptions restarting(int max_restarts = 3) {
  LanguageServerOptions options;
  options.first_backoff = 10ms;
  // Counts the starts after the first one: with 2 the server is started three times in all, and
  // the third death turns it off.
  options.max_restarts = max_restarts;
  return options;
}

// Each test drives one server against a FakeApp, which records the events meant for the page; the
// helpers below search that record. A test creates the server first, with start() or by itself,
// since the other helpers use `server_` without checking it.
class LanguageServerTest : public ::testing::Test {
 protected:
  std::shared_ptr<LanguageServer> start(LanguageServerOptions options = {}) {
    // The folder and the way to find Deno are replaced whatever the caller passed. A test that
    // needs others has to call LanguageServer::create itself.
    options.working_folder = scratch_.path();
    options.locate_deno = [] { return Result<std::filesystem::path>(mt::test_binary_folder() / "deno"); };
    // This runs no process yet: the first send() brings one up.
    server_ = LanguageServer::create(std::move(options));
    return server_;
  }
  void TearDown() override {
    // Empty when a test failed before creating a server. Some tests have called stop() already, so
    // this may be the second call.
    if (server_) server_->stop();
  }

  // `page` tells the server which page is speaking; another number than before makes it start a
  // fresh process. The assertion ends only this helper, not the test that called it.
  void send(const json& message, std::uint64_t page = 1) {
    auto sent = server_->send(app_, page, message.dump());
    ASSERT_TRUE(sent.ok()) << sent.error();
  }
  // A test that initializes twice must pass a new `id`: wait_for_response() searches all events
  // since the app was made, so the old answer would match at once.
  void initialize(std::uint64_t page = 1, int id = 1) {
    send({{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "initialize"},
          {"params",
           {{"processId", nullptr},
            {"rootUri", server_->document().root_uri},
            {"capabilities", json::object()},
            {"initializationOptions", {{"enable", true}}}}}},
         page);
  }

  // The server's messages among `events`, parsed.
  static std::vector<json> messages_in(const std::vector<mt::RecordedEvent>& events) {
    std::vector<json> parsed;
    // The payload of a message event is a string holding the JSON text, so it needs parsing; the
    // payload of a state event is already an object.
    for (const auto& event : events)
      if (event.name == mavlin::host::kLspMessageEvent) parsed.push_back(json::parse(event.payload.get<std::string>()));
    return parsed;
  }
  static std::vector<json> states_in(const std::vector<mt::RecordedEvent>& events) {
    std::vector<json> found;
    for (const auto& event : events)
      if (event.name == mavlin::host::kLspStateEvent) found.push_back(event.payload);
    return found;
  }
  std::vector<json> states() const { return states_in(app_->events()); }
  // Waits for a message of the server that `matches`, and answers it (null on time-out).
  json wait_for_message(const std::function<bool(const json&)>& matches) {
    json found;
    // The whole record is searched again on each check, so a message that came before this call is
    // found too. The comma expression keeps the match and returns true; without a match `found`
    // stays null.
    app_->wait_until(
        [&](const std::vector<mt::RecordedEvent>& events) {
          for (auto& message : messages_in(events))
            if (matches(message)) return found = message, true;
          return false;
        },
        std::chrono::duration_cast<std::chrono::seconds>(kServerTimeout));
    return found;
  }
  json wait_for_response(int id) {
    // Requests of the server carry an id of their own, which may equal ours; only a response has
    // no `method`.
    return wait_for_message([&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
  }

  void kill_server() {
    const auto pid = server_->pid();
    ASSERT_NE(pid, 0u);
    ASSERT_EQ(mavlin::platform::terminate_process(pid), mavlin::platform::TerminateFailure::None);
    // Returns once the old process is no longer the current one, be it 0 or already the next.
    // Without this a following wait for a pid other than 0 could be met by the process just
    // killed.
    ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != pid; }, kServerTimeout));
  }

  // Members are destroyed in reverse order, so the server goes first, while the app and the folder
  // still exist.
  mt::TempFolder scratch_;
  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  std::shared_ptr<LanguageServer> server_;
};

TEST_F(LanguageServerTest, NothingStartsBeforeTheFirstMessage) {
  start();
  // A pid of 0 stands for no running process.
  EXPECT_EQ(server_->pid(), 0u);
  EXPECT_EQ(server_->starts(), 0);
  initialize();
  ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != 0; }, kServerTimeout));
  EXPECT_EQ(server_->starts(), 1);
  const json answer = wait_for_response(1);
  ASSERT_FALSE(answer.is_null()) << "no answer to initialize";
  EXPECT_TRUE(answer["result"]["capabilities"].contains("completionProvider")) << answer.dump();
}

TEST_F(LanguageServerTest, CompletesAndReportsTypeErrors) {
  start();
  initialize();
  ASSERT_FALSE(wait_for_response(1).is_null());
  // The protocol wants this notification after the answer to initialize and before other work; it
  // has no id, so no answer is awaited.
  send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  const std::string uri = server_->document().document_uri;
  // The document exists only in the server's memory: nothing is written to the scratch folder.
  json open = {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}};
  open["params"]["textDocument"] = {
      {"uri", uri}, {"languageId", "typescript"}, {"version", 0}, {"text", "const n: number = \"x\";\nDeno."}};
  send(open);
  json complete = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/completion"}};
  complete["params"]["textDocument"]["uri"] = uri;
  complete["params"]["position"] = {{"line", 1}, {"character", 5}};
  send(complete);

  const json completion = wait_for_response(2);
  ASSERT_FALSE(completion.is_null()) << "no completion";
  // The protocol allows both a plain array and a list object with `items` as the result.
  const json& items = completion["result"].is_array() ? completion["result"] : completion["result"]["items"];
  std::vector<std::string> labels;
  for (const auto& item : items) labels.push_back(item["label"].get<std::string>());
  // `readTextFile` is a member of the global `Deno`, so finding it shows that the server knows
  // Deno's own types. The answer is cut to 500 characters to keep a failure readable.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "readTextFile"), labels.end()) << completion.dump().substr(0, 500);

  // Diagnostics may be published several times for a document, at first with an empty list, so
  // only a filled one counts.
  const json diagnostics = wait_for_message([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           !m["params"]["diagnostics"].empty();
  });
  ASSERT_FALSE(diagnostics.is_null()) << "no diagnostics";
  const json& first = diagnostics["params"]["diagnostics"][0];
  EXPECT_EQ(first["range"]["start"]["line"], 0) << first.dump();
  EXPECT_NE(first["message"].get<std::string>().find("not assignable to type 'number'"), std::string::npos)
      << first.dump();
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / ("editor-" + std::to_string(mavlin::platform::current_process_id()) + ".ts")));
}

// Files a script may leave in the scratch folder (or that lie in a folder above it), which Deno
// would read as a project's configuration: the server starts and checks the document as
// always, and an import map there redirects nothing. (The page's client, like this one,
// announces no workspace capabilities; Deno's server then reads none of these files.)
TEST_F(LanguageServerTest, ConfigurationFilesInTheScratchFolderChangeNothing) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the folder above the scratch folder
  };
  const std::vector<Case> cases = {
      {"an import map that redirects, and a broken deno.jsonc, package.json, deno.lock and .npmrc",
       {{"scratch/deno.json", R"({"imports": {"./lib.ts": "./other.ts"}})"},
        {"scratch/deno.jsonc", "{ broken"},
        {"scratch/package.json", "{ broken"},
        {"scratch/deno.lock", "{ broken"},
        {"scratch/.npmrc", "registry=::::\n"}}},
      {"a broken deno.json here and in the folder above", {{"scratch/deno.json", "{ broken"}, {"deno.json", "{ broken"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorLog errors;
    // A new folder for each case, so the files of one case cannot influence the next.
    mt::TempFolder above;
    const auto scratch = above.path() / "scratch";
    std::filesystem::create_directories(scratch);
    mt::TempFolder::write_to(scratch / "lib.ts", "export const name: number = 1;\n");
    mt::TempFolder::write_to(scratch / "other.ts", "export const name: string = \"other\";\n");
    for (const auto& [file, content] : c.files) mt::TempFolder::write_to(above.path() / file, content);

    // A new app has an empty record. With the old one, the answer to id 1 from the previous case
    // would end the wait at once.
    app_ = mt::FakeApp::create();
    // Built by hand because start() would put the server into `scratch_`, which has no folder
    // above it that belongs to the test.
    LanguageServerOptions options;
    options.working_folder = scratch;
    options.locate_deno = [] { return Result<std::filesystem::path>(mt::test_binary_folder() / "deno"); };
    server_ = LanguageServer::create(std::move(options));
    initialize();
    ASSERT_FALSE(wait_for_response(1).is_null()) << "no answer to initialize";
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    const std::string uri = server_->document().document_uri;
    json open = {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}};
    open["params"]["textDocument"] = {{"uri", uri},
                                      {"languageId", "typescript"},
                                      {"version", 0},
                                      {"text", "import { name } from \"./lib.ts\";\nconst n: number = name;\nconst s: string = 1;\n"}};
    send(open);

    // The errors once the type check has run: the one on the last line, and only that one.
    std::vector<json> found;
    const json diagnostics = wait_for_message([&](const json& m) {
      if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"]["uri"] != uri) return false;
      // Each publication replaces the one before, so the list starts anew; after the wait it holds
      // the errors of the matching message. A missing severity is taken as 1, which is an error in
      // the protocol.
      found.clear();
      for (const auto& d : m["params"]["diagnostics"])
        if (d.value("severity", 1) == 1) found.push_back(d);
      return std::any_of(found.begin(), found.end(), [](const json& d) { return d["range"]["start"]["line"] == 2; });
    });
    ASSERT_FALSE(diagnostics.is_null()) << "no type check";
    ASSERT_EQ(found.size(), 1u) << diagnostics.dump();
    EXPECT_NE(found[0]["message"].get<std::string>().find("not assignable to type 'string'"), std::string::npos)
        << found[0].dump();
    // A broken file that made the server die and come back would show here as a second start.
    EXPECT_EQ(server_->starts(), 1);
    // The text after `<<` is evaluated only when the check fails, so index 0 is never read from an
    // empty list.
    EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
    // Stops here and not in TearDown, because `above` is removed and `errors` detached at the end
    // of each round.
    server_->stop();
  }
}

TEST_F(LanguageServerTest, ComesBackAfterItIsKilledAndTellsThePage) {
  start(restarting());
  initialize();
  ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != 0; }, kServerTimeout));
  const auto first = server_->pid();
  kill_server();
  ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != 0; }, kServerTimeout)) << "it did not come back";
  EXPECT_NE(server_->pid(), first);
  EXPECT_EQ(server_->starts(), 2);
  // The new pid can be visible before the page has been told, so the event needs a wait of its
  // own.
  ASSERT_TRUE(app_->wait_until([&](const auto& events) { return !states_in(events).empty(); }));
  EXPECT_EQ(states(), std::vector<json>{json({{"state", "restarted"}})});
  // The page initializes the new server, which answers.
  initialize(1, 7);
  EXPECT_FALSE(wait_for_response(7).is_null());
}

TEST_F(LanguageServerTest, StaysOffAfterTooManyDeathsAndSaysSoOnce) {
  ErrorLog errors;
  start(restarting(2));
  initialize();
  // Two restarts are allowed, so the deaths of starts 1 and 2 each bring a new process and the
  // death of start 3 brings none. The page sends nothing in between: restarts need no message.
  for (int death = 1; death <= 3; ++death) {
    // Also ends when the server is off, so giving up too early fails on the next line and not
    // after the full time-out.
    ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != 0 || server_->off(); }, kServerTimeout));
    ASSERT_FALSE(server_->off()) << "off after " << death - 1 << " deaths";
    kill_server();
  }
  ASSERT_TRUE(server_->wait_until([&] { return server_->off(); }, kServerTimeout));
  EXPECT_EQ(server_->starts(), 3);
  EXPECT_EQ(server_->pid(), 0u);

  // The page is told right after the server has given up.
  ASSERT_TRUE(app_->wait_until([&](const auto& events) { return states_in(events).size() >= 3; }));
  const auto told = states();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0]["state"], "restarted");
  EXPECT_EQ(told[1]["state"], "restarted");
  EXPECT_EQ(told[2]["state"], "stopped");
  const std::string message = told[2]["message"];
  EXPECT_NE(message.find("ended 3 times within 60 s; it stays off"), std::string::npos) << message;
  // One log record in all, with the same text the page got; the two restarts before it logged no
  // error.
  EXPECT_EQ(errors.messages(), std::vector<std::string>{message});

  auto refused = server_->send(app_, 1, "{}");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The language server is off");
  // A refused message neither starts a process nor tells the page again.
  EXPECT_EQ(server_->starts(), 3);
  EXPECT_EQ(states().size(), 3u) << "said once";
}

TEST_F(LanguageServerTest, ANewPageGetsAFreshServer) {
  start();
  initialize(1);
  ASSERT_FALSE(wait_for_response(1).is_null());
  const auto first = server_->pid();
  initialize(2, 5);  // a second initialize would be refused by the same server
  const json answer = wait_for_response(5);
  ASSERT_FALSE(answer.is_null());
  EXPECT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_NE(server_->pid(), first);
  EXPECT_EQ(server_->starts(), 2);
  // Replacing the server for a new page is not announced as a restart, which would make that page
  // initialize it a second time.
  EXPECT_TRUE(states().empty()) << "the new page initialized it itself";
}

TEST_F(LanguageServerTest, AServerThatCannotStartCountsAsADeath) {
  ErrorLog errors;
  // Not start(): no Deno to be found.
  auto options = restarting(1);
  options.working_folder = scratch_.path();
  options.locate_deno = [] { return Result<std::filesystem::path>(fail("Deno binary not found in /x")); };
  server_ = LanguageServer::create(std::move(options));
  initialize();
  // The server is off before its error reaches the log: wait for both.
  ASSERT_TRUE(server_->wait_until([&] { return server_->off() && !errors.messages().empty(); }, kServerTimeout));
  // Attempts that never produced a process count as deaths but not as starts.
  EXPECT_EQ(server_->starts(), 0);
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_NE(errors.messages()[0].find("could not be started: Deno binary not found in /x"), std::string::npos)
      << errors.messages()[0];
}

TEST_F(LanguageServerTest, ABadlyFramingServerIsEndedAndStartedAgain) {
  ErrorLog errors;
  // A stand-in server that answers anything with a header the framing refuses, then waits.
  const auto fake = scratch_.write_file("fake-deno", "#!/bin/sh\nread line\nprintf 'Content-Length: x\\r\\n\\r\\n'\nsleep 60\n");
  // The file must be executable to be run in Deno's place.
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  auto options = restarting(1);
  options.working_folder = scratch_.path();
  // `fake` is captured by copy because the server lives on until TearDown, after this local is
  // gone.
  options.locate_deno = [fake] { return Result<std::filesystem::path>(fake); };
  server_ = LanguageServer::create(std::move(options));
  initialize();
  ASSERT_TRUE(server_->wait_until([&] { return server_->starts() >= 2; }, kServerTimeout)) << "not started again";
  // No wait is needed here: the error is logged before the second start, which has just been seen.
  ASSERT_FALSE(errors.messages().empty());
  EXPECT_EQ(errors.messages()[0],
            "bad language server framing: Content-Length is not a number: \"x\"; the server is ended");
}

TEST_F(LanguageServerTest, StopEndsTheServer) {
  start();
  initialize();
  ASSERT_TRUE(server_->wait_until([&] { return server_->pid() != 0; }, kServerTimeout));
  // Taken before stop(), after which the server reports 0.
  const auto pid = server_->pid();
  server_->stop();
  EXPECT_EQ(server_->pid(), 0u);
  // The pid can no longer be opened, so the process is gone entirely; an ended child that nobody
  // had waited for would still accept a signal on POSIX systems.
  EXPECT_EQ(mavlin::platform::terminate_process(pid), mavlin::platform::TerminateFailure::Open) << "reaped";
  // A stopped server refuses messages instead of starting a process for them as it does for the
  // first one.
  EXPECT_FALSE(server_->send(app_, 1, "{}").ok());
}

}  // namespace
