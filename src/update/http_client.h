#pragma once
// GET requests for the self-update: the manifest check and the installer download.
//
// Built on libcurl, one easy handle per request. Every request carries the User-Agent
// "mavlin-updater/<package version>", follows up to 10 redirects (http and https only), gives
// the connection itself 15 s and the whole request no limit unless `timeout` says otherwise,
// ignores the proxy settings of the environment, and trusts only the roots built into the
// executable (plus `extra_roots_pem` and the build's extra root): no certificate file, folder
// or environment variable of the machine can add one.
//
// Two optional bounds keep a hostile or broken server from holding the caller: a body larger
// than `max_body_bytes` is refused (by its Content-Length before any of it is read, else as
// soon as the bytes received would pass the bound, so on_piece never sees more than the bound),
// and a response that sends nothing for `stall_timeout` (its head included) is ended.
//
// Threads: http_get may be called from any thread, several at once; the handlers run on the
// calling thread, inside the call. It blocks until the transfer ends, fails or is cancelled.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mavlin::update {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, after validate_header
  std::optional<std::chrono::milliseconds> timeout;          // whole-request limit; none: no limit
  std::optional<std::string> proxy;                          // used for every scheme
  std::string_view extra_roots_pem;  // PEM roots trusted besides the built-in ones; empty normally
  // The largest body the caller takes; none: no bound. A larger one fails the call.
  std::optional<std::uint64_t> max_body_bytes;
  // How long the response may send nothing (no header line, no body byte) before the call
  // fails; checked about once a second. None: it may wait for ever (or until `timeout`).
  std::optional<std::chrono::milliseconds> stall_timeout;
  // When it becomes true, the transfer ends within about a second (a blocked connection
  // attempt included) and the call fails.
  const std::atomic<bool>* cancel = nullptr;
};

// The head of the final response (after redirects).
struct HttpHead {
  long status = 0;
  std::string reason;  // as the server sent it ("Not Found"); the standard phrase when it sent none (HTTP/2)
  std::optional<std::string> content_length;  // the raw Content-Length value, when present
};

struct HttpHandlers {
  // Called once, when the final response's head has arrived. Answering false ends the request
  // without reading the body; the call then succeeds. Unset: the body is read.
  std::function<bool(const HttpHead&)> on_head;
  // Each piece of the body in arrival order; the pieces' number and sizes are the network's.
  std::function<void(std::span<const unsigned char>)> on_piece;
};

// Sends GET to request.url. Fails, with libcurl's description of the failure and the URL, when
// the request cannot be sent, the server's certificate is not trusted, a time limit or the
// redirect limit is reached, the body is cut short, or `cancel` becomes true; fails with a
// message of its own when the body passes `max_body_bytes` (the response is larger than the
// limit of ...) or nothing arrives for `stall_timeout` (no data arrived for ...); fails with
// validate_header's message for an invalid header, before anything is sent. Any status code
// counts as success: the caller judges it in on_head. An exception thrown by a handler ends
// the transfer and leaves the call.
Result<void> http_get(const HttpRequest& request, const HttpHandlers& handlers);

// The size announced by a Content-Length value: an unsigned decimal integer of visible ASCII
// digits with an optional leading "+" that fits in 64 bits. Anything else, a lone sign, an
// empty value or no header at all gives nullopt.
std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> header);

// A size for messages: "512 MiB", "3 KiB", "1 byte", "1000 bytes" (MiB and KiB only when exact).
std::string describe_size(std::uint64_t bytes);

// Fails with a message naming the header when `name` is not an HTTP token or `value` holds a
// control character (other than tab) or DEL.
Result<void> validate_header(std::string_view name, std::string_view value);

}  // namespace mavlin::update
