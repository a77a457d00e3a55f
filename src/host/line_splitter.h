#pragma once
// Cuts a byte stream into lines. A line is everything up to and including a line feed (a
// carriage return before it stays part of it); what is left when the stream ends is a line of
// its own. Lines have no length limit: a line is collected across as many pieces as it takes.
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
  // Takes the next piece of the stream and calls on_line(std::string_view) for every line it
  // completes, in order. The view is valid only during the call.
  template <typename OnLine>
  void feed(std::string_view piece, OnLine&& on_line) {
    while (!piece.empty()) {
      const std::size_t line_feed = piece.find('\n');
      if (line_feed == std::string_view::npos) {
        pending_.append(piece);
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

  static constexpr std::size_t kKeptCapacity = 1 << 16;
  std::string pending_;
};

}  // namespace mavlin::host
