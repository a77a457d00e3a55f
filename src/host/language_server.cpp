#include "host/language_server.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/deno_locator.h"
#include "host/language_server_framing.h"
#include "platform/pipe_write.h"
#include "logging/log.h"
#include "platform/process.h"

namespace mavlin::host {
namespace {

// How much of the server's standard error is kept, to say why it ended.
constexpr std::size_t kKeptErrorBytes = 2048;

std::string last_line_of(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const auto start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// The server's side of the exchange: its standard output cut into messages, each sent to the
// page; the tail of its standard error kept for the log.
// Threads: the supervisor's only.
class ServerOutput final : public platform::ChildIo {
 public:
  ServerOutput(shell::AppHandle& app, std::function<void()> end_server) : app_(app), end_server_(std::move(end_server)) {}

  void on_output(platform::ChildStream stream, std::string_view bytes) override {
    if (stream == platform::ChildStream::Err) {
      errors_.append(bytes);
      if (errors_.size() > 2 * kKeptErrorBytes) errors_.erase(0, errors_.size() - kKeptErrorBytes);
      return;
    }
    if (framing_failed_) return;  // drained until the server has gone
    auto fed = reader_.feed(bytes, [&](std::string message) {
      app_.emit(kLspMessageEvent, nlohmann::json(std::move(message)));
    });
    if (!fed) {
      framing_failed_ = true;
      log::error(kLanguageServerLogTarget, fed.error() + "; the server is ended");
      end_server_();
    }
  }
  void on_output_end(platform::ChildStream, bool) override {}
  void on_input_failed(platform::InputStep, const std::string&) override {}

  std::string last_error_line() const { return last_line_of(errors_); }

 private:
  shell::AppHandle& app_;
  std::function<void()> end_server_;
  LspFrameReader reader_;
  bool framing_failed_ = false;
  std::string errors_;
};

std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

// The child's standard input, handed from the supervisor to the session's writer.
struct WriterPipe {
  platform::UniqueFd input;
};

std::string file_uri(const std::filesystem::path& absolute) {
  std::string path = absolute.generic_string();
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');  // "C:/x" -> "/C:/x"
  std::string uri = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (c == ':' && uri.size() == 9)) {  // the colon of a drive letter stays
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

LanguageServerDocument language_server_document(const std::filesystem::path& working_folder) {
  std::error_code error;
  auto folder = working_folder.empty() ? std::filesystem::current_path(error) : working_folder;
  if (!folder.is_absolute()) folder = std::filesystem::absolute(folder, error);
  folder = folder.lexically_normal();
  std::string root = file_uri(folder);
  if (!root.ends_with('/')) root.push_back('/');
  return {root, file_uri(folder / ("editor-" + std::to_string(platform::current_process_id()) + ".ts"))};
}

std::vector<std::string> language_server_arguments() { return {"lsp"}; }

std::shared_ptr<LanguageServer> LanguageServer::create(LanguageServerOptions options) {
  if (!options.locate_deno) options.locate_deno = [] { return find_deno(); };
  return std::shared_ptr<LanguageServer>(new LanguageServer(std::move(options)));
}

LanguageServer::LanguageServer(LanguageServerOptions options)
    : options_(std::move(options)), document_(language_server_document(options_.working_folder)) {}

LanguageServer::~LanguageServer() = default;

void LanguageServer::set_state_locked(State state) {
  state_ = state;
  changed_.notify_all();
}

Result<void> LanguageServer::send(const shell::AppHandlePtr& app, std::uint64_t page, std::string message) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::Off:
    case State::Stopped:
      return fail("The language server is off");
    case State::BackingOff:
      return {};  // for a session that has died; the page starts a new one once told
    case State::Idle:
      app_ = app;
      page_ = page;
      supervisor_done_ = false;
      set_state_locked(State::Starting);
      // The supervisor holds the server for as long as it runs.
      app->spawn_long([self = shared_from_this()] { self->supervise(); });
      break;
    case State::Running:
      if (page != page_) {
        // A new page initializes a server of its own: the old one is ended, and the
        // supervisor starts the next one at once.
        page_ = page;
        replace_ = true;
        if (pid_ != 0) (void)platform::terminate_process(pid_);
        set_state_locked(State::Starting);
      }
      break;
    case State::Starting:
      page_ = page;
      break;
  }
  if (queued_bytes_ + message.size() > options_.max_queued_bytes) return fail("The language server is not keeping up");
  const std::uint64_t target = state_ == State::Running ? session_ : session_ + 1;
  Queued queued{target, frame_lsp_message(message)};
  queued_bytes_ += queued.framed.size();
  queue_.push_back(std::move(queued));
  changed_.notify_all();
  return {};
}

void LanguageServer::write_queue(std::uint64_t session, WriterPipe* pipe) {
  for (;;) {
    std::string framed;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        if (session_ != session || child_ended_) return true;
        return !queue_.empty() && queue_.front().session <= session;
      });
      // Messages for an older session are dropped; those for the next one stay queued.
      while (!queue_.empty() && queue_.front().session < session) {
        queued_bytes_ -= queue_.front().framed.size();
        queue_.pop_front();
      }
      if (session_ != session || child_ended_) return;
      if (queue_.empty() || queue_.front().session != session) continue;
      framed = std::move(queue_.front().framed);
      queued_bytes_ -= framed.size();
      queue_.pop_front();
    }
    if (auto written = platform::write_all_to_pipe(pipe->input, framed); !written) {
      // The server has gone (or closed its input): the supervisor sees it end.
      log::warn(kLanguageServerLogTarget, "writing to the language server failed: " + written.error());
      return;
    }
  }
}

