// The console channel's decoder: frames in any split, kinds it does not know skipped by their
// length, and bytes that are not frames shown as standard output until the next frame.

#include "host/console_channel.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using mavlin::host::ConsoleChannelDecoder;
using mavlin::host::ConsoleStream;

// What came out: pieces of one stream that follow each other are joined, since the decoder may
// hand a piece over in parts; and how many times the frames were lost.
struct Decoded {
  std::vector<std::pair<char, std::string>> pieces;  // 'o' or 'e', and the bytes
  int lost = 0;
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << "{lost " << d.lost << ";";
  for (const auto& [stream, bytes] : d.pieces) *os << " " << stream << ":" << ::testing::PrintToString(bytes);
  *os << "}";
}

Decoded decode(const std::vector<std::string_view>& reads) {
  Decoded decoded;
  ConsoleChannelDecoder decoder;
  auto on_piece = [&](ConsoleStream stream, std::string_view bytes) {
    EXPECT_FALSE(bytes.empty()) << "an empty piece";
    const char name = stream == ConsoleStream::Out ? 'o' : 'e';
    if (!decoded.pieces.empty() && decoded.pieces.back().first == name)
      decoded.pieces.back().second.append(bytes);
    else
      decoded.pieces.emplace_back(name, std::string(bytes));
  };
  auto on_lost = [&] { ++decoded.lost; };
  for (auto read : reads) decoder.feed(read, on_piece, on_lost);
  decoder.finish(on_piece, on_lost);
  return decoded;
}

std::string frame(char kind, std::string_view bytes) {
  std::string framed{'\xFF', kind};
  const auto length = static_cast<std::uint32_t>(bytes.size());
  for (int shift = 0; shift < 32; shift += 8) framed.push_back(static_cast<char>((length >> shift) & 0xFF));
  framed.append(bytes);
  return framed;
}

// A header that claims `length` bytes, with no bytes after it.
std::string header(char kind, std::uint32_t length) {
  std::string framed = frame(kind, "");
  for (int i = 0; i < 4; ++i) framed[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return framed;
}

std::string inserted(std::string into, std::size_t at, std::string_view what) {
  into.insert(at, what);
  return into;
}

struct DecoderCase {
  const char* name;
  std::string channel;
  Decoded expected;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

const std::string kBinary("\x00\xFF\x6F\x01\x00\x00\x00\xFE\xFF", 9);  // a mark and a header inside a piece

const std::vector<DecoderCase> kCases = {
    {"FramesOfBothStreams", frame('o', "out\n") + frame('e', "err\n") + frame('o', "more"),
     {{{'o', "out\n"}, {'e', "err\n"}, {'o', "more"}}, 0}},
    {"EmptyFramesAndNothingAtAll", frame('o', "") + frame('e', "") + frame('e', "x"), {{{'e', "x"}}, 0}},
    {"BinaryPiecesPassWhole", frame('o', kBinary) + frame('e', "after"), {{{'o', kBinary}, {'e', "after"}}, 0}},
    {"UnknownKindsAreSkippedByTheirLength",
     frame('v', "{\"a\":1}") + frame('o', "a") + frame('t', frame('e', "inside")) + frame('~', "") + frame('e', "b"),
     {{{'o', "a"}, {'e', "b"}}, 0}},
    {"GarbageFirstIsOutputThenFrames", "x\n" + frame('e', "err\n"), {{{'o', "x\n"}, {'e', "err\n"}}, 1}},
    {"GarbageBetweenFrames", frame('e', "1\n") + "echo from a child\n" + frame('e', "2\n"),
     {{{'e', "1\n"}, {'o', "echo from a child\n"}, {'e', "2\n"}}, 1}},
    {"EachStretchOfGarbageIsALoss", frame('o', "a") + "x" + frame('e', "b") + "y" + frame('o', "c"),
     {{{'o', "ax"}, {'e', "b"}, {'o', "yc"}}, 2}},
    {"GarbageAtTheEnd", frame('o', "a") + "tail without a mark", {{{'o', "atail without a mark"}}, 1}},
    // A mark that begins no good header is output like the bytes around it, and the search goes
    // on right after it: the next mark may begin the header.
    {"MarkThenMarkThenFrame", "g\xFF" + frame('e', "e"), {{{'o', "g\xFF"}, {'e', "e"}}, 1}},
    {"MarkWithANonPrintableKind", std::string("\xFF\x01\x02\x00\x00\x00", 6) + frame('e', "e"),
     {{{'o', std::string("\xFF\x01\x02\x00\x00\x00", 6)}, {'e', "e"}}, 1}},
    {"MarkWithASpaceForKind", header(' ', 1) + "z" + frame('o', "o"),
     {{{'o', header(' ', 1) + "zo"}}, 1}},
    {"LengthBeyondTheLimit", header('o', ConsoleChannelDecoder::kMaxFrameLength + 1) + frame('e', "e"),
     {{{'o', header('o', ConsoleChannelDecoder::kMaxFrameLength + 1)}, {'e', "e"}}, 1}},
    {"AHeaderCutOffByTheEndIsShown", frame('o', "a") + "\xFF" "o\x05", {{{'o', "a\xFF" "o\x05"}}, 1}},
    {"AHeaderCutOffAfterGarbageIsOneLoss", "x\xFF" "e", {{{'o', "x\xFF" "e"}}, 1}},
    // Bytes that land inside a frame become part of it; the frame then ends early, and what is
    // left of it is shown (as standard output) up to the next frame's mark.
    {"GarbageInsideAFrame", inserted(frame('e', "1234"), 8, "xy") + frame('e', "5"),
     {{{'e', "12xy"}, {'o', "34"}, {'e', "5"}}, 1}},
    {"APieceCutShortByTheEnd", frame('o', "whole").substr(0, 8), {{{'o', "wh"}}, 0}},
};

class ConsoleChannelDecoderTest : public ::testing::TestWithParam<DecoderCase> {};

// Every case decodes alike however the channel is cut into reads: whole, a byte at a time, and
// in two at every place.
TEST_P(ConsoleChannelDecoderTest, DecodesAlikeInAnySplit) {
  const DecoderCase& c = GetParam();
  const std::string_view channel = c.channel;
  EXPECT_EQ(decode({channel}), c.expected) << "in one read";
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < channel.size(); ++i) bytes.push_back(channel.substr(i, 1));
  EXPECT_EQ(decode(bytes), c.expected) << "a byte at a time";
  for (std::size_t cut = 1; cut < channel.size(); ++cut)
    ASSERT_EQ(decode({channel.substr(0, cut), channel.substr(cut)}), c.expected) << "cut at " << cut;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleChannelDecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; });

// A frame of the longest length is a frame: one of a kind this reader does not know is skipped
// whole, marks and headers in it included, and the next frame is read.
TEST(ConsoleChannelDecoder, SkipsTheLongestFrameOfAnUnknownKindWhole) {
  std::string skipped(ConsoleChannelDecoder::kMaxFrameLength, '\xFF');
  for (std::size_t i = 0; i + 16 < skipped.size(); i += 4096) skipped.replace(i, 10, frame('o', "fake"));
  const std::string channel = header('x', ConsoleChannelDecoder::kMaxFrameLength) + skipped + frame('o', "next");
  const Decoded expected{{{'o', "next"}}, 0};
  EXPECT_EQ(decode({channel}), expected);
  std::vector<std::string_view> reads;
  for (std::size_t at = 0; at < channel.size(); at += 8192) reads.push_back(std::string_view(channel).substr(at, 8192));
  EXPECT_EQ(decode(reads), expected);
}

}  // namespace
