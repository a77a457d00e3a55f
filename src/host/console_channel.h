#pragma once
// The console channel: one pipe on which the preload writes everything the script prints to the
// console, standard output and standard error alike, so the host sees it in the order it was
// printed (two pipes cannot keep that order). Each piece is a frame: a mark, a kind, a length
// of at most kMaxFrameLength (the layout: docs/architecture.md, "Wire protocol").
//
// A frame may be split anywhere across reads. Frames of a kind this reader does not know are
// skipped by their length, so writers can add kinds without breaking it.
//
// The script can write into the channel itself (through /proc, say), and what it writes there
// need not be frames. Where a frame should begin and none does (no mark, a kind that is not
// printable ASCII, a length beyond the limit), the decoder has lost the frames: it hands the
// bytes from there up to the next mark over as standard output, so nothing is lost, and reads
// a frame again from that mark. A mark that does not begin a good header is shown with the
// bytes around it in the same way. Bytes written into the middle of a frame are taken as part
// of it, and the frame's end lands somewhere in the next one; the same recovery then applies.
//
// Threads: one decoder belongs to one run's pump thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mavlin::host {

enum class ConsoleStream { Out, Err };

class ConsoleChannelDecoder {
 public:
  static constexpr std::size_t kHeaderSize = 6;
  static constexpr unsigned char kFrameMark = 0xFF;
  static constexpr char kOutKind = 'o';
  static constexpr char kErrKind = 'e';
  // The longest piece a frame may carry; a longer one is split into several frames.
  static constexpr std::uint32_t kMaxFrameLength = 16u * 1024 * 1024;

  // Calls on_piece(ConsoleStream, std::string_view) for the printed bytes, in order, as they
  // arrive (a long piece may be handed over in several parts), and on_malformed() each time the
  // frames are lost (then what follows, up to the next mark, comes as standard output).
  template <typename OnPiece, typename OnMalformed>
  void feed(std::string_view bytes, OnPiece&& on_piece, OnMalformed&& on_malformed) {
    while (!bytes.empty()) {
      switch (state_) {
        case State::Payload: {
          const std::size_t take = remaining_ < bytes.size() ? remaining_ : bytes.size();
          if (!skipping_) on_piece(stream_, bytes.substr(0, take));
          bytes.remove_prefix(take);
          remaining_ -= static_cast<std::uint32_t>(take);
          if (remaining_ == 0) state_ = State::Boundary;
          break;
        }
        case State::Boundary:
          if (static_cast<unsigned char>(bytes.front()) != kFrameMark) {
            on_malformed();
            state_ = State::Lost;
            break;
          }
          header_from_boundary_ = true;
          state_ = State::Header;
          break;
        case State::Lost: {
          const std::size_t mark = bytes.find(static_cast<char>(kFrameMark));
          const std::size_t shown = mark == std::string_view::npos ? bytes.size() : mark;
          if (shown > 0) on_piece(ConsoleStream::Out, bytes.substr(0, shown));
          bytes.remove_prefix(shown);
          if (!bytes.empty()) {
            header_from_boundary_ = false;
            state_ = State::Header;
          }
          break;
        }
        case State::Header: {
          const std::size_t wanted = kHeaderSize - header_size_;
          const std::size_t take = wanted < bytes.size() ? wanted : bytes.size();
          bytes.copy(header_ + header_size_, take);
          header_size_ += take;
          bytes.remove_prefix(take);
          if (header_size_ == kHeaderSize) take_header(on_piece, on_malformed);
          break;
        }
      }
    }
  }

  // The channel has ended: a header it broke off in the middle of is shown as standard output
  // (a piece cut short has been handed over as far as it came).
  template <typename OnPiece, typename OnMalformed>
  void finish(OnPiece&& on_piece, OnMalformed&& on_malformed) {
    if (state_ != State::Header) return;
    if (header_from_boundary_) on_malformed();
    const std::string_view shown(header_, header_size_);
    header_size_ = 0;
    state_ = State::Lost;
    on_piece(ConsoleStream::Out, shown);
  }

 private:
  enum class State {
    Boundary,  // a frame begins with the next byte
    Header,    // within a frame's header (header_ holds what came of it)
    Payload,   // within a frame's piece (remaining_ bytes to come)
    Lost,      // the frames are lost: bytes are output until the next mark
  };

  template <typename OnPiece, typename OnMalformed>
  void take_header(OnPiece& on_piece, OnMalformed& on_malformed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(header_[i])); };
    const std::uint32_t length = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
    const char kind = header_[1];
    header_size_ = 0;
    if (kind >= 0x21 && kind <= 0x7E && length <= kMaxFrameLength) {
      skipping_ = kind != kOutKind && kind != kErrKind;
      stream_ = kind == kErrKind ? ConsoleStream::Err : ConsoleStream::Out;
      remaining_ = length;
      state_ = length > 0 ? State::Payload : State::Boundary;
      return;
    }
    // Not a frame after all: its mark is output, and the rest of what looked like its header
    // is read again, as bytes of a lost stretch (it may hold the next mark).
    if (header_from_boundary_) on_malformed();
    state_ = State::Lost;
    char rest[kHeaderSize - 1];
    std::char_traits<char>::copy(rest, header_ + 1, kHeaderSize - 1);
    on_piece(ConsoleStream::Out, std::string_view(header_, 1));
    feed(std::string_view(rest, kHeaderSize - 1), on_piece, on_malformed);
  }

  State state_ = State::Boundary;
  char header_[kHeaderSize] = {};
  std::size_t header_size_ = 0;
  bool header_from_boundary_ = false;  // the header in header_ began where a frame was due
  std::uint32_t remaining_ = 0;        // bytes of the current piece still to come
  bool skipping_ = false;              // the current piece is of a kind this reader does not know
  ConsoleStream stream_ = ConsoleStream::Out;
};

}  // namespace mavlin::host
