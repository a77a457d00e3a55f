#pragma once
// tests/support/https_server.py run from a test: started on a free port of 127.0.0.1 when the
// object is made, killed when it goes away. See the script's header for the route table.
//
// Threads: make and destroy it on one thread; the accessors may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_certificates.h"

namespace mavlin::testing {

// One request as the server logged it.
struct LoggedRequest {
  std::string method;
  std::string path;                                          // with the query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they came

  // The value of the first header called `name` (any case), if there is one.
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  // Serves `routes` (a JSON object as the script describes it) over HTTPS with `certificate`,
  // or over plain HTTP without one. The routes and the
  // request log are files in `folder`. Throws std::runtime_error when the server does not start.
  TestServer(const std::filesystem::path& folder, const nlohmann::json& routes,
             const std::optional<ServerCertificate>& certificate);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http) followed by `path`.
  std::string url(std::string_view path) const;
  // Replaces the route table; the server reads it before the next request.
  void set_routes(const nlohmann::json& routes) const;
  // Every request logged so far, oldest first.
  std::vector<LoggedRequest> requests() const;

 private:
  void stop();

  std::filesystem::path routes_file_;
  std::filesystem::path log_file_;
  std::string scheme_;
  std::uint32_t pid_ = 0;
  std::uint16_t port_ = 0;
  std::thread error_forwarder_;  // copies the server's standard error to ours until it ends
};

}  // namespace mavlin::testing
