#pragma once
// The console channel: one pipe on which the preload writes everything the script prints to the
// console, standard output and standard error alike, so the host sees it in the order it was
// printed (two pipes cannot keep that order). Each piece is framed:
//
//   one byte   'o' (standard output) or 'e' (standard error)
//   4 bytes    the length N of the piece, little-endian
//   N bytes    the bytes printed
//
// A frame may be split anywhere across reads. A frame with any other first byte means the
// channel is not speaking this format: everything from there on is dropped, and the caller is
// told once.
//
// Threads: one decoder belongs to one run's pump thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace mavlin::host {

enum class ConsoleStream { Out, Err };

class ConsoleChannelDecoder {
 public:
  static constexpr std::size_t kHeaderSize = 5;

  // Calls on_piece(ConsoleStream, std::string_view) for the printed bytes, in order, as they
  // arrive (a long piece may be handed over in several parts), and on_malformed() once if the
  // channel breaks the format.
  template <typename OnPiece, typename OnMalformed>
  void feed(std::string_view bytes, OnPiece&& on_piece, OnMalformed&& on_malformed) {
    while (!bytes.empty() && !broken_) {
      if (remaining_ == 0) {
        const std::size_t wanted = kHeaderSize - header_.size();
        header_.append(bytes.substr(0, wanted));
        bytes.remove_prefix(std::min(wanted, bytes.size()));
        if (header_.size() < kHeaderSize) return;
        const char tag = header_[0];
        if (tag != 'o' && tag != 'e') {
          broken_ = true;
          on_malformed();
          return;
        }
        stream_ = tag == 'o' ? ConsoleStream::Out : ConsoleStream::Err;
        remaining_ = 0;
        for (int i = 4; i >= 1; --i) remaining_ = (remaining_ << 8) | static_cast<unsigned char>(header_[i]);
        header_.clear();
        continue;
      }
      const std::size_t take = std::min<std::size_t>(remaining_, bytes.size());
      on_piece(stream_, bytes.substr(0, take));
      bytes.remove_prefix(take);
      remaining_ -= take;
    }
  }

 private:
  std::string header_;
  std::uint64_t remaining_ = 0;  // bytes of the current piece still to come
  ConsoleStream stream_ = ConsoleStream::Out;
  bool broken_ = false;
};

}  // namespace mavlin::host
