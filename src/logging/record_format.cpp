#include "logging/record_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/utf8_sequence.h"
#include "logging/log.h"

namespace mavlin::log {
namespace {

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    default: return Level::Info;
  }
}

constexpr char kHexDigits[] = "0123456789abcdef";

void append(spdlog::memory_buf_t& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

void append_hex_escape(spdlog::memory_buf_t& out, std::uint8_t byte) {
  const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  out.append(escape, escape + 4);
}

void append_unicode_escape(spdlog::memory_buf_t& out, std::uint32_t code_point) {
  const char escape[6] = {'\\',
                          'u',
                          kHexDigits[(code_point >> 12) & 0xF],
                          kHexDigits[(code_point >> 8) & 0xF],
                          kHexDigits[(code_point >> 4) & 0xF],
                          kHexDigits[code_point & 0xF]};
  out.append(escape, escape + 6);
}

// Characters that are invisible or move text about and that some readers take for a line
// break: C1 controls, U+061C, the zero-width and direction marks U+200B..U+200F, the line and
// paragraph separators and the direction embeddings U+2028..U+202E, U+2060, the direction
// isolates U+2066..U+2069 and U+FEFF. Only the leads C2, D8, E2 and EF begin one of them: one
// bit each in a mask over the leads C0..FF (a well-formed sequence begins with C2..F4).
constexpr std::uint64_t kEscapableLeads = (1ULL << (0xC2 - 0xC0)) | (1ULL << (0xD8 - 0xC0)) |
                                          (1ULL << (0xE2 - 0xC0)) | (1ULL << (0xEF - 0xC0));
bool may_need_unicode_escape(std::uint8_t lead) { return (kEscapableLeads >> (lead - 0xC0)) & 1; }

bool needs_unicode_escape(std::uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x61C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The code point of a well-formed two- or three-byte sequence.
std::uint32_t code_point_of(const std::uint8_t* s, std::size_t length) {
  if (length == 2) return (std::uint32_t{s[0] & 0x1Fu} << 6) | (s[1] & 0x3Fu);
  return (std::uint32_t{s[0] & 0x0Fu} << 12) | (std::uint32_t{s[1] & 0x3Fu} << 6) | (s[2] & 0x3Fu);
}

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// True when none of the eight bytes of `word` needs a look: all are ASCII from 0x20 to 0x7E.
// (Tab is looked at too, and let through there.)
bool all_plain_ascii(std::uint64_t word) {
  const std::uint64_t high = word & (0x80 * kEachByte);
  // Taking 0x20 from each byte sets the top bit of a byte below 0x20, and `~word` drops bytes
  // whose own top bit was set; a borrow may mark a wrong neighbour, but only when some byte is
  // below 0x20, so the answer (is there one?) is exact. The same for 0x7F through the XOR.
  const std::uint64_t below_space = (word - 0x20 * kEachByte) & ~word & (0x80 * kEachByte);
  const std::uint64_t del = word ^ (0x7F * kEachByte);
  const std::uint64_t is_del = (del - kEachByte) & ~del & (0x80 * kEachByte);
  return (high | below_space | is_del) == 0;
}

// Writes `text` with the escapes described in the header. Plain ASCII, the bulk of what a
// script prints, is skipped eight bytes at a time and copied in runs. In a target (the field in
// brackets) "[" and "]" are escaped as well, so no target can close its field early.
void append_escaped(spdlog::memory_buf_t& out, std::string_view text, bool in_brackets) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t plain_from = 0;  // start of the run of bytes copied as they are
  std::size_t i = 0;
  bool after_ascii = true;  // i is at the start or after an ASCII byte: a run of ASCII may go on
  auto flush_plain = [&] { out.append(text.data() + plain_from, text.data() + i); };
  while (i < size) {
    if (bytes[i] < 0x80) {
      // Words are tried only inside a run of ASCII, so that text of other scripts, with a
      // space between its words, does not pay for a failed try at each space.
      if (after_ascii && !in_brackets) {
        while (i + 8 <= size) {
          std::uint64_t word;
          std::memcpy(&word, bytes + i, 8);
          if (!all_plain_ascii(word)) break;
          i += 8;
        }
        // The scan may stop at the end or before a byte of a longer sequence.
        if (i >= size || bytes[i] >= 0x80) continue;
      }
      const std::uint8_t byte = bytes[i];
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F || (in_brackets && (byte == '[' || byte == ']'))) {
        flush_plain();
        append_hex_escape(out, byte);
        plain_from = ++i;
      } else {
        ++i;
      }
      after_ascii = true;
      continue;
    }
    after_ascii = false;
    const std::uint8_t byte = bytes[i];
    const auto sequence = next_utf8_sequence(bytes + i, size - i);
    if (!sequence.valid) {
      flush_plain();
      append_hex_escape(out, byte);
      plain_from = ++i;
    } else if (may_need_unicode_escape(byte) && needs_unicode_escape(code_point_of(bytes + i, sequence.length))) {
      flush_plain();
      append_unicode_escape(out, code_point_of(bytes + i, sequence.length));
      i += sequence.length;
      plain_from = i;
    } else {
      i += sequence.length;
    }
  }
  i = size;
  flush_plain();
}

// Each sink has a formatter of its own and calls it under the sink's lock.
class RecordFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    append_stamp(spdlog::log_clock::to_time_t(msg.time), dest);
    append_escaped(dest, std::string_view(msg.logger_name.data(), msg.logger_name.size()), /*in_brackets=*/true);
    append(dest, "][");
    append(dest, level_name(from_spdlog(msg.level)));
    append(dest, "] ");
    append_escaped(dest, std::string_view(msg.payload.data(), msg.payload.size()), /*in_brackets=*/false);
    append(dest, "\n");
  }

  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<RecordFormatter>(); }

 private:
  // "[date][time][", made again only when the second changes: a flooding script logs many
  // lines a second, and the calendar conversion cost more than the rest of the record.
  void append_stamp(std::time_t seconds, spdlog::memory_buf_t& dest) {
    if (seconds != stamp_seconds_ || stamp_length_ == 0) {
      std::tm utc{};
#ifdef _WIN32
      gmtime_s(&utc, &seconds);
#else
      gmtime_r(&seconds, &utc);
#endif
      const int length = std::snprintf(stamp_, sizeof stamp_, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900,
                                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
      stamp_length_ = length > 0 ? static_cast<std::size_t>(length) : 0;
      stamp_seconds_ = seconds;
    }
    dest.append(stamp_, stamp_ + stamp_length_);
  }

  std::time_t stamp_seconds_ = 0;
  std::size_t stamp_length_ = 0;
  char stamp_[48] = {};
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_record_formatter() { return std::make_unique<RecordFormatter>(); }

std::string escape_control_characters(std::string_view text) {
  spdlog::memory_buf_t out;
  append_escaped(out, text, /*in_brackets=*/false);
  return std::string(out.data(), out.size());
}

}  // namespace mavlin::log
