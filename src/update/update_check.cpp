/*
 * Asks the configured endpoints in turn whether a newer release exists and gathers what a later
 * download needs. Options come from JSON arguments, and each endpoint template becomes a URL that
 * is fetched and answered with a status and a body. The first readable manifest ends the search;
 * its version is compared with the running one before a download is chosen. An empty result means
 * there is no update, which is distinct from a failure. A found update can then be described as
 * JSON.
 */
#include "update/update_check.h"

#include <algorithm>

#include "common/ascii_text.h"
#include "logging/log.h"
#include "platform/paths.h"
#include "shell/command_args.h"
#include "update/endpoint_url.h"
#include "update/http_client.h"
#include "update/version_order.h"

namespace mavlin::update {

// Works on its own copy of the list. A caller's Accept header wins in whatever letter case it is
// written, and no second one is added.
HeaderList with_accept(HeaderList headers, std::string_view accept) {
  const bool has_accept = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return equals_ignoring_ascii_case(h.first, "Accept"); });
  if (!has_accept) headers.emplace_back("Accept", std::string(accept));
  return headers;
}

// An absent or null argument leaves the default of CheckOptions in place. The first argument that
// does not fit ends the reading.
Result<CheckOptions> read_check_options(const nlohmann::json& args, std::string_view command) {
  CheckOptions options;
  auto invalid = [&](std::string_view key, std::string_view reason) {
    return fail(shell::invalid_args_message(command, key, reason));
  };
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    auto headers = read_header_list(*it);
    if (!headers) return invalid("headers", headers.error());
    options.headers = std::move(headers).value();
  }
  if (auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    // Negative and fractional numbers are refused here, since only a non-negative integer is
    // parsed as unsigned.
    if (!it->is_number_unsigned()) return invalid("timeout", "expected a number of milliseconds");
    options.timeout = std::chrono::milliseconds(it->get<std::uint64_t>());
  }
  if (auto it = args.find("proxy"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("proxy", "expected a URL string");
    auto url = parse_absolute_url(it->get<std::string>());
    // An unparsable proxy URL returns the URL parser's message as it is, without the argument
    // wording used for the other options.
    if (!url) return fail(url.error());
    options.proxy = std::move(url).value();
  }
  if (auto it = args.find("target"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("target", "expected a string");
    options.target = it->get<std::string>();
  }
  if (auto it = args.find("allowDowngrades"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return invalid("allowDowngrades", "expected a boolean");
    options.allow_downgrades = it->get<bool>();
  }
  return options;
}

Result<HeaderList> read_header_list(const nlohmann::json& value) {
  if (!value.is_array()) return fail("expected a list of [name, value] pairs");
  HeaderList headers;
  for (const auto& pair : value) {
    // Each entry must be an array of exactly two strings; one bad pair rejects the whole list.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return fail("expected a list of [name, value] pairs");
    auto name = pair[0].get<std::string>();
    auto text = pair[1].get<std::string>();
    // Validation must come before the moves below, which leave both strings unspecified.
    if (auto valid = validate_header(name, text); !valid) return fail(valid.error());
    headers.emplace_back(std::move(name), std::move(text));
  }
  return headers;
}

HttpRequest make_request(std::string url, const HeaderList& headers, std::optional<std::chrono::milliseconds> timeout,
                         const std::optional<std::string>& proxy, std::string_view extra_roots_pem,
                         const std::atomic<bool>* cancel, const TransferBounds& bounds) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = headers;
  request.timeout = timeout;
  request.proxy = proxy;
  request.extra_roots_pem = extra_roots_pem;
  // Only the pointer is passed on, so the flag must outlive the request.
  request.cancel = cancel;
  request.max_body_bytes = bounds.max_body_bytes;
  request.stall_timeout = bounds.stall_timeout;
  return request;
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdateSource& source, const CheckOptions& options) {
  const auto& config = source.config;
  if (config.endpoints.empty()) return fail(std::string(kNoEndpoints));
  auto executable = platform::executable_path();
  if (!executable) return fail(executable.error());
  if (!executable.value().has_parent_path()) return fail("Failed to determine updater package extract path.");

  const std::string target = options.target ? *options.target : std::string(update_target());
  // `target` fills the URL placeholder and `key` selects the manifest entry. An explicit target
  // serves as both; otherwise they come from two different functions.
  const std::string key = options.target ? *options.target : platform_key();
  const auto headers = with_accept(options.headers, "application/json");
  const auto encoded_version = encode_version_for_url(source.current_version.to_string());

  // Holds the latest transport or manifest error. It becomes the result only when no endpoint
  // delivers a readable manifest and none answers 204.
  std::optional<std::string> last_error;
  std::optional<nlohmann::json> raw;
  std::optional<ReleaseInfo> release;
  for (const auto& endpoint : config.endpoints) {
    auto url = parse_absolute_url(substitute_placeholders(endpoint, encoded_version, target, update_arch()));
    // A template that does not give a valid URL ends the whole check, unlike a failed request,
    // which moves on to the next endpoint.
    if (!url) return fail(url.error());
    log::debug(kLogTarget, "checking for updates " + url.value());
    if (options.proxy) log::debug(kLogTarget, "using proxy " + *options.proxy);

    // Declared inside the loop so that nothing from an earlier endpoint is left in the body. The
    // handlers below refer to both variables.
    long status = 0;
    std::string body;
    const auto request = make_request(url.value(), headers, options.timeout, options.proxy, source.extra_roots_pem,
                                      source.cancel, source.manifest_bounds);
    HttpHandlers handlers;
    handlers.on_head = [&](const HttpHead& head) {
      status = head.status;
      // True only for the statuses whose body is parsed below; 204 has none.
      return status >= 200 && status <= 299 && status != 204;
    };
    handlers.on_piece = [&](std::span<const unsigned char> piece) { body.append(piece.begin(), piece.end()); };
    auto sent = http_get(request, handlers);
    if (!sent) {
      log::error(kLogTarget, "failed to check for updates: " + sent.error());
      last_error = sent.error();
      continue;
    }
    // This answer is final: later endpoints are not asked, and an error from an earlier one is
    // dropped.
    if (status == 204) {
      log::debug(kLogTarget, "update endpoint returned 204 No Content");
      return std::optional<PendingUpdate>();
    }
    // No error is recorded here. If every endpoint answers like this, the result is
    // kNoValidRelease; if one of them had failed to connect, its message is returned instead.
    if (status < 200 || status > 299) {
      log::error(kLogTarget, "update endpoint did not respond with a successful status code");
      continue;
    }
    // The `false` turns exceptions off, so bad input gives a discarded value. That ends the check
    // at once, while valid JSON that is not a proper manifest lets the next endpoint try.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return fail("error decoding response body: the body is not valid JSON");
    log::debug(kLogTarget, "update response: " + json.dump());
    auto read = read_release_manifest(json);
    if (!read) {
      log::error(kLogTarget, "failed to deserialize update response: " + read.error());
      last_error = read.error();
      continue;
    }
    log::debug(kLogTarget, "parsed release response " + json.dump());
    // Clears errors from earlier endpoints; otherwise the test after the loop would fail despite
    // this success.
    last_error.reset();
    // Moved only after the manifest has been read and logged. The release holds its own strings
    // and does not refer to the JSON.
    raw = std::move(json);
    release = std::move(read).value();
    break;
  }
  if (last_error) return fail(*last_error);
  if (!release) return fail(std::string(kNoValidRelease));

  // Compared before a download is chosen, so a manifest without this platform is an error only
  // when its version counts as an update.
  if (!is_update(source.current_version, release->version, options.allow_downgrades)) return std::optional<PendingUpdate>();
  auto download = choose_download(*release, key);
  if (!download) return fail(download.error());

  PendingUpdate update;
  update.current_version = source.current_version.to_string();
  update.version = release->version.to_string();
  update.date = release->pub_date;
  update.body = release->notes;
  // `raw` is set together with `release`, so the earlier test of `release` covers this access too.
  update.raw_manifest = std::move(*raw);
  update.download_url = download.value().url;
  update.signature = download.value().signature;
  update.target = target;
  update.product_name = source.product_name;
  // The caller's headers are kept, not the list extended with the JSON Accept value, which was
  // meant for the manifest request only.
  update.headers = options.headers;
  update.proxy = options.proxy;
  update.config = config;
  update.arguments = source.arguments;
  update.extra_roots_pem = source.extra_roots_pem;
  update.cancel = source.cancel;
  update.before_exit = source.before_exit;
  update.download_bounds = source.download_bounds;
  return std::optional<PendingUpdate>(std::move(update));
}

// The ordered JSON type keeps the keys in the order they are added here. `date` and `body` are
// always present and are null when the release has none.
Result<nlohmann::ordered_json> describe_update(const PendingUpdate& update, std::uint32_t rid) {
  nlohmann::ordered_json description;
  description["rid"] = rid;
  description["currentVersion"] = update.current_version;
  description["version"] = update.version;
  if (update.date) {
    auto date = format_rfc3339(*update.date);
    // A date that cannot be formatted fails the whole description and is not replaced by null.
    if (!date) return fail(date.error());
    description["date"] = date.value();
  } else {
    description["date"] = nullptr;
  }
  description["body"] = update.body ? nlohmann::ordered_json(*update.body) : nlohmann::ordered_json(nullptr);
  description["rawJson"] = update.raw_manifest;
  return description;
}

}  // namespace mavlin::update
