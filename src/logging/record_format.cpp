#include "logging/record_format.h"

#include <cstdint>
#include <cstdio>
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

void append_hex_escape(spdlog::memory_buf_t& out, std::string_view prefix, std::uint8_t byte) {
  append(out, prefix);
  const char digits[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  out.append(digits, digits + 2);
}

void append_escaped(spdlog::memory_buf_t& out, std::string_view text) {
  std::size_t plain_from = 0;  // start of the run of bytes copied as they are
  std::size_t i = 0;
  auto escape = [&](std::string_view prefix, std::uint8_t value, std::size_t width) {
    append(out, text.substr(plain_from, i - plain_from));
    append_hex_escape(out, prefix, value);
    i += width;
    plain_from = i;
  };
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
        escape("\\x", byte, 1);
      else
        ++i;
      continue;
    }
    const auto sequence =
        next_utf8_sequence(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    if (!sequence.valid) {
      escape("\\x", byte, 1);
    } else if (byte == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
      escape("\\u00", static_cast<std::uint8_t>(text[i + 1]), 2);  // C2 80..C2 9F: U+0080..U+009F
    } else {
      i += sequence.length;
    }
  }
  append(out, text.substr(plain_from));
}

// Each sink has a formatter of its own and calls it under the sink's lock.
class RecordFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    append_stamp(spdlog::log_clock::to_time_t(msg.time), dest);
    append_escaped(dest, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    append(dest, "][");
    append(dest, level_name(from_spdlog(msg.level)));
    append(dest, "] ");
    append_escaped(dest, std::string_view(msg.payload.data(), msg.payload.size()));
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
  append_escaped(out, text);
  return std::string(out.data(), out.size());
}

}  // namespace mavlin::log
