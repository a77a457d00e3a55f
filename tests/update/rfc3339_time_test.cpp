/*
 * Runs parse_rfc3339 and format_rfc3339 over tables of dates. Accepted texts go through both
 * functions, so one table pins the parsed seconds, nanoseconds and offset as well as the text
 * written back. Rejected texts are matched against their full error message, and timestamps that
 * cannot be written must come back as kFailedToFormatDate. The tests share no state, so a new case
 * needs just a row in the matching table.
 */
#include "update/rfc3339_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mavlin::update {
namespace {

TEST(Rfc3339Time, ReadsTheInstantAndKeepsTheOffset) {
  struct Case {
    const char* text;
    Timestamp expected;
    const char* written;  // nullptr: the same text
  };
  // The seconds are counted from 1970 in UTC, so the offset is subtracted: 10:00 at +02:00 is
  // 1714557600 - 7200. A leap second keeps the second before it and carries 1'000'000'000 in
  // nanoseconds, so 23:59:60.25 becomes 23:59:59 plus 1'250'000'000. Digits past the ninth are
  // cut, not rounded, and a fraction is written with three, six or nine digits.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", {0, 0, 0}, nullptr},
      {"2024-05-01T10:00:00Z", {1714557600, 0, 0}, nullptr},
      {"2024-05-01T10:00:00+02:00", {1714557600 - 7200, 0, 120}, nullptr},
      {"2024-05-01T10:00:00-09:30", {1714557600 + 34200, 0, -570}, nullptr},
      {"2024-05-01T10:00:00+00:00", {1714557600, 0, 0}, "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00-00:00", {1714557600, 0, 0}, "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", {1714557600, 0, 0}, "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.5Z", {1714557600, 500'000'000, 0}, "2024-05-01T10:00:00.500Z"},
      {"2024-05-01T10:00:00.000Z", {1714557600, 0, 0}, "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.123456Z", {1714557600, 123'456'000, 0}, nullptr},
      {"2024-05-01T10:00:00.000000001+05:45", {1714557600 - 20700, 1, 345}, nullptr},
      {"2024-05-01T10:00:00.1234567899Z", {1714557600, 123'456'789, 0}, "2024-05-01T10:00:00.123456789Z"},
      {"2024-02-29T23:59:59Z", {1709251199, 0, 0}, nullptr},
      {"1969-12-31T23:59:59Z", {-1, 0, 0}, nullptr},
      {"0000-01-01T00:00:00Z", {-62167219200, 0, 0}, nullptr},
      {"0000-01-01T00:00:00+01:00", {-62167219200 - 3600, 0, 60}, nullptr},
      {"9999-12-31T23:59:59-23:59", {253402300799 + 86340, 0, -1439}, nullptr},
      {"2016-12-31T23:59:60Z", {1483228799, 1'000'000'000, 0}, nullptr},
      {"2017-01-01T00:59:60.25+01:00", {1483228799, 1'250'000'000, 60}, "2017-01-01T00:59:60.250+01:00"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    // ASSERT leaves the test on failure, so value() below is reached only with a successful
    // result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().seconds, c.expected.seconds) << c.text;
    EXPECT_EQ(parsed.value().nanoseconds, c.expected.nanoseconds) << c.text;
    EXPECT_EQ(parsed.value().utc_offset_minutes, c.expected.utc_offset_minutes) << c.text;
    const auto written = format_rfc3339(parsed.value());
    ASSERT_TRUE(written.ok()) << c.text << ": " << written.error();
    EXPECT_EQ(written.value(), c.written ? c.written : c.text);
  }
}

TEST(Rfc3339Time, RejectsOtherFormsSayingWhy) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // Offsets count bytes from 0 and point at the first byte that does not fit; a space is shown as
  // 0x20. The last row is refused because 23:59:60 at +01:00 is 22:59:60 in UTC.
  const Case cases[] = {
      {"2026-01-01", "it ends early, at offset 10"},
      {"", "it ends early, at offset 0"},
      {"2024-05-01T10:00:00", "it ends early, at offset 19"},
      {"2024-05-01T10:00Z", "unexpected `Z` at offset 16"},
      {"2024-05-01 10:00:00Z", "unexpected byte 0x20 at offset 10"},
      {"2024-05-01T10:00:00.Z", "unexpected `Z` at offset 20"},
      {"2024-05-01T10:00:00+0200", "unexpected `0` at offset 22"},
      {"2024-05-01T10:00:00+02", "it ends early, at offset 22"},
      {"2024-05-01T10:00:00Z ", "unexpected byte 0x20 at offset 20 after the offset"},
      {"2024-05-01T10:00:00ZZ", "unexpected `Z` at offset 20 after the offset"},
      {"24-05-01T10:00:00Z", "unexpected `-` at offset 2"},
      {"+2024-05-01T10:00:00Z", "unexpected `+` at offset 0"},
      {"2024-5-01T10:00:00Z", "unexpected `-` at offset 6"},
      {"2024-05-01T10:00:00UTC", "unexpected `U` at offset 19"},
      {"Wed, 01 May 2024 10:00:00 GMT", "unexpected `W` at offset 0"},
      {"2024-13-01T10:00:00Z", "the month is out of range"},
      {"2024-00-01T10:00:00Z", "the month is out of range"},
      {"2023-02-29T10:00:00Z", "the day is out of range"},
      {"2024-04-31T10:00:00Z", "the day is out of range"},
      {"2024-05-00T10:00:00Z", "the day is out of range"},
      {"2024-05-01T24:00:00Z", "the hour is out of range"},
      {"2024-05-01T10:60:00Z", "the minute is out of range"},
      {"2024-05-01T10:00:61Z", "the second is out of range"},
      {"2024-05-01T10:00:00+24:00", "the offset is out of range"},
      {"2024-05-01T10:00:00+02:60", "the offset is out of range"},
      {"2016-12-31T12:59:60Z", "a leap second falls only at 23:59:60 UTC"},
      {"2016-12-31T23:59:60+01:00", "a leap second falls only at 23:59:60 UTC"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), "`" + std::string(c.text) + "` is not an RFC 3339 date and time such as " +
                                  "2024-05-01T10:00:00Z: " + c.problem);
  }
}

TEST(Rfc3339Time, RefusesToWriteWhatHasNoRfc3339Form) {
  // The year limit applies to the local date: 253402300799 is the last second of 9999 in UTC, and
  // one minute of offset moves it into year 10000. For the same reason the first test can write
  // 9999-12-31T23:59:59-23:59, whose instant lies in year 10000 in UTC.
  const Timestamp cases[] = {
      {-62167219200 - 1, 0, 0},          // year -1
      {253402300800, 0, 0},              // year 10000
      {253402300799, 0, 1},              // year 10000 in its own offset
      {0, 2'000'000'000, 0},             // more than a leap second
      {0, 1'000'000'000, 0},             // a leap second after 00:00:00 instead of 23:59:59
      {0, 0, 24 * 60},                   // offset of a whole day
      {INT64_MAX, 0, 0},
      {INT64_MIN, 0, 0},
  };
  for (const auto& timestamp : cases) {
    const auto written = format_rfc3339(timestamp);
    // The streamed value() is evaluated only when the expectation fails, which is when the result
    // does hold a text.
    EXPECT_FALSE(written.ok()) << timestamp.seconds << " " << written.value();
    if (!written.ok()) {
      EXPECT_EQ(written.error(), kFailedToFormatDate);
    }
  }
}

}  // namespace
}  // namespace mavlin::update
