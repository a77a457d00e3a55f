/*
 * Converts between RFC 3339 text and a Timestamp made of UTC seconds, nanoseconds and the original
 * offset. Reading first walks the whole text for its shape, then checks the ranges of the numbers,
 * and only then does the calendar arithmetic. Writing checks the field ranges, shifts to local
 * time and splits that into date and time of day. A leap second is held as second 59 with a whole
 * extra second in the nanoseconds, and both directions depend on that convention.
 */
#include "update/rfc3339_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mavlin::update {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int32_t kLargestOffsetMinutes = 23 * 60 + 59;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z, widened by a day for the offset.
constexpr std::int64_t kEarliestSeconds = -62'167'219'200 - kSecondsPerDay;
constexpr std::int64_t kLatestSeconds = 253'402'300'799 + kSecondsPerDay;

// Dates before 1970 give negative counts; 1970-01-02 gives 1. The caller must already have checked
// that the date exists.
std::int64_t days_since_epoch(int year, unsigned month, unsigned day) {
  const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return date.time_since_epoch().count();
}

std::string shown_character(char c, std::size_t offset) {
  const auto byte = static_cast<unsigned char>(c);
  std::string shown;
  if (byte > 0x20 && byte < 0x7F) {
    shown = std::string("`") + c + "`";
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown = std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
  }
  return "unexpected " + shown + " at offset " + std::to_string(offset);
}

