#include "host/output_pump.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/line_splitter.h"
#include "host/utf8_text.h"
#include "logging/log.h"

namespace mavlin::host {
namespace {

// Written with one call, so lines of concurrent runs do not interleave on standard error.
void print_error_line(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The run's side of the exchange with its child.
// Threads: lives on the pump's thread and is touched by nothing else.
class RunOutput final : public platform::ChildIo {
 public:
  RunOutput(shell::AppHandle& app, std::uint32_t run, PageId page) : app_(app), run_(run), page_(page) {}

  void on_output(platform::ChildStream stream, std::string_view bytes) override {
    splitter(stream).feed(bytes, [&](std::string_view line) { deliver(stream, line); });
  }

  void on_output_end(platform::ChildStream stream, bool read_failed) override {
    if (read_failed)
      splitter(stream).discard();
    else
      splitter(stream).finish([&](std::string_view line) { deliver(stream, line); });
  }

  void on_input_failed(platform::InputStep step, const std::string& error) override {
    print_error_line(std::string(step == platform::InputStep::Write ? "Failed to write to stdin: "
                                                                     : "Failed to flush stdin: ") +
                     error);
  }

 private:
  LineSplitter& splitter(platform::ChildStream stream) {
    return stream == platform::ChildStream::Out ? out_ : err_;
  }

  void deliver(platform::ChildStream stream, std::string_view raw) {
    const bool out = stream == platform::ChildStream::Out;
    // The page takes JSON strings, which must be UTF-8.
    std::string line = to_valid_utf8(raw);
    if (log::enabled(log::Level::Info)) {
      std::string message(out ? "DENO OUT: " : "DENO ERR: ");
      message.append(trim_end_white_space(line));
      log::info(kRunnerLogTarget, message);
    }
    app_.emit_run_event(out ? "eval-out" : "eval-err", nlohmann::json(std::move(line)), run_, page_);
  }

  shell::AppHandle& app_;
  const std::uint32_t run_;
  const PageId page_;
  LineSplitter out_;
  LineSplitter err_;
};

}  // namespace

void pump_output(platform::Child child, std::string code, shell::AppHandlePtr app, RunOwner owner) {
  {
    RunOutput output(*app, child.pid, owner.page);
    platform::exchange(child, code, output);
  }
  std::string().swap(code);

  int exit_code = -1;
  platform::Reaper leave_table;
  if (owner.runs)
    leave_table = [&](const std::function<void()>& reap) { owner.runs->finish(child.pid, reap); };
  if (auto waited = platform::wait_for_exit(child.pid, leave_table))
    exit_code = waited.value();
  else
    print_error_line("Child wait error: " + waited.error());

  app->emit_run_event("eval-gone", nlohmann::json(exit_code), child.pid, owner.page);
  // Every pipe is closed by now; what is left of the run (the child's id, `app`) goes on return.
}

}  // namespace mavlin::host
