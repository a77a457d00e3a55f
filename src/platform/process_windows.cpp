// Windows backend of process.h: children started with CreateProcessW in the host's job object
// (or in a job of their own, for a child with its own process tree),
// their standard streams (and the console channel) on named pipes whose host ends are
// overlapped, so one thread can write the input and drain every output at once.
//
// Threads: as process.h says. The table of the children's process handles and the host's job
// are the only shared state, both safe from any thread.
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "platform/os_error.h"
#include "platform/strings_windows.h"

namespace mavlin::platform {

namespace {

// Each pipe's buffer in the system, either way.
constexpr DWORD kPipeBufferSize = 65536;

// A job that kills every process in it when its last handle is closed.
Result<HANDLE> make_kill_on_close_job() {
  HANDLE created = CreateJobObjectW(nullptr, nullptr);
  if (!created) return fail(last_os_error_text());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const DWORD error = GetLastError();
    CloseHandle(created);
    return fail(os_error_text(static_cast<int>(error)));
  }
  return created;
}

// The job every child without a job of its own is put in. It is never closed by the program: the system closes it when
// the host ends, however it ends, and then kills every process still in it.
Result<HANDLE> host_job() {
  static const Result<HANDLE> job = make_kill_on_close_job();
  return job;
}

// The process handles of the children spawn_piped started, from the start until
// wait_for_exit's reap: while one is held here, its id cannot pass to another process.
class ChildHandles {
 public:
  static ChildHandles& instance() {
    static ChildHandles* table = new ChildHandles();  // never destroyed: pumps may outlive exit
    return *table;
  }
  void add(std::uint32_t pid, HANDLE process) {
    std::lock_guard lock(mutex_);
    handles_[pid] = process;
  }
  HANDLE find(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    auto found = handles_.find(pid);
    return found == handles_.end() ? nullptr : found->second;
  }
  // Takes the handle out of the table; the caller closes it.
  HANDLE take(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    auto found = handles_.find(pid);
    if (found == handles_.end()) return nullptr;
    HANDLE process = found->second;
    handles_.erase(found);
    return process;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, HANDLE> handles_;  // guarded by mutex_
};

struct Pipe {
  UniqueFd ours;    // overlapped, not inheritable
  UniqueFd childs;  // synchronous, inheritable (but only handed to the child through its handle list)
};

// A named pipe with one instance: anonymous pipes cannot do overlapped I/O. `we_read`: the
// child writes and we read (its output), else the other way (its input).
Result<Pipe> make_pipe(bool we_read) {
  static std::atomic<unsigned long> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  wchar_t name[128];
  std::swprintf(name, 128, L"\\\\.\\pipe\\mavlin-%lu-%lu-%llx", GetCurrentProcessId(), ++counter,
                static_cast<unsigned long long>(now.QuadPart));

  // First instance only: a pipe of that name made by anyone else makes this fail, rather than
  // connect our child to a stranger.
  const DWORD open_mode =
      (we_read ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
  UniqueFd ours(CreateNamedPipeW(name, open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, kPipeBufferSize, kPipeBufferSize, 0, nullptr));
  if (!ours.is_open()) return fail(last_os_error_text());

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The child may also read (or set) the pipe's state on its end, as programs that check what
  // their standard streams are do.
  const DWORD access = we_read ? (GENERIC_WRITE | FILE_READ_ATTRIBUTES) : (GENERIC_READ | FILE_WRITE_ATTRIBUTES);
  UniqueFd childs(CreateFileW(name, access, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!childs.is_open()) return fail(last_os_error_text());
  return Pipe{std::move(ours), std::move(childs)};
}

// Windows compares environment names without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A name ends at the first "=" after its first character: the per-drive folders are kept in
// entries such as "=C:=C:\work".
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// The caller's environment with `overrides` ("NAME=value", UTF-8) in place of, or beside, its
// own, as a sorted UTF-16 block ending in two nulls.
std::vector<wchar_t> environment_block(const std::vector<std::string>& overrides) {
  std::vector<std::wstring> replacing;
  for (const auto& entry : overrides) replacing.push_back(win32::wide(entry));

  std::vector<std::wstring> entries;
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      const bool replaced = std::any_of(replacing.begin(), replacing.end(),
                                        [&](const std::wstring& o) { return same_name(name_of(o), name_of(text)); });
      if (!replaced) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(current);
  }
  entries.insert(entries.end(), replacing.begin(), replacing.end());
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const auto left = name_of(a), right = name_of(b);
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
  });