void LanguageServer::supervise() {
  shell::AppHandlePtr app;
  {
    std::lock_guard lock(mutex_);
    app = app_;
  }
  bool restarted = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return state_ == State::Starting || state_ == State::Stopped; });
      if (state_ == State::Stopped) break;
    }

    Result<platform::Child> child = fail("");
    if (auto deno = options_.locate_deno(); !deno) {
      child = fail(deno.error());
    } else {
      std::error_code ignored;
      if (!options_.working_folder.empty()) std::filesystem::create_directories(options_.working_folder, ignored);
      platform::SpawnOptions spawn;
      spawn.working_folder = options_.working_folder;
      // Offline or not, the editor has no use for Deno's upgrade check, nor for colours.
      spawn.environment = {"DENO_NO_UPDATE_CHECK=1", "NO_COLOR=1"};
      // Checking the code after each edit takes seconds of processor: typing comes first.
      spawn.below_normal_priority = true;
      child = platform::spawn_piped(deno.value(), language_server_arguments(), spawn);
    }

    std::string ended_because;
    if (!child) {
      ended_because = "could not be started: " + child.error();
    } else {
      const std::uint32_t pid = child.value().pid;
      WriterPipe pipe{std::move(child.value().stdin_write)};
      std::uint64_t session = 0;
      {
        std::lock_guard lock(mutex_);
        session = ++session_;
        pid_ = pid;
        child_ended_ = false;
        ++starts_;
        // The app began to end while the server started.
        if (state_ == State::Stopped) (void)platform::terminate_process(pid);
        else set_state_locked(State::Running);
      }
      log::info(kLanguageServerLogTarget, "language server started (process " + std::to_string(pid) + ")");
      if (restarted) app->emit(kLspStateEvent, nlohmann::json{{"state", "restarted"}});

      std::thread writer([this, session, &pipe] { write_queue(session, &pipe); });
      ServerOutput output(*app, [this] {
        std::lock_guard lock(mutex_);
        if (pid_ != 0) (void)platform::terminate_process(pid_);
      });
      platform::exchange(child.value(), {}, output);
      // Reaped under the lock that guards every signal sent by id, so none can reach a reused id.
      auto status = platform::wait_for_exit(pid, [&](const std::function<void()>& reap) {
        std::lock_guard lock(mutex_);
        reap();
        pid_ = 0;
        child_ended_ = true;
        changed_.notify_all();
      });
      writer.join();
      pipe.input.reset();
      ended_because = "ended with exit code " + (status ? std::to_string(status.value()) : status.error());
      if (auto line = output.last_error_line(); !line.empty()) ended_because += ": " + line;
    }

    std::chrono::milliseconds backoff{0};
    {
      std::unique_lock lock(mutex_);
      if (state_ == State::Stopped) break;
      if (replace_) {
        replace_ = false;
        restarted = false;  // the page that asked initializes the new server itself
        log::info(kLanguageServerLogTarget, "language server replaced for a new page");
        set_state_locked(State::Starting);
        continue;
      }
      if (!restarts_.allow_restart(RestartBudget::Clock::now())) {
        set_state_locked(State::Off);
        queue_.clear();
        queued_bytes_ = 0;
        const std::string message = "The language server " + ended_because + ", and it ended " +
                                    std::to_string(restarts_.recent_ends()) + " times within " +
                                    duration_text(options_.restart_window) +
                                    "; it stays off until Mavlin is started again";
        lock.unlock();
        log::error(kLanguageServerLogTarget, message);
        app->emit(kLspStateEvent, nlohmann::json{{"state", "stopped"}, {"message", message}});
        break;
      }
      backoff = options_.first_backoff * (1LL << (restarts_.recent_ends() - 1));
      set_state_locked(State::BackingOff);
      // What was queued for the dead server is of no use to the next one.
      queue_.clear();
      queued_bytes_ = 0;
    }
    log::warn(kLanguageServerLogTarget, "the language server " + ended_because + "; starting it again in " +
                                            std::to_string(backoff.count()) + " ms");
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, backoff, [&] { return state_ == State::Stopped; });
      if (state_ == State::Stopped) break;
      set_state_locked(State::Starting);
    }
    restarted = true;
  }
  std::lock_guard lock(mutex_);
  supervisor_done_ = true;
  app_.reset();
  changed_.notify_all();
}

void LanguageServer::stop() {
  std::unique_lock lock(mutex_);
  if (state_ != State::Off) set_state_locked(State::Stopped);
  if (pid_ != 0) (void)platform::terminate_process(pid_);
  queue_.clear();
  queued_bytes_ = 0;
  changed_.wait(lock, [&] { return supervisor_done_; });
}

std::uint32_t LanguageServer::pid() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

int LanguageServer::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

bool LanguageServer::off() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Off;
}

bool LanguageServer::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  // The predicate takes the lock itself, through the queries above, so it is checked between
  // waits; the short wait covers a change made between a check and the next wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace mavlin::host
