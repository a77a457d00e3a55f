#pragma once
// Publication times of releases: RFC 3339 date-times ("2024-05-01T10:00:00+02:00") read into a
// point in time that keeps its UTC offset, and written back in the same form.
//
// Threads: pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mavlin::update {

struct Timestamp {
  std::int64_t seconds = 0;         // since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;    // below 1'000'000'000, or up to 1'999'999'999 during a leap second
  std::int32_t utc_offset_minutes = 0;  // local time = UTC + offset; -23:59 to +23:59

  bool operator==(const Timestamp&) const = default;
};

// Reads full-date "T" full-time as RFC 3339 defines it: "YYYY-MM-DDTHH:MM:SS", an optional
// fraction of any length (digits past nanoseconds are dropped), then "Z" or "+HH:MM"/"-HH:MM".
// "t" and "z" are accepted for "T" and "Z"; a leap second (":60") only at 23:59 UTC. Anything
// else, a date alone for example, fails with a message that quotes the text and says what
// is wrong.
Result<Timestamp> parse_rfc3339(std::string_view text);

// The timestamp in RFC 3339 form, in its own offset: "Z" for a zero offset, a fraction only
// when it is not zero (3, 6 or 9 digits). Fails with kFailedToFormatDate when the local year
// is outside 0000-9999 or a field is out of range.
Result<std::string> format_rfc3339(const Timestamp& timestamp);

inline constexpr std::string_view kFailedToFormatDate = "Failed to format date";

}  // namespace mavlin::update
