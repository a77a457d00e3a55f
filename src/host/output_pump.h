#pragma once
// The task that carries one run from start to end: it hands the code to the child, turns the
// child's output into "eval-out" / "eval-err" events (and log records), waits for the child and
// sends "eval-ended" with how it ended, then "eval-gone" with its exit code, last.

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/run_table.h"
#include "platform/process.h"
#include "shell/app_handle.h"

namespace mavlin::host {

// The log target of the runner's records.
inline constexpr std::string_view kRunnerLogTarget = "mavlin_lib::jsrunner";

// How much of one run's output may be on its way to the page (queued, or handed to the page
// and not yet taken) before the pump stops reading the child's pipes.
inline constexpr std::size_t kDeliveryWindow = 4 * 1024 * 1024;

// Whose run it is: the table that lists it while it lives (none: a child nobody else may
// signal, as in tests) and the page it was started for. Its events carry the child's id.
// `spawned`: when the child was started, which its run's duration counts from.
struct RunOwner {
  std::shared_ptr<RunTable> runs;
  PageId page = 0;
  std::chrono::steady_clock::time_point spawned = std::chrono::steady_clock::now();
};

// The payload of "eval-ended": {"code": the exit code as "eval-gone" carries it, "ms": whole
// milliseconds from spawn to reap, "signal": the number of the signal that ended the child, or
// null when it exited by itself or its end is unknown}.
nlohmann::json run_end_payload(int code, int signal, std::chrono::steady_clock::duration lasted);

// Runs on the calling thread until the child has ended and "eval-ended" and "eval-gone" are
// sent, one right after the other; it blocks for
// as long as the child lives, so it belongs on a thread of its own (AppHandle::spawn_long).
// Owns the child's pipes, the code and `app` for that time and releases them at the end; the
// child itself is never ended here. Failures to hand over the code or to wait go to the
// host's standard error only ("Failed to write to stdin: {error}", "Failed to flush stdin:
// {error}", "Child wait error: {error}"); a failed wait gives the exit code -1 (and no signal).
// Output bytes that are not UTF-8 reach the page as U+FFFD, line by line, so a character
// split between two reads stays whole.
// The run leaves `owner.runs` as its child is reaped.
void pump_output(platform::Child child, std::string code, shell::AppHandlePtr app, RunOwner owner = {});

}  // namespace mavlin::host
