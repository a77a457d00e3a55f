#pragma once
// Reading UTF-8 one sequence at a time, by the table of well-formed byte sequences: the second
// byte's range depends on the first, which rules out overlong forms, surrogates and values
// above U+10FFFF. Shared by the runner's repair of a child's output and the log's escaping.
//
// Threads: pure functions; any thread.

#include <cstddef>

namespace mavlin {

struct Utf8Sequence {
  std::size_t length;  // the well-formed sequence, or the maximal ill-formed subpart (>= 1)
  bool valid;
};

// The sequence at the start of `s` (`size` bytes, not empty).
inline Utf8Sequence next_utf8_sequence(const unsigned char* s, std::size_t size) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return {1, true};

  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;
  } else {
    return {1, false};  // 80..C1, F5..FF never begin a sequence
  }

  for (std::size_t i = 1; i <= continuation; ++i) {
    if (i >= size || s[i] < low || s[i] > high) return {i, false};
    low = 0x80, high = 0xBF;
  }
  return {continuation + 1, true};
}

}  // namespace mavlin
