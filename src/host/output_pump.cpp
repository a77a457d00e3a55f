#include "host/output_pump.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/console_channel.h"
#include "host/line_splitter.h"
#include "common/utf8_text.h"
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
  // `has_console`: the child was started with a console channel.
  RunOutput(shell::AppHandle& app, std::uint32_t run, PageId page, bool has_console)
      : app_(app), run_(run), page_(page), console_ended_(!has_console) {}

  void on_output(platform::ChildStream stream, std::string_view bytes) override {
    // The page sets the pace: while too much of this run is still on its way to the page, the
    // pump stops reading, and the child blocks in its writes.
    app_.wait_for_delivery(run_, kDeliveryWindow);
    if (stream != platform::ChildStream::Console) return split(stream, bytes);
    console_.feed(bytes, [&](ConsoleStream printed, std::string_view piece) { split(printed, piece); },
                  [&] { console_malformed(); });
  }

  // Standard output's lines come from its pipe and from the console channel; the last,
  // unfinished line is complete once both have ended (likewise standard error).
  void on_output_end(platform::ChildStream stream, bool read_failed) override {
    if (stream == platform::ChildStream::Console) {
      console_.finish([&](ConsoleStream printed, std::string_view piece) { split(printed, piece); },
                      [&] { console_malformed(); });
      console_ended_ = true;
      if (out_ended_) finish(platform::ChildStream::Out, read_failed);
      if (err_ended_) finish(platform::ChildStream::Err, read_failed);
      return;
    }
    (stream == platform::ChildStream::Out ? out_ended_ : err_ended_) = true;
    if (console_ended_) finish(stream, read_failed);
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

  void split(ConsoleStream printed, std::string_view bytes) {
    split(printed == ConsoleStream::Out ? platform::ChildStream::Out : platform::ChildStream::Err, bytes);
  }

  // Something other than the preload's frames reached the console channel (the script wrote
  // into it): the decoder shows those bytes as standard output. Said once a run.
  void console_malformed() {
    if (console_malformed_) return;
    console_malformed_ = true;
    const std::string message =
        "Malformed console channel; what is not a frame is shown as standard output up to the next frame";
    print_error_line(message);
    log::warn(kRunnerLogTarget, message);
  }

  // The lines one piece of output completes go to the page together: one queued item instead
  // of one per line, which is what a flood of short lines costs most.
  void split(platform::ChildStream stream, std::string_view bytes) {
    splitter(stream).feed(bytes, [&](std::string_view line) { add_line(stream, line); });
    send_lines(stream);
  }

  void finish(platform::ChildStream stream, bool read_failed) {
    if (read_failed)
      splitter(stream).discard();
    else
      splitter(stream).finish([&](std::string_view line) { add_line(stream, line); });
    send_lines(stream);
  }

  void add_line(platform::ChildStream stream, std::string_view raw) {
    if (!lines_.empty() && lines_.size() + raw.size() > kLinesPerItem) send_lines(stream);
    const std::size_t start = lines_.size();
    // The page takes JSON strings, which must be UTF-8.
    if (is_valid_utf8(raw))
      lines_.append(raw);
    else
      lines_.append(to_valid_utf8(raw));
    if (log::enabled(log::Level::Info)) {
      std::string message(stream == platform::ChildStream::Out ? "DENO OUT: " : "DENO ERR: ");
      message.append(trim_end_white_space(std::string_view(lines_).substr(start)));
      log::info(kRunnerLogTarget, message);
    }
  }

  void send_lines(platform::ChildStream stream) {
    if (lines_.empty()) return;
    app_.emit_run_lines(stream == platform::ChildStream::Out ? "eval-out" : "eval-err", lines_, run_, page_);
    clear_for_reuse(lines_, 2 * kLinesPerItem);
  }

  // The most text one item holds, unless it is a single longer line: even all escaped, an item
  // stays inside one delivery to the page.
  static constexpr std::size_t kLinesPerItem = 32 * 1024;

  shell::AppHandle& app_;
  const std::uint32_t run_;
  const PageId page_;
  LineSplitter out_;
  LineSplitter err_;
  std::string lines_;  // complete lines of the piece being split, not sent yet
  ConsoleChannelDecoder console_;
  bool console_malformed_ = false;  // the malformed channel has been reported
  bool out_ended_ = false;
  bool err_ended_ = false;
  bool console_ended_;
};

}  // namespace

nlohmann::json run_end_payload(int code, int signal, std::chrono::steady_clock::duration lasted) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count();
  return {{"code", code}, {"ms", ms < 0 ? 0 : ms}, {"signal", signal > 0 ? nlohmann::json(signal) : nlohmann::json()}};
}

void pump_output(platform::Child child, std::string code, shell::AppHandlePtr app, RunOwner owner) {
  {
    RunOutput output(*app, child.pid, owner.page, child.console_read.is_open());
    platform::exchange(child, code, output);
  }
  std::string().swap(code);

  platform::ExitStatus ended;  // -1 and no signal, unless the wait succeeds
  platform::Reaper leave_table;
  if (owner.runs)
    leave_table = [&](const std::function<void()>& reap) { owner.runs->finish(child.pid, reap); };
  if (auto waited = platform::wait_for_child_end(child, leave_table))
    ended = waited.value();
  else
    print_error_line("Child wait error: " + waited.error());
  const auto lasted = std::chrono::steady_clock::now() - owner.spawned;

  // "eval-gone" keeps its bare exit code; what the page shows of the end comes just before it.
  app->emit_run_event("eval-ended", run_end_payload(ended.code, ended.signal, lasted), child.pid, owner.page);
  app->emit_run_event("eval-gone", nlohmann::json(ended.code), child.pid, owner.page);
  // Every pipe is closed by now; what is left of the run (the child's id, `app`) goes on return.
}

}  // namespace mavlin::host
