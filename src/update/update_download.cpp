/*
 * Reads the page's download options, then runs one GET whose handlers keep the response head,
 * report progress and gather the body in memory. The head handler sets the length that the piece
 * handler announces, so it has to run first. Both handlers write to locals of download_update,
 * which are read as soon as http_get returns. Only a body whose signature verifies reaches the
 * caller.
 */
#include "update/update_download.h"

#include <algorithm>
#include <limits>

#include "shell/command_args.h"
#include "update/http_client.h"
#include "update/minisign.h"

namespace mavlin::update {

Result<DownloadOptions> read_download_options(const nlohmann::json& args, std::string_view command) {
  DownloadOptions options;
  // A missing or null list leaves the option empty, so the update's stored headers are used; an
  // empty list given here replaces them with none.
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    auto headers = read_header_list(*it);
    if (!headers) return fail(shell::invalid_args_message(command, "headers", headers.error()));
    options.headers = std::move(headers).value();
  }
  if (auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    // Negative and fractional numbers are refused: -1 and 1500.5 both fail this test.
    if (!it->is_number_unsigned())
      return fail(shell::invalid_args_message(command, "timeout", "expected a number of milliseconds"));
    options.timeout = std::chrono::milliseconds(it->get<std::uint64_t>());
  }
  return options;
}

void append_within(std::vector<unsigned char>& buffer, std::span<const unsigned char> piece, std::size_t limit) {
  const std::size_t needed = buffer.size() + piece.size();
  if (needed > buffer.capacity()) {
    // Moving to a larger buffer holds the old bytes twice for a moment; past half the limit
    // that would be more than the limit, so the step beyond half goes to the limit at once.
    std::size_t grown = std::max(needed, buffer.capacity() * 2);
    // With a limit of 100, capacity 20 and 25 bytes needed, the buffer grows to 40; with capacity
    // 30 and 40 needed, doubling gives 60, which is past 50, so it goes to 100.
    if (grown > limit / 2) grown = std::max(limit, needed);
    buffer.reserve(grown);
  }
  buffer.insert(buffer.end(), piece.begin(), piece.end());
}

Result<std::vector<unsigned char>> download_update(const PendingUpdate& update, const DownloadOptions& options,
                                                   const ProgressSink& progress) {
  const auto headers = with_accept(options.headers ? *options.headers : update.headers, "application/octet-stream");
  const auto request = make_request(update.download_url, headers, options.timeout, update.proxy, update.extra_roots_pem,
                                    update.cancel, update.download_bounds);
  // Where size_t is 32 bits wide, a plain cast would wrap a bound of 4 GiB to 0; the clamp keeps
  // it at the largest size instead.
  const auto limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(update.download_bounds.max_body_bytes, std::numeric_limits<std::size_t>::max()));

  std::optional<HttpHead> head;
  std::optional<std::uint64_t> content_length;
  bool started = false;
  std::vector<unsigned char> buffer;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead& h) {
    head = h;
    content_length = parse_content_length(h.content_length);
    return h.status >= 200 && h.status <= 299;
  };
  handlers.on_piece = [&](std::span<const unsigned char> piece) {
    // Started waits for the first piece, so an empty body produces Finished alone.
    if (!started) {
      started = true;
      progress({{"event", "Started"},
                {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nlohmann::json(nullptr)}}}});
    }
    progress({{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
    append_within(buffer, piece, limit);
  };
  auto sent = http_get(request, handlers);
  // Tested before `sent`, so that a refused answer is reported by its status whatever http_get
  // itself returned.
  if (head && (head->status < 200 || head->status > 299))
    return fail("`Download request failed with status: " + std::to_string(head->status) + " " + head->reason + "`");
  if (!sent) return fail(sent.error());

  progress({{"event", "Finished"}});
  if (auto verified = verify_update_signature(buffer, update.signature, update.config.pubkey); !verified)
    return fail(verified.error());
  return buffer;
}

}  // namespace mavlin::update
