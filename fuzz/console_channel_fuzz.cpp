// The console channel's decoder: any bytes as what a run's channel carries (a script can write
// into it). Its promises: it never shows more bytes than it was given, and what it shows, and
// on which stream, does not depend on how the bytes were cut into reads. The first input byte
// chooses the cuts; the rest is the channel.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/console_channel.h"

namespace {

using mavlin::host::ConsoleChannelDecoder;
using mavlin::host::ConsoleStream;

// What the decoder showed: the bytes with their stream, pieces of one stream joined.
struct Shown {
  std::vector<std::pair<ConsoleStream, std::string>> runs;
  std::size_t bytes = 0;
  std::size_t malformed = 0;

  void add(ConsoleStream stream, std::string_view piece) {
    bytes += piece.size();
    if (piece.empty()) return;
    if (runs.empty() || runs.back().first != stream) runs.emplace_back(stream, std::string());
    runs.back().second.append(piece);
  }
  bool operator==(const Shown& other) const { return runs == other.runs && malformed == other.malformed; }
};

Shown decode(std::string_view channel, std::size_t cut_every) {
  ConsoleChannelDecoder decoder;
  Shown shown;
  const auto on_piece = [&](ConsoleStream stream, std::string_view piece) { shown.add(stream, piece); };
  const auto on_malformed = [&] { ++shown.malformed; };
  while (!channel.empty()) {
    const std::size_t take = cut_every < channel.size() ? cut_every : channel.size();
    decoder.feed(channel.substr(0, take), on_piece, on_malformed);
    channel.remove_prefix(take);
  }
  decoder.finish(on_piece, on_malformed);
  return shown;
}

[[noreturn]] void fault(const char* what, std::size_t size) {
  std::fprintf(stderr, "console channel fault: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut_every = data[0] % 16 + 1;
  const std::string_view channel(reinterpret_cast<const char*>(data + 1), size - 1);

  const Shown whole = decode(channel, channel.size() + 1);
  if (whole.bytes > channel.size()) fault("showed more bytes than it was given", size);
  if (!(decode(channel, cut_every) == whole)) fault("what is shown depends on how the reads were cut", size);
  if (!(decode(channel, 1) == whole)) fault("a byte at a time shows something else", size);
  return 0;
}