  std::vector<wchar_t> block;
  for (const auto& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// PROC_THREAD_ATTRIBUTE_HANDLE_LIST: the child inherits these handles and no other, whatever
// else in the host happens to be inheritable at that moment.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;
  ~HandleListAttribute() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> make() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return fail(last_os_error_text());
    initialized_ = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(last_os_error_text());
    return list();
  }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
};

// Ends a child that was created suspended but could not be set up.
Error abandon(HANDLE process, DWORD error) {
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  return fail(os_error_text(static_cast<int>(error)));
}

}  // namespace

Result<Child> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const SpawnOptions& options) {
  // A run's own job: the host holds its only handle (Child::tree), so the system closes it,
  // and kills everything in it, when the host ends however it ends.
  UniqueFd own_job;
  if (options.own_process_tree) {
    auto made = make_kill_on_close_job();
    if (!made) return fail(made.error());
    own_job.reset(made.value());
  }
  auto job = options.own_process_tree ? Result<HANDLE>(own_job.get()) : host_job();
  if (!job) return fail(job.error());
  auto input = make_pipe(false);
  if (!input) return fail(input.error());
  auto output = make_pipe(true);
  if (!output) return fail(output.error());
  auto errors = make_pipe(true);
  if (!errors) return fail(errors.error());
  Result<Pipe> console = Pipe{};
  if (options.console_channel) console = make_pipe(true);
  if (!console) return fail(console.error());

  const std::wstring program_text = program.wstring();
  std::wstring line = win32::command_line(program_text, args);

  std::vector<std::string> environment = options.environment;
  std::vector<HANDLE> inherited{input.value().childs.get(), output.value().childs.get(), errors.value().childs.get()};
  if (options.console_channel) {
    HANDLE channel = console.value().childs.get();
    inherited.push_back(channel);
    const std::string variable = std::string(kConsoleChannelVariable) + "=";
    std::erase_if(environment, [&](const std::string& entry) {
      return same_name(name_of(win32::wide(entry)), name_of(win32::wide(variable)));
    });
    environment.push_back(variable + std::to_string(reinterpret_cast<std::uintptr_t>(channel)));
  }
  std::vector<wchar_t> block = environment_block(environment);

  HandleListAttribute handle_list(inherited);
  auto attributes = handle_list.make();
  if (!attributes) return fail(attributes.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.value().childs.get();
  startup.StartupInfo.hStdOutput = output.value().childs.get();
  startup.StartupInfo.hStdError = errors.value().childs.get();
  startup.lpAttributeList = attributes.value();

  const std::wstring folder = options.working_folder.wstring();
  // Suspended until it is in the job: nothing it starts can escape the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program_text.c_str(), line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started))
    return fail(last_os_error_text());
  UniqueFd process(started.hProcess);
  UniqueFd thread(started.hThread);
  if (!AssignProcessToJobObject(job.value(), process.get())) return abandon(process.get(), GetLastError());
  // Set on the suspended process rather than as a creation flag, which Wine ignores. Should it
  // fail, the child still runs, at normal priority.
  if (options.below_normal_priority) (void)SetPriorityClass(process.get(), BELOW_NORMAL_PRIORITY_CLASS);
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return abandon(process.get(), GetLastError());

  // The child's ends close here; the child has its own copies.
  Child child;
  child.pid = started.dwProcessId;
  ChildHandles::instance().add(child.pid, process.release());
  child.stdin_write = std::move(input.value().ours);
  child.stdout_read = std::move(output.value().ours);
  child.stderr_read = std::move(errors.value().ours);
  child.console_read = std::move(console.value().ours);
  child.tree = ProcessTree(std::move(own_job));
  return child;
}

Result<void> ProcessTree::end() {
  if (!handle_.is_open()) return {};
  if (!TerminateJobObject(handle_.get(), 1)) return fail(last_os_error_text());
  return {};
}

namespace {

// One overlapped operation on one of the child's pipes.
struct Transfer {
  UniqueFd event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool pending = false;

  void prepare() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
  }
  bool done_now() const { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }
  // Stops an operation still under way and waits until the system no longer uses its buffer.
  void cancel(HANDLE handle) {
    if (!pending) return;
    CancelIoEx(handle, &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
    pending = false;
  }
};

enum class ReadStep { Data, Pending, End, Failed };

struct Reader {
  ChildStream stream;
  UniqueFd* handle;
  Transfer transfer;
  std::array<char, kChildReadSize> buffer{};
};

// What a read that has ended (at once, or once its event is set) brought.
ReadStep read_result(Reader& reader, DWORD& got) {
  reader.transfer.pending = false;
  if (GetOverlappedResult(reader.handle->get(), &reader.transfer.overlapped, &got, FALSE)) return ReadStep::Data;
  return GetLastError() == ERROR_BROKEN_PIPE ? ReadStep::End : ReadStep::Failed;
}

// Starts a read; it may finish at once (data already in the pipe, or the writer gone).
ReadStep start_read(Reader& reader, DWORD& got) {
  if (!reader.transfer.event.is_open()) return ReadStep::Failed;
  reader.transfer.prepare();
  got = 0;
  if (ReadFile(reader.handle->get(), reader.buffer.data(), static_cast<DWORD>(reader.buffer.size()), nullptr,
               &reader.transfer.overlapped))
    return read_result(reader, got);
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    reader.transfer.pending = true;
    return ReadStep::Pending;
  }
  return error == ERROR_BROKEN_PIPE ? ReadStep::End : ReadStep::Failed;
}

}  // namespace

