/*
 * Runs a Python server script as a child process and deals with it through files and pipes. The
 * constructor writes the route file, starts the script with port 0 and blocks until the first line
 * of the child's standard output names the port. After that, routes are changed by swapping the
 * file, and requests are read back from the log. A separate thread passes on the child's standard
 * error until that stream ends.
 */
#include "support/https_server.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "platform/process.h"

namespace mavlin::testing {
namespace {

namespace fs = std::filesystem;

// Built from the path this source file had when it was compiled, so the source tree must still be
// in place when the tests run.
const fs::path kServerScript = fs::path(__FILE__).parent_path() / "https_server.py";

std::string lower(std::string_view text) {
  std::string result(text);
  // Changes only A to Z, whatever the locale: 'H' is 72, and 72 - 65 + 97 gives 104, 'h'.
  for (char& c : result) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return result;
}

// Reads `fd` up to the first line feed; empty when the stream ends first.
std::string read_first_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return "";
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

TestServer::TestServer(const fs::path& folder, const nlohmann::json& routes,
                       const std::optional<ServerCertificate>& certificate)
    : routes_file_(folder / "routes.json"), log_file_(folder / "requests.log"), scheme_(certificate ? "https" : "http") {
  set_routes(routes);
  std::vector<std::string> args = {kServerScript.string(), "--routes", routes_file_.string(), "--port", "0",
                                   "--log", log_file_.string()};
  if (certificate) {
    args.insert(args.end(), {"--cert", certificate->certificate.string(), "--key", certificate->key.string()});
  }
  auto child = platform::spawn_piped("/usr/bin/python3", args);
  if (!child) throw std::runtime_error("cannot start the test server: " + child.error());
  pid_ = child.value().pid;

  // The thread takes over the descriptor and closes it, because `child` is gone once the
  // constructor returns.
  const int error_fd = child.value().stderr_read.release();
  error_forwarder_ = std::thread([error_fd] {
    char buffer[4096];
    for (ssize_t got; (got = read(error_fd, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      std::cerr.write(buffer, got).flush();
    }
    close(error_fd);
  });

  // The forwarder is already running by now, so a child that writes a lot to standard error first
  // cannot fill that pipe and stall before it prints its port.
  const std::string line = read_first_line(child.value().stdout_read.get());
  try {
    // An empty line, which means the stream ended early, makes stoi throw and so takes the same
    // way out as a port out of range.
    const int port = std::stoi(line);
    if (port <= 0 || port > 65535) throw std::out_of_range(line);
    port_ = static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
    stop();  // a constructor that throws runs no destructor
    throw std::runtime_error("the test server did not start (first line: \"" + line + "\")");
  }
}

TestServer::~TestServer() { stop(); }

// The child is ended before the join, because the forwarder's loop runs until standard error
// closes. Clearing pid_ and testing joinable() make a second call do nothing.
void TestServer::stop() {
  if (pid_ != 0) {
    platform::terminate_process(pid_);
    (void)platform::wait_for_exit(pid_);
    pid_ = 0;
  }
  if (error_forwarder_.joinable()) error_forwarder_.join();
}

std::string TestServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestServer::set_routes(const nlohmann::json& routes) const {
  // Written beside and renamed, so the server never reads half a table.
  const fs::path partial = routes_file_.string() + ".partial";
  // The unnamed stream is closed at the end of this statement, so the text is written out before
  // the rename.
  std::ofstream(partial) << routes.dump(2);
  fs::rename(partial, routes_file_);
}

// Expects one JSON object per line, with headers as name and value pairs so that repeated names
// survive. A log that does not exist yet gives an empty list.
std::vector<LoggedRequest> TestServer::requests() const {
  std::vector<LoggedRequest> logged;
  std::ifstream in(log_file_);
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line);
    LoggedRequest request{entry.at("method").get<std::string>(), entry.at("path").get<std::string>(), {}};
    for (const auto& header : entry.at("headers")) {
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    logged.push_back(std::move(request));
  }
  return logged;
}

}  // namespace mavlin::testing
