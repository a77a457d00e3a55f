/*
 * Searches the numbered folders of /proc for processes that fit a condition. One loop reads the
 * state and parent of each process and then asks the caller's predicate, which may read further
 * files of that process. Nothing holds the processes still meanwhile, so the result is a snapshot.
 * A polling helper lets a test repeat a check until it holds.
 */
#include "support/process_scan.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace mavlin::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The state letter and the parent's id from /proc/<pid>/stat; false once the process is gone.
bool state_of(const std::filesystem::path& folder, char& state, pid_t& parent) {
  const std::string stat = read_file(folder / "stat");
  // The name in parentheses may itself contain ") ", so the last one counts. In "42 (a) b) S 7" it
  // is the one after b: the state S stands 2 further on and the parent 7 starts 4 further on.
  const auto after_name = stat.rfind(") ");
  if (after_name == std::string::npos || after_name + 4 >= stat.size()) return false;
  state = stat[after_name + 2];
  parent = static_cast<pid_t>(std::stol(stat.substr(after_name + 4)));
  return true;
}

template <typename Chosen>
std::vector<pid_t> scan(Chosen chosen) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    try {
      if (state_of(entry.path(), state, parent) && chosen(entry.path(), state, parent))
        found.push_back(static_cast<pid_t>(std::stol(name)));
    } catch (const std::exception&) {
      // gone while it was read
    }
  }
  return found;
}

}  // namespace

std::vector<pid_t> processes_with_arguments(const std::vector<std::string>& argv) {
  std::string wanted;
  // The kernel's cmdline ends each argument with a zero byte, so {"sleep", "311"} gives "311" and
  // a zero. The program is left out here and compared by file name below.
  for (std::size_t i = 1; i < argv.size(); ++i) wanted += argv[i] + '\0';
  return scan([&](const std::filesystem::path& folder, char state, pid_t) {
    if (state == 'Z' || argv.empty()) return false;
    const std::string line = read_file(folder / "cmdline");
    const auto first_end = line.find('\0');
    if (first_end == std::string::npos || line.substr(first_end + 1) != wanted) return false;
    return std::filesystem::path(line.substr(0, first_end)).filename() == argv[0];
  });
}

std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  return scan([&](const std::filesystem::path& folder, char, pid_t its_parent) {
    // comm ends with a line feed, and the kernel cuts a program's name to 15 bytes there, so a
    // longer name has to be passed in its cut form.
    return its_parent == parent && read_file(folder / "comm") == name + "\n";
  });
}

bool holds_within(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so even a limit of zero gets one try.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string unique_seconds(int base) { return std::to_string(base) + "." + std::to_string(getpid()); }

}  // namespace mavlin::testing