// Walks the text left to right; the first problem found is kept for the message.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Needs exactly `count` digits and consumes them: "05" gives 0, then 5. On failure `value` holds
  // only the digits read so far and must not be used.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (!peek_digit()) return false;
      value = value * 10 + (text_[at_++] - '0');
    }
    return true;
  }

  // One of the characters of `accepted`.
  bool one_of(std::string_view accepted, char* seen = nullptr) {
    if (at_ >= text_.size()) return ends_early();
    if (accepted.find(text_[at_]) == std::string_view::npos) return unexpected();
    if (seen) *seen = text_[at_];
    ++at_;
    return true;
  }

  // This and at_digit only look ahead and record no problem, which suits optional parts such as
  // the fraction.
  bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool at_digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  // Neither this nor take() checks the bounds, so a lookahead must have succeeded first.
  void skip() { ++at_; }

  bool at_end() {
    if (at_ == text_.size()) return true;
    problem_ = shown_character(text_[at_], at_) + " after the offset";
    return false;
  }

  bool peek_digit() {
    if (at_ >= text_.size()) return ends_early();
    if (!at_digit()) return unexpected();
    return true;
  }

  char take() { return text_[at_++]; }
  const std::string& problem() const { return problem_; }

 private:
  // Both recorders return false so that a check can record its problem and fail in one statement.
  bool ends_early() {
    problem_ = "it ends early, at offset " + std::to_string(at_);
    return false;
  }
  // Reads the current character, so it may be called only while the position is inside the text.
  bool unexpected() {
    problem_ = shown_character(text_[at_], at_);
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

Result<Timestamp> parse_rfc3339(std::string_view text) {
  const auto invalid = [&](const std::string& problem) {
    return fail("`" + std::string(text) + "` is not an RFC 3339 date and time such as 2024-05-01T10:00:00Z: " +
                problem);
  };

  Cursor cursor(text);
  int year, month, day, hour, minute, second;
  // The chain stops at the first part that fails, which is why problem() describes the leftmost
  // mistake.
  if (!(cursor.digits(4, year) && cursor.one_of("-") && cursor.digits(2, month) && cursor.one_of("-") &&
        cursor.digits(2, day) && cursor.one_of("Tt") && cursor.digits(2, hour) && cursor.one_of(":") &&
        cursor.digits(2, minute) && cursor.one_of(":") && cursor.digits(2, second)))
    return invalid(cursor.problem());

  std::uint32_t nanoseconds = 0;
  if (cursor.next_is('.')) {
    cursor.skip();
    // A point must be followed by at least one digit, so "10:00:00.Z" fails here.
    if (!cursor.peek_digit()) return invalid(cursor.problem());
    std::uint32_t scale = kNanosecondsPerSecond;
    while (cursor.at_digit()) {
      const char digit = cursor.take();
      // For ".25" the scale drops to 100'000'000 and then 10'000'000, giving 200'000'000 +
      // 50'000'000. After nine digits the scale is 1, and further digits are consumed without
      // effect, so the value is cut off and not rounded.
      if (scale > 1) nanoseconds += static_cast<std::uint32_t>(digit - '0') * (scale /= 10);
    }
  }

  char offset_sign = 'Z';
  int offset_hours = 0, offset_minutes = 0;
  if (!cursor.one_of("Zz+-", &offset_sign)) return invalid(cursor.problem());
  if (offset_sign == '+' || offset_sign == '-') {
    if (!(cursor.digits(2, offset_hours) && cursor.one_of(":") && cursor.digits(2, offset_minutes)))
      return invalid(cursor.problem());
  }
  if (!cursor.at_end()) return invalid(cursor.problem());

  // Checked before the whole date so that a failing `ok()` below can only be the day's fault, as
  // with 2023-02-29.
  if (month < 1 || month > 12) return invalid("the month is out of range");
  const std::chrono::year_month_day date{std::chrono::year{year} / month / day};
  if (!date.ok()) return invalid("the day is out of range");
  if (hour > 23) return invalid("the hour is out of range");
  if (minute > 59) return invalid("the minute is out of range");
  // 60 passes for now; whether it is a permitted leap second depends on the offset and is settled
  // once the UTC time is known.
  if (second > 60) return invalid("the second is out of range");
  if (offset_hours > 23 || offset_minutes > 59) return invalid("the offset is out of range");

  Timestamp timestamp;
  // The sign applies to hours and minutes together: "-01:30" gives -90. "-00:00" gives 0 and is
  // written back as "Z".
  timestamp.utc_offset_minutes = (offset_sign == '-' ? -1 : 1) * (offset_hours * 60 + offset_minutes);
  const bool leap_second = second == 60;
  const std::int64_t local_seconds = days_since_epoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                                         kSecondsPerDay +
                                     hour * 3600 + minute * 60 + (leap_second ? 59 : second);
  // Local time is UTC plus the offset, so the offset is subtracted: 2024-05-01T10:00:00+02:00 is
  // 1'714'557'600 local seconds less 7'200, which is 08:00:00 UTC.
  timestamp.seconds = local_seconds - std::int64_t{timestamp.utc_offset_minutes} * 60;
  timestamp.nanoseconds = nanoseconds;
  // The test uses UTC time, so 00:59:60+01:00 is accepted. The remainder is taken twice because
  // C++ gives a negative one before 1970: -1 becomes 86'399.
  if (leap_second) {
    // A leap second is the second after 23:59:59 UTC, kept as that second plus a whole second.
    const auto utc_second_of_day = ((timestamp.seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    if (utc_second_of_day != kSecondsPerDay - 1) return invalid("a leap second falls only at 23:59:60 UTC");
    timestamp.nanoseconds += kNanosecondsPerSecond;
  }
  return timestamp;
}

Result<std::string> format_rfc3339(const Timestamp& timestamp) {
  const auto cannot = [] { return fail(std::string(kFailedToFormatDate)); };
  if (timestamp.nanoseconds >= 2 * kNanosecondsPerSecond) return cannot();
  if (std::abs(timestamp.utc_offset_minutes) > kLargestOffsetMinutes) return cannot();
  // Bounding the seconds first keeps the sums and the calendar conversion below within range for
  // arbitrary field values.
  if (timestamp.seconds < kEarliestSeconds || timestamp.seconds > kLatestSeconds) return cannot();

  const std::int64_t local = timestamp.seconds + std::int64_t{timestamp.utc_offset_minutes} * 60;
  std::int64_t days = local / kSecondsPerDay;
  // Division rounds toward zero, but days must round down. One second before 1970 gives day 0 with
  // remainder -1, corrected to day -1 and second 86'399.
  if (local % kSecondsPerDay < 0) --days;
  const std::int64_t second_of_day = local - days * kSecondsPerDay;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  const int year = static_cast<int>(date.year());
  // The earlier limits are a day wider on each side, so the exact test is made on the local year:
  // 9999-12-31T23:59:59Z with an offset of +60 minutes falls in year 10000 and fails.
  if (year < 0 || year > 9999) return cannot();

  int second = static_cast<int>(second_of_day % 60);
  std::uint32_t fraction = timestamp.nanoseconds;
  if (fraction >= kNanosecondsPerSecond) {  // a leap second
    // The extra second can only be written as ":60", which follows second 59. Offsets are whole
    // minutes, so the local second equals the UTC second.
    if (second != 59) return cannot();
    second = 60;
    fraction -= kNanosecondsPerSecond;
  }

  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year,
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60), second);
  std::string result(text, static_cast<std::size_t>(length));
  if (fraction != 0) {
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 250'000'000 gives ".250", 250'000
    // gives ".000250" and 1'500 gives ".000001500".
    if (fraction % 1'000'000 == 0)
      length = std::snprintf(text, sizeof text, ".%03u", fraction / 1'000'000);
    else if (fraction % 1'000 == 0)
      length = std::snprintf(text, sizeof text, ".%06u", fraction / 1'000);
    else
      length = std::snprintf(text, sizeof text, ".%09u", fraction);
    result.append(text, static_cast<std::size_t>(length));
  }
  if (timestamp.utc_offset_minutes == 0) {
    result += 'Z';
  } else {
    // Splitting the absolute value keeps the minus sign out of both parts: -90 becomes "-01:30".
    const int offset = std::abs(timestamp.utc_offset_minutes);
    length = std::snprintf(text, sizeof text, "%c%02d:%02d", timestamp.utc_offset_minutes < 0 ? '-' : '+',
                           offset / 60, offset % 60);
    result.append(text, static_cast<std::size_t>(length));
  }
  return result;
}

}  // namespace mavlin::update
