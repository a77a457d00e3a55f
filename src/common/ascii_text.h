#pragma once
// ASCII text rules for protocol text (header names, file extensions): case folds only A-Z,
// whatever the locale, and blanks are the few ASCII ones a protocol allows around a value.
//
// Threads: pure functions, any thread.

#include <string>
#include <string_view>

namespace mavlin {

// The blanks HTTP allows around a header value: space, tab, CR, LF.
inline constexpr std::string_view kAsciiBlanks = " \t\r\n";

// Whether `a` and `b` are the same text once A-Z are taken as a-z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` with A-Z turned into a-z; every other byte as it is.
std::string to_lower_ascii(std::string text);

// `text` without the characters of `blanks` at its start and end.
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiBlanks);

}  // namespace mavlin
