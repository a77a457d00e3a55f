#pragma once
// Cuts a byte stream into lines. A line is everything up to and including a line feed (a
// carriage return before it stays part of it); what is left when the stream ends is a line of
// its own. A line is collected across as many pieces as it takes, up to `max_piece` bytes: a
// longer one goes on in pieces of at most that many (only the last holds the line feed), each
// cut where a UTF-8 sequence begins. Without that bound, a child that writes without line feeds
// would have the whole of its output held here.
//
// Threads: one splitter belongs to one stream of one run, and so to that run's pump thread.

#include <string>
#include <string_view>

namespace mavlin::host {

// Empties `text` for reuse, but gives its memory back when one huge line made it larger than
// `kept_capacity`, so that line does not pin it for the rest of the run.
inline void clear_for_reuse(std::string& text, std::size_t kept_capacity) {
  if (text.capacity() > kept_capacity)
    std::string().swap(text);
  else
    text.clear();
}

class LineSplitter {
 public:
  static constexpr std::size_t kMaxPiece = 1 << 20;

  explicit LineSplitter(std::size_t max_piece = kMaxPiece) : max_piece_(max_piece < 4 ? 4 : max_piece) {}

  // Takes the next piece of the stream and calls on_line(std::string_view) for every line it
  // completes, in order. The view is valid only during the call.
  template <typename OnLine>
  void feed(std::string_view piece, OnLine&& on_line) {
    while (!piece.empty()) {
      const std::size_t line_feed = piece.find('\n');
      if (line_feed == std::string_view::npos) {
        pending_.append(piece);
        send_overlong(on_line);
        return;
      }
      const std::string_view end_of_line = piece.substr(0, line_feed + 1);
      piece.remove_prefix(line_feed + 1);
      if (pending_.empty()) {
        on_line(end_of_line);  // the whole line came in this piece: no copy
      } else {
        pending_.append(end_of_line);
        on_line(std::string_view(pending_));
        clear();
      }
    }
  }

  // The stream has ended: the unfinished last line, if any, is a line.
  template <typename OnLine>
  void finish(OnLine&& on_line) {
    if (pending_.empty()) return;
    on_line(std::string_view(pending_));
    clear();
  }

  // The stream broke off: the unfinished line is dropped.
  void discard() { clear(); }

 private:
  void clear() { clear_for_reuse(pending_, kKeptCapacity); }

  // Sends the front of an unfinished line while it holds `max_piece_` bytes or more. A cut
  // before a continuation byte moves back to where its sequence begins (at most 3 bytes: a
  // longer run of them is no sequence anyway).
  template <typename OnLine>
  void send_overlong(OnLine& on_line) {
    std::size_t sent = 0;
    while (pending_.size() - sent >= max_piece_) {
      std::size_t cut = max_piece_;
      for (int back = 0; back < 3 && is_continuation(pending_[sent + cut]); ++back) --cut;
      on_line(std::string_view(pending_).substr(sent, cut));
      sent += cut;
    }
    if (sent > 0) pending_.erase(0, sent);
  }

  static bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

  static constexpr std::size_t kKeptCapacity = 1 << 16;
  const std::size_t max_piece_;
  std::string pending_;
};

}  // namespace mavlin::host
