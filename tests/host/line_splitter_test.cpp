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