void exchange(Child& child, std::string_view input, ChildIo& io) {
  // The console channel comes first: see below.
  std::array<Reader, 3> readers{{{ChildStream::Console, &child.console_read, {}, {}},
                                 {ChildStream::Out, &child.stdout_read, {}, {}},
                                 {ChildStream::Err, &child.stderr_read, {}, {}}}};
  Reader& console = readers[0];
  Transfer writing;
  std::size_t written = 0;
  const HANDLE process = ChildHandles::instance().find(child.pid);

  auto close_input = [&] {
    writing.cancel(child.stdin_write.get());
    child.stdin_write.reset();
  };
  auto end_output = [&](Reader& reader, bool read_failed) {
    reader.transfer.cancel(reader.handle->get());
    reader.handle->reset();
    io.on_output_end(reader.stream, read_failed);
  };
  auto report = [&](Reader& reader, ReadStep step, DWORD got) {
    if (step == ReadStep::Data && got > 0) io.on_output(reader.stream, std::string_view(reader.buffer.data(), got));
    if (step == ReadStep::End || step == ReadStep::Failed) end_output(reader, step == ReadStep::Failed);
  };
  // The console channel to its current end: what the child wrote there is either in a read
  // that has finished (a pipe hands a write straight to a waiting read) or still in the pipe.
  auto drain_console = [&] {
    while (console.handle->is_open()) {
      DWORD got = 0;
      ReadStep step;
      if (console.transfer.pending) {
        if (!console.transfer.done_now()) return;
        step = read_result(console, got);
      } else {
        step = start_read(console, got);
        if (step == ReadStep::Pending) return;
      }
      report(console, step, got);
    }
  };
  // Standard output or error has brought something; whatever the child put in the console
  // channel before writing it is reported first, so the two keep the order they were written in.
  auto report_stream = [&](Reader& reader, ReadStep step, DWORD got) {
    if (step == ReadStep::Data && got > 0) drain_console();
    report(reader, step, got);
  };
  // Hands the next piece of the input over; false when the write is under way.
  auto write_more = [&]() -> bool {
    if (!writing.event.is_open()) {
      io.on_input_failed(InputStep::Write, os_error_text(ERROR_NOT_ENOUGH_MEMORY));
      close_input();
      return true;
    }
    writing.prepare();
    const std::size_t piece = std::min<std::size_t>(input.size() - written, 0x40000000);
    if (!WriteFile(child.stdin_write.get(), input.data() + written, static_cast<DWORD>(piece), nullptr,
                   &writing.overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        writing.pending = true;
        return false;
      }
      io.on_input_failed(InputStep::Write, os_error_text(static_cast<int>(error)));
      close_input();
      return true;
    }
    return true;  // finished at once; its result is read as for a pending one
  };
  auto write_result = [&] {
    writing.pending = false;
    DWORD put = 0;
    if (!GetOverlappedResult(child.stdin_write.get(), &writing.overlapped, &put, FALSE)) {
      io.on_input_failed(InputStep::Write, last_os_error_text());
      close_input();
      return;
    }
    written += put;
    // Every byte is in the pipe; a raw pipe has no buffer of ours to flush.
    if (written >= input.size()) close_input();
  };

  if (input.empty()) close_input();

  for (;;) {
    // Every open stream gets a read under way; what is already there is reported now.
    for (auto& reader : readers) {
      while (reader.handle->is_open() && !reader.transfer.pending) {
        DWORD got = 0;
        const ReadStep step = start_read(reader, got);
        if (step == ReadStep::Pending) break;
        if (&reader == &console)
          report(reader, step, got);
        else
          report_stream(reader, step, got);
      }
    }
    // The next piece of the input; one that the pipe takes at once is counted, and the next
    // follows.
    while (child.stdin_write.is_open() && !writing.pending)
      if (write_more() && child.stdin_write.is_open()) write_result();

    std::array<HANDLE, 5> waited{};
    std::array<Reader*, 5> waited_reader{};
    DWORD count = 0;
    for (auto& reader : readers) {
      if (!reader.handle->is_open()) continue;
      waited_reader[count] = &reader;
      waited[count++] = reader.transfer.event.get();
    }
    const bool only_console = console.handle->is_open() && !child.stdout_read.is_open() &&
                              !child.stderr_read.is_open() && !child.stdin_write.is_open();
    // Only the console channel left: the child's own children may hold it open (they may
    // inherit it), so its end is not waited for once the child itself has exited. The child's
    // writes to it were complete when it exited. A child with a tree of its own ends its
    // exchange when it has ended, whichever pipes what it started still holds: those processes
    // go with its job.
    const bool watch_exit = process && (only_console || child.tree.present()) && (count > 0 || child.stdin_write.is_open());
    const DWORD process_index = count;
    if (watch_exit) waited[count++] = process;
    const DWORD input_index = count;
    if (child.stdin_write.is_open()) waited[count++] = writing.event.get();
    if (count == 0) break;

    const DWORD woken = WaitForMultipleObjects(count, waited.data(), FALSE, INFINITE);
    if (woken >= WAIT_OBJECT_0 + count) {
      // Nothing can be waited on any more: end every stream as a failed read would.
      const std::string error = last_os_error_text();
      if (child.stdin_write.is_open()) {
        io.on_input_failed(InputStep::Write, error);
        close_input();
      }
      for (auto& reader : readers)
        if (reader.handle->is_open()) end_output(reader, true);
      break;
    }
    const DWORD index = woken - WAIT_OBJECT_0;
    if (watch_exit && index == process_index) {
      // What is in each pipe now is read, the console channel first; then every stream ends.
      if (child.stdin_write.is_open()) close_input();
      for (auto& reader : readers) {
        while (reader.handle->is_open()) {
          DWORD got = 0;
          ReadStep step;
          if (reader.transfer.pending) {
            if (!reader.transfer.done_now()) break;
            step = read_result(reader, got);
          } else {
            step = start_read(reader, got);
            if (step == ReadStep::Pending) break;
          }
          report(reader, step, got);
        }
        if (reader.handle->is_open()) end_output(reader, false);
      }
      continue;
    }
    if (child.stdin_write.is_open() && index == input_index) {
      write_result();
      continue;
    }
    Reader& reader = *waited_reader[index];
    DWORD got = 0;
    const ReadStep step = read_result(reader, got);
    if (&reader == &console)
      report(reader, step, got);
    else
      report_stream(reader, step, got);
  }
}

