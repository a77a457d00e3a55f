#pragma once
// The editor's language server: one `deno lsp` child (the Deno installed beside the program),
// bridged to the page as a byte pipe of JSON-RPC messages. The page's messages arrive through
// the own command `lsp_send` and are framed and written to the server's standard input; every
// message the server writes is cut out of its standard output and sent to the page as the
// event "lsp-message", whose payload is the message's JSON text as a string.
//
// Lifetime: nothing runs until the page's first message (the user's first edit). The server
// then runs in the app's scratch folder until the app ends; like a run's child it is tied to the
// host and dies with it. If it dies, it is started again after a back-off (the page is told with
// "lsp-state" {"state":"restarted"} and initializes it anew); when it has died more than
// `max_restarts` times within `restart_window`, it stays off, and says so once: "lsp-state"
// {"state":"stopped","message":...} and an error in the log. A message from another page than
// the one the server was started for (a reload) starts a fresh server for that page, since a
// server can be initialized only once.
//
// Threads: send(), document(), stop() and the queries from any thread; send() only queues (it
// never writes to the pipe), so the main thread is never held up by the server. The server's
// own threads: a supervisor (started through AppHandle::spawn_long on the first message) that
// starts the child, reads its output and restarts it, and per child a writer thread that takes
// the queue and writes to the child's standard input.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/restart_budget.h"
#include "common/result.h"
#include "shell/app_handle.h"

namespace mavlin::host {

inline constexpr std::string_view kLanguageServerLogTarget = "mavlin::language_server";
inline constexpr std::string_view kLspMessageEvent = "lsp-message";
inline constexpr std::string_view kLspStateEvent = "lsp-state";

struct LanguageServerOptions {
  // The server's working folder (the app's scratch folder), created when missing; empty: the host's.
  std::filesystem::path working_folder;
  // Finds the Deno executable; default: find_deno(), as runs find it.
  std::function<Result<std::filesystem::path>()> locate_deno;
  // The back-off after the n-th death within the window is first_backoff * 2^(n-1).
  std::chrono::milliseconds first_backoff{500};
  // Restarts allowed within `restart_window`; one death more and the server stays off.
  int max_restarts = 3;
  std::chrono::milliseconds restart_window{std::chrono::minutes(1)};
  // Bytes that may wait for the server to read them; a message past this is refused.
  std::size_t max_queued_bytes = 32 * 1024 * 1024;
};

// Where the page's document lives: a file in the scratch folder named for this running app
// (two apps at once never share it), so relative imports resolve as they will when the code
// runs there. The file itself need not exist: the server works from the page's didOpen and
// didChange.
struct LanguageServerDocument {
  std::string root_uri;      // the scratch folder, "file:///.../"
  std::string document_uri;  // "file:///.../editor-{host pid}.ts"
};
LanguageServerDocument language_server_document(const std::filesystem::path& working_folder);

// "file://" and the absolute path, each byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

// Deno's arguments for the server.
std::vector<std::string> language_server_arguments();

class LanguageServer : public std::enable_shared_from_this<LanguageServer> {
 public:
  static std::shared_ptr<LanguageServer> create(LanguageServerOptions options);
  ~LanguageServer();
  LanguageServer(const LanguageServer&) = delete;
  LanguageServer& operator=(const LanguageServer&) = delete;

  // Queues one JSON-RPC message (its JSON text, unframed) from `page` for the server, starting
  // the server on the first one. Fails with "The language server is off" once it has given up
  // or the app is ending, and with "The language server is not keeping up" while more than
  // max_queued_bytes wait for it. Messages sent while a dead server waits for its restart
  // belong to the old session and are dropped.
  Result<void> send(const shell::AppHandlePtr& app, std::uint64_t page, std::string message);

  const LanguageServerDocument& document() const { return document_; }

  // Ends the server (if running) and waits until its threads have finished; nothing starts
  // afterwards. For the app's end and for tests.
  void stop();

  // The running server's process id, 0 when none runs.
  std::uint32_t pid() const;
  // How many server processes have been started so far.
  int starts() const;
  // True once the server has given up for good.
  bool off() const;
  // Waits until `done` holds (checked whenever the server's state changes) or `timeout` passes.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

 private:
  explicit LanguageServer(LanguageServerOptions options);

  enum class State { Idle, Starting, Running, BackingOff, Off, Stopped };
  struct Queued {
    std::uint64_t session;  // the server process it is meant for (1 = the first)
    std::string framed;
  };

  void supervise();
  void write_queue(std::uint64_t session, struct WriterPipe* pipe);
  void set_state_locked(State state);

  const LanguageServerOptions options_;
  const LanguageServerDocument document_;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  State state_ = State::Idle;
  shell::AppHandlePtr app_;
  std::uint64_t page_ = 0;            // the page the running session belongs to
  std::uint64_t session_ = 0;         // the last server process started (1, 2, ...)
  std::uint32_t pid_ = 0;             // of the running server
  bool child_ended_ = true;           // the running session's child has gone: its writer stops
  bool replace_ = false;              // a new page asked: the running server is ended for a fresh one
  int starts_ = 0;
  bool supervisor_done_ = true;
  std::deque<Queued> queue_;
  std::size_t queued_bytes_ = 0;
  // Deaths within the restart window. A death exactly restart_window ago still counts, hence
  // the one tick more.
  RestartBudget restarts_{static_cast<std::size_t>(std::max(options_.max_restarts, 0)) + 1,
                          options_.restart_window + RestartBudget::Clock::duration(1)};
};

}  // namespace mavlin::host
