/*
 * Checks three helpers for UTF-8 text: repair of ill-formed bytes, validation, and trimming of
 * white space at the end. A table of named cases goes through one parameterised test that holds
 * repair and validation against each other, while the trimming cases run in a plain loop.
 */
#include "common/utf8_text.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using mavlin::is_valid_utf8;
using mavlin::to_valid_utf8;
using mavlin::trim_end_white_space;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The two strings are equal exactly when the input is already well-formed. The test derives the
// expected validity from that, so a case needs no separate flag.
struct RepairCase {
  const char* name;
  std::string bytes;
  std::string repaired;
};

// Test names carry the case's name; gtest would print the case's bytes instead.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class Utf8RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8RepairTest, ReplacesEachMaximalIllFormedSubpart) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
}

// The lambda makes each case's name part of the test name, so names must be unique and free of
// spaces. In GoodAfterBad, E2 lacks its continuation byte and is replaced, 28 is "(" and stays,
// and A1 is a stray continuation that gets a second replacement.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8RepairTest,
    ::testing::Values(
        RepairCase{"Ascii", "plain\r\n", "plain\r\n"},
        RepairCase{"NulIsText", std::string("a\0b", 3), std::string("a\0b", 3)},
        RepairCase{"AllLengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        RepairCase{"Limits", "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80", "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"},
        RepairCase{"StrayByte", "a\xFF" "b", "a" + R + "b"},
        RepairCase{"StrayContinuations", "\x80\xBF", R + R},
        RepairCase{"TruncatedThreeByteIsOne", "\xE2\x82\n", R + "\n"},
        RepairCase{"TruncatedAtEnd", "ok\xF0\x9F\x98", "ok" + R},
        RepairCase{"LeadThenAscii", "\xC3" "A", R + "A"},
        RepairCase{"OverlongTwoByte", "\xC0\xAF", R + R},
        RepairCase{"OverlongThreeByte", "\xE0\x80\xAF", R + R + R},
        RepairCase{"Surrogate", "\xED\xA0\x80", R + R + R},
        RepairCase{"AboveMax", "\xF4\x90\x80\x80", R + R + R + R},
        RepairCase{"NeverALead", "\xF5\x80", R + R},
        RepairCase{"GoodAfterBad", "\xE2\x28\xA1", R + "(" + R}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

TEST(TrimEndWhiteSpace, DropsUnicodeWhiteSpaceAtTheEndOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming has to go by whole characters: the euro sign E2 82 AC starts with the same byte as
  // the line separator E2 80 A8, yet it stays when the space after it goes.
  for (const Case& c : {Case{"a\n", "a"},
                        Case{"a\r\n", "a"},
                        Case{"a \t\v\f\r\n", "a"},
                        Case{"  a  b  ", "  a  b"},
                        Case{" \n", ""},
                        Case{"", ""},
                        Case{"a\xC2\xA0", "a"},                  // no-break space
                        Case{"a\xE3\x80\x80\xE2\x80\xA8", "a"},  // ideographic space, line separator
                        Case{"\xC3\xA9\xE2\x80\x8B", "\xC3\xA9\xE2\x80\x8B"},  // zero-width space is not white space
                        Case{"x\xE2\x82\xAC ", "x\xE2\x82\xAC"}}) {
    EXPECT_EQ(trim_end_white_space(c.text), c.trimmed) << "text: " << c.text;
  }
}

}  // namespace
