#include "host/language_server_framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "common/ascii_text.h"

namespace mavlin::host {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// A header line's name and value lose the spaces and tabs around them; the lines are split at
// CRLF, so what else a line holds is its own.
constexpr std::string_view kHeaderBlanks = " \t";

}  // namespace

std::string frame_lsp_message(std::string_view json) {
  std::string framed = "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n";
  framed.append(json);
  return framed;
}

Result<std::size_t> LspFrameReader::parse_header(std::string_view block) const {
  std::optional<std::size_t> length;
  while (!block.empty()) {
    const auto line_end = block.find("\r\n");
    const std::string_view line = block.substr(0, line_end);
    block = line_end == std::string_view::npos ? std::string_view() : block.substr(line_end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return fail("bad language server framing: header line without a name and a colon: \"" + std::string(line) +
                  "\"");
    if (!equals_ignoring_ascii_case(trim(line.substr(0, colon), kHeaderBlanks), "Content-Length")) continue;  // Content-Type and others
    if (length) return fail("bad language server framing: Content-Length given twice");
    const std::string_view value = trim(line.substr(colon + 1), kHeaderBlanks);
    std::size_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
      return fail("bad language server framing: Content-Length is not a number: \"" + std::string(value) + "\"");
    if (parsed > kMaxLspBodyBytes)
      return fail("bad language server framing: a message of " + std::to_string(parsed) + " bytes is over the limit of " +
                  std::to_string(kMaxLspBodyBytes));
    length = parsed;
  }
  if (!length) return fail("bad language server framing: a header without Content-Length");
  return *length;
}

Result<void> LspFrameReader::feed(std::string_view bytes, const OnMessage& on_message) {
  if (!error_.empty()) return fail(error_);
  auto failed = [&](std::string message) -> Result<void> {
    error_ = std::move(message);
    buffer_.clear();
    return fail(error_);
  };

  while (!bytes.empty()) {
    if (body_size_ == kNoBody) {
      // Looking for the end of the header block; it may straddle this feed and the last one, so
      // the search starts a little before the new bytes.
      const std::size_t searched_from = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
      const std::size_t room = kMaxLspHeaderBytes - buffer_.size();
      const std::size_t taken_now = std::min(bytes.size(), room);
      buffer_.append(bytes.substr(0, taken_now));
      const auto end = buffer_.find(kHeaderEnd, searched_from);
      if (end == std::string::npos) {
        if (buffer_.size() >= kMaxLspHeaderBytes)
          return failed("bad language server framing: a header block longer than " +
                        std::to_string(kMaxLspHeaderBytes) + " bytes");
        return {};  // every byte of this feed is in the buffer
      }
      auto size = parse_header(std::string_view(buffer_).substr(0, end));
      if (!size) return failed(size.error());
      // Bytes past the header block that were appended go back to the stream.
      const std::size_t past_header = buffer_.size() - (end + kHeaderEnd.size());
      bytes = bytes.substr(taken_now - past_header);
      buffer_.clear();
      body_size_ = size.value();
      buffer_.reserve(body_size_);
      if (body_size_ == 0) {
        body_size_ = kNoBody;
        on_message(std::string());
        continue;
      }
    }
    const std::size_t wanted = body_size_ - buffer_.size();
    const std::size_t taken = std::min(wanted, bytes.size());
    buffer_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (buffer_.size() == body_size_) {
      std::string message;
      message.swap(buffer_);
      body_size_ = kNoBody;
      on_message(std::move(message));
    }
  }
  return {};
}

}  // namespace mavlin::host
