#include "host/line_splitter.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;  // as reads return them
  std::vector<std::string> lines;   // with the stream ended after the pieces
};

// Test names carry the case's name; gtest would print the case's bytes instead.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterTest, CutsAfterEachLineFeedWhereverThePiecesEnd) {
  mavlin::host::LineSplitter splitter;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  for (const auto& piece : GetParam().pieces) splitter.feed(piece, collect);
  splitter.finish(collect);
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, LineSplitterTest,
    ::testing::Values(SplitCase{"Nothing", {}, {}},
                      SplitCase{"EmptyPieces", {"", ""}, {}},
                      SplitCase{"TwoInOnePiece", {"a\nb\n"}, {"a\n", "b\n"}},
                      SplitCase{"LastWithoutLineFeed", {"a\nlast"}, {"a\n", "last"}},
                      SplitCase{"CarriageReturnStays", {"a\r\n\r\n"}, {"a\r\n", "\r\n"}},
                      SplitCase{"LoneCarriageReturnIsNoEnd", {"a\rb\n"}, {"a\rb\n"}},
                      SplitCase{"EmptyLines", {"\n\n"}, {"\n", "\n"}},
                      SplitCase{"LineAcrossPieces", {"ab", "c", "d\ne"}, {"abcd\n", "e"}},
                      SplitCase{"CarriageReturnAndFeedSplit", {"a\r", "\nb"}, {"a\r\n", "b"}},
                      SplitCase{"LineFeedOpensPiece", {"a", "\nb\n"}, {"a\n", "b\n"}},
                      SplitCase{"LongLine", {std::string(10000, 'x'), std::string(10000, 'y') + "\n"},
                                {std::string(10000, 'x') + std::string(10000, 'y') + "\n"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// A child that writes without line feeds: its output goes on in bounded pieces, whole UTF-8
// sequences each, that join up to what it wrote.
TEST(LineSplitter, OverlongLineGoesOnInPiecesCutWhereUtf8SequencesBegin) {
  mavlin::host::LineSplitter splitter(8);
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };

  splitter.feed("aaaaaa\xC3\xA9", collect);    // 8 bytes, "é" last: sent whole
  splitter.feed("bbbbbbb\xC3\xA9", collect);   // 9 bytes: "é" would be cut, so it waits
  splitter.feed("\xE2\x82\xAC!\n", collect);  // "€!" and the line feed end the line
  EXPECT_EQ(lines, (std::vector<std::string>{"aaaaaa\xC3\xA9", "bbbbbbb", "\xC3\xA9\xE2\x82\xAC!\n"}));

  lines.clear();
  std::string written;
  for (int i = 0; i < 1000; ++i) {
    const std::string piece = "x\xE2\x82\xAC" + std::to_string(i);
    written += piece;
    splitter.feed(piece, collect);
    for (const auto& line : lines) ASSERT_LE(line.size(), 8u);
  }
  splitter.finish(collect);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_NE(static_cast<unsigned char>(line.front()) & 0xC0, 0x80) << "a piece begins inside a sequence";
    joined += line;
  }
  EXPECT_EQ(joined, written);
}

TEST(LineSplitter, BrokenStreamDropsItsUnfinishedLine) {
  mavlin::host::LineSplitter splitter;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  splitter.feed("done\npart", collect);
  splitter.discard();
  splitter.finish(collect);
  EXPECT_EQ(lines, std::vector<std::string>{"done\n"});
}

}  // namespace