Result<int> wait_for_exit(std::uint32_t pid, const Reaper& before_reap) {
  auto status = wait_for_exit_status(pid, before_reap);
  if (!status) return fail(status.error());
  return status.value().code;
}

Result<ExitStatus> wait_for_child_end(Child& child, const Reaper& before_reap) {
  return wait_for_exit_status(child.pid, before_reap);
}

// Windows has no signals: every end is an exit code (TerminateProcess sets one too).
Result<ExitStatus> wait_for_exit_status(std::uint32_t pid, const Reaper& before_reap) {
  HANDLE process = ChildHandles::instance().find(pid);
  const bool ours = process != nullptr;
  UniqueFd opened;
  if (!ours) {
    opened.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!opened.is_open()) return fail(last_os_error_text());
    process = opened.get();
  }

  std::optional<std::string> error;
  DWORD code = 0;
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED || !GetExitCodeProcess(process, &code))
    error = last_os_error_text();

  // Closing the last handle is what lets the id pass to another process.
  auto reap = [&] {
    if (ours)
      CloseHandle(ChildHandles::instance().take(pid));
    else
      opened.reset();
  };
  if (before_reap)
    before_reap(reap);
  else
    reap();
  if (error) return fail(*error);
  return ExitStatus{static_cast<int>(code), 0};
}

const TerminateCalls& system_terminate_calls() {
  static const TerminateCalls calls{
      [](std::uint32_t access, bool inherit_handle, std::uint32_t pid) -> void* {
        return OpenProcess(access, inherit_handle ? TRUE : FALSE, pid);
      },
      [](void* process, std::uint32_t exit_code) { return TerminateProcess(process, exit_code) != FALSE; },
      [](void* handle) { return CloseHandle(handle) != FALSE; },
  };
  return calls;
}

TerminateFailure terminate_process(std::uint32_t pid, const TerminateCalls& calls) {
  void* process = calls.open_process(PROCESS_TERMINATE, false, pid);
  if (!process || process == INVALID_HANDLE_VALUE) return TerminateFailure::Open;
  const bool terminated = calls.terminate_process(process, 1);
  const bool closed = calls.close_handle(process);
  if (!closed) return TerminateFailure::Close;
  if (!terminated) return TerminateFailure::Signal;
  return TerminateFailure::None;
}

}  // namespace mavlin::platform
