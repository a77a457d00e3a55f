// GET requests for the self-update over libcurl's easy interface (see http_client.h).
//
// Threads: any; each call owns its handle, and the only shared state is libcurl's global
// initialisation, done once.

#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "common/ascii_text.h"
#include "config/build_settings.h"
#include "update/trusted_roots.h"

namespace mavlin::update {
namespace {

constexpr long kRedirectLimit = 10;
constexpr long kConnectTimeoutMs = 15'000;
constexpr const char* kAllowedProtocols = "http,https";

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

std::string describe_byte(unsigned char c) {
  char text[32];
  if (c > 0x20 && c < 0x7F) {
    std::snprintf(text, sizeof text, "'%c' (0x%02X)", c, c);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", c);
  }
  return text;
}

// The phrase of the status code registry, for responses that carry none (HTTP/2 has no
// reason phrase, and an HTTP/1.1 server may leave it empty).
std::string_view standard_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string describe_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

using Clock = std::chrono::steady_clock;

// What one transfer's callbacks share. The head fields describe the response whose header
// lines are arriving; redirects and interim responses each start it afresh.
struct Transfer {
  CURL* handle = nullptr;
  const HttpHandlers* handlers = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::uint64_t> max_body_bytes;
  std::optional<std::chrono::milliseconds> stall_timeout;

  std::uint64_t body_bytes = 0;        // handed to on_piece so far
  Clock::time_point last_arrival;      // of the latest header line or body piece
  std::optional<std::string> refusal;  // why a bound ended the transfer

  HttpHead head;
  bool has_location = false;
  bool head_delivered = false;
  bool stopped_at_head = false;  // on_head answered false
  std::exception_ptr handler_exception;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

  void start_response(std::string_view status_line) {
    head = HttpHead{};
    has_location = false;
    // "HTTP/1.1 404 Not Found": the reason is whatever follows the code.
    const auto code_start = status_line.find(' ');
    if (code_start == std::string_view::npos) return;
    std::string_view rest = status_line.substr(code_start + 1);
    const auto code_end = rest.find(' ');
    head.reason = code_end == std::string_view::npos ? "" : std::string(trim(rest.substr(code_end + 1)));
  }

  void add_field(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;  // a folded continuation or junk: nothing we read
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "content-length")) {
      if (!head.content_length) head.content_length = std::string(value);
    } else if (equals_ignoring_ascii_case(name, "location")) {
      has_location = has_location || !value.empty();
    }
  }

  // At the end of a response's head: is it the final one? Interim (1xx) responses are not,
  // and neither is a redirect, which libcurl follows (or fails on past the limit).
  bool head_is_final() const {
    if (head.status < 200) return false;
    return !(head.status >= 300 && head.status < 400 && has_location);
  }

  // Delivers the final head, then holds its announced length against the bound. Answers false
  // when the transfer should stop here.
  bool admit_head() {
    if (!deliver_head()) return false;
    if (stopped_at_head || !max_body_bytes) return true;
    const auto announced = parse_content_length(head.content_length);
    if (announced && *announced > *max_body_bytes) {
      refusal = "the response is larger than the limit of " + describe_size(*max_body_bytes) + ": it announces " +
                std::to_string(*announced) + " bytes";
      return false;
    }
    return true;
  }

  // Answers false when the piece would take the body past its bound; it is then not delivered.
  bool admit_piece(std::size_t length) {
    if (max_body_bytes && length > *max_body_bytes - body_bytes) {
      refusal = "the response is larger than the limit of " + describe_size(*max_body_bytes);
      return false;
    }
    body_bytes += length;
    return true;
  }

  bool stalled() {
    if (!stall_timeout || Clock::now() - last_arrival <= *stall_timeout) return false;
    refusal = "no data arrived for " + describe_duration(*stall_timeout);
    return true;
  }

  // Answers false when the transfer should stop here.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (head.reason.empty()) head.reason = standard_reason_phrase(head.status);
    if (!handlers->on_head) return true;
    try {
      if (!handlers->on_head(head)) {
        stopped_at_head = true;
        return false;
      }
    } catch (...) {
      handler_exception = std::current_exception();
      return false;
    }
    return true;
  }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.last_arrival = Clock::now();
  if (transfer.head_delivered) return length;  // trailers of a chunked body
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.start_response(line);
  } else if (trim(line).empty()) {
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.head.status);
    if (transfer.head_is_final() && !transfer.admit_head()) return 0;  // ends the transfer
  } else {
    transfer.add_field(line);
  }
  return length;
}

std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.last_arrival = Clock::now();
  if (transfer.cancelled()) return 0;
  if (!transfer.head_delivered) {  // no blank line seen; cannot happen with a well-formed head
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.head.status);
    if (!transfer.admit_head()) return 0;
  }
  if (!transfer.admit_piece(length)) return 0;
  if (!transfer.handlers->on_piece) return length;
  try {
    transfer.handlers->on_piece({reinterpret_cast<const unsigned char*>(data), length});
  } catch (...) {
    transfer.handler_exception = std::current_exception();
    return 0;
  }
  return length;
}

