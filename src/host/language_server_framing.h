#pragma once
// The base protocol of the language server: each JSON-RPC message travels as a header block
// ("Content-Length: N", optionally "Content-Type: ...", each line ended by CR LF, then an empty
// line) followed by exactly N bytes of JSON. frame_lsp_message() wraps one message for the
// server; LspFrameReader cuts the server's byte stream back into whole messages, however the
// stream was split across reads.
//
// Threads: frame_lsp_message() from any thread. A LspFrameReader belongs to the one thread that
// reads the server's output.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mavlin::host {

// The longest header block accepted, empty line included.
inline constexpr std::size_t kMaxLspHeaderBytes = 8 * 1024;
// The largest message body accepted. A full completion list of a big module is a few MiB.
inline constexpr std::size_t kMaxLspBodyBytes = 64 * 1024 * 1024;

// "Content-Length: {size}\r\n\r\n" followed by `json`.
std::string frame_lsp_message(std::string_view json);

class LspFrameReader {
 public:
  using OnMessage = std::function<void(std::string message)>;

  // Takes the next bytes of the stream and calls `on_message` with the body of every message
  // completed by them, in order. Fails on bad framing: a header line that is not "Name: value",
  // a missing, repeated, non-numeric or oversized Content-Length, or a header block longer than
  // kMaxLspHeaderBytes. After a failure the stream cannot be resynchronised: every later feed
  // fails with the same error.
  Result<void> feed(std::string_view bytes, const OnMessage& on_message);

  // True while part of a message has been read and the rest has not.
  bool in_message() const { return !buffer_.empty() || body_size_ != kNoBody; }

 private:
  static constexpr std::size_t kNoBody = static_cast<std::size_t>(-1);

  // Reads the header block in buffer_[0, end) (end excludes the empty line).
  Result<std::size_t> parse_header(std::string_view block) const;

  std::string buffer_;           // header bytes so far, or body bytes so far
  std::size_t body_size_ = kNoBody;  // the body's size once its header has been read
  std::string error_;            // set once framing failed
};

}  // namespace mavlin::host
