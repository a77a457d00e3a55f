#pragma once
// UTF-8 checks and repairs for text that comes from outside: names in a folder, a child's
// output lines.

#include <string>
#include <string_view>

namespace mavlin {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD: one replacement per maximal
// ill-formed subpart, the practice of the Unicode standard and of WHATWG's decoder (a
// truncated three-byte sequence gives one U+FFFD, a stray continuation byte one each).
// Well-formed input comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// `text` (well-formed UTF-8) without the white space at its end, by the Unicode White_Space
// property: ASCII blanks and controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
std::string_view trim_end_white_space(std::string_view text);

}  // namespace mavlin