// libcurl calls it at least about once a second whatever the transfer is waiting for
// (name, connection, handshake, data), and more often while data flows.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  return transfer.cancelled() || transfer.stalled() ? 1 : 0;
}

std::string failure_message(const std::string& url, CURLcode code, const char* detail) {
  std::string message = "GET " + url + " failed: " + curl_easy_strerror(code);
  const std::string_view extra = trim(detail);
  if (!extra.empty() && extra != curl_easy_strerror(code)) {
    message += ": ";
    message += extra;
  }
  return message;
}

std::string trusted_roots(std::string_view extra_roots_pem) {
  std::string roots(embedded_root_certificates());
  for (std::string_view more : {config::build_settings().extra_roots_pem, extra_roots_pem}) {
    if (more.empty()) continue;
    roots += '\n';
    roots += more;
  }
  return roots;
}

}  // namespace

std::string describe_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * kKiB;
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Result<void> validate_header(std::string_view name, std::string_view value) {
  if (name.empty()) return fail("invalid HTTP header name: it is empty");
  for (unsigned char c : name) {
    if (!is_token_char(c)) {
      return fail("invalid HTTP header name \"" + std::string(name) + "\": " + describe_byte(c) +
                  " is not allowed in a header name");
    }
  }
  for (unsigned char c : value) {
    if (!is_value_byte(c)) {
      return fail("invalid value for HTTP header \"" + std::string(name) + "\": " + describe_byte(c) +
                  " is not allowed in a header value");
    }
  }
  return {};
}

std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view digits = *header;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

Result<void> http_get(const HttpRequest& request, const HttpHandlers& handlers) {
  HeaderList header_list;
  for (const auto& [name, value] : request.headers) {
    if (auto valid = validate_header(name, value); !valid) return valid;
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* longer = curl_slist_append(header_list.get(), line.c_str());
    if (!longer) return fail("GET " + request.url + " failed: out of memory for the request headers");
    header_list.release();
    header_list.reset(longer);
  }

  initialise_curl_once();
  Handle handle(curl_easy_init());
  if (!handle) return fail("GET " + request.url + " failed: the HTTP client could not be set up");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.handle = curl;
  transfer.handlers = &handlers;
  transfer.cancel = request.cancel;
  transfer.max_body_bytes = request.max_body_bytes;
  transfer.stall_timeout = request.stall_timeout;

  const std::string user_agent = "mavlin-updater/" + std::string(config::build_settings().version);
  const std::string roots = trusted_roots(request.extra_roots_pem);
  curl_blob roots_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  char error_detail[CURL_ERROR_SIZE] = {};

  // Every option must take: an option this libcurl lacks (a root bundle in memory, say) must
  // not quietly leave its default in place.
  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(curl, option, value);
  };
  // A TLS backend without certificate folders (Schannel) has no folder to clear.
  const auto clear_folder = [&](CURLoption option) {
    const CURLcode code = curl_easy_setopt(curl, option, static_cast<const char*>(nullptr));
    if (setup == CURLE_OK && code != CURLE_NOT_BUILT_IN) setup = code;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kRedirectLimit);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_detail);

  // Trust: the built-in roots only. Clearing the file and folder removes the defaults that
  // libcurl was built with; OpenSSL's own defaults (and with them SSL_CERT_FILE and
  // SSL_CERT_DIR) are never loaded while a CA is given.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  clear_folder(CURLOPT_CAPATH);
  set(CURLOPT_CAINFO_BLOB, &roots_blob);
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  clear_folder(CURLOPT_PROXY_CAPATH);
  set(CURLOPT_PROXY_CAINFO_BLOB, &roots_blob);

  // Time: the connection attempt is bounded so that an offline machine gives up; the request
  // as a whole only when asked (a limit of 0 would mean none to libcurl, so it becomes 1 ms).
  set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  if (request.timeout) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::clamp<std::int64_t>(request.timeout->count(), 1, LONG_MAX)));
  }

  // An empty proxy turns off the environment's http_proxy, https_proxy and all_proxy; an empty
  // exception list keeps no_proxy from exempting hosts from a given proxy.
  set(CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  set(CURLOPT_HEADERFUNCTION, on_header_line);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body_piece);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, &transfer);

  if (setup != CURLE_OK) {
    return fail("GET " + request.url + " failed: the HTTP client could not be set up: " + curl_easy_strerror(setup));
  }

  transfer.last_arrival = Clock::now();
  const CURLcode code = transfer.cancelled() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
  if (transfer.handler_exception) std::rethrow_exception(transfer.handler_exception);

  if (code == CURLE_OK) {
    if (!transfer.head_delivered) {
      // The last response looked like one that is not final, yet libcurl ended with it (a
      // redirect it would not follow): hand it over as the final one.
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.head.status);
      transfer.deliver_head();
      if (transfer.handler_exception) std::rethrow_exception(transfer.handler_exception);
    }
    return {};
  }
  if (transfer.cancelled()) return fail("GET " + request.url + " was cancelled");
  if (transfer.refusal) return fail("GET " + request.url + " failed: " + *transfer.refusal);
  if (transfer.stopped_at_head && code == CURLE_WRITE_ERROR) return {};
  return fail(failure_message(request.url, code, error_detail));
}

}  // namespace mavlin::update
