#pragma once
// Finding processes in /proc for tests that check what a run left behind.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mavlin::testing {

// Live processes (zombies left out) whose argument list is exactly `argv`; the program, the
// first item, may have been given with its folder ("/usr/bin/sleep" for "sleep").
std::vector<pid_t> processes_with_arguments(const std::vector<std::string>& argv);

// Processes whose parent is `parent` and whose name (the kernel's "comm") is `name`, zombies
// included: a zombie is a child its parent has not reaped.
std::vector<pid_t> children_named(pid_t parent, const std::string& name);

// Polls `condition` every 20 ms until it holds; false when `limit` passed first. The limit only
// keeps a broken test from hanging.
bool holds_within(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10));

// An argument no other test run on this machine uses: `base` followed by this process's id as
// fractional seconds ("311.4242"), which `sleep` takes as it takes "311".
std::string unique_seconds(int base);

}  // namespace mavlin::testing
