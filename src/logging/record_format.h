#pragma once
// The record line: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", time in UTC.
//
// The target and the message may come from outside (a script's output, the page's "log"
// command), so neither may start a line of its own, pass for another record or steer a terminal
// that shows the file: every control character but tab is written as an escape. C0 controls and
// DEL become "\xNN" (LF -> "\x0a", ESC -> "\x1b"), the C1 controls U+0080..U+009F become
// "\u00NN" (U+009B -> "\u009b"), and a byte that is not part of well-formed UTF-8 becomes "\xNN"
// as well, since a terminal that reads bytes as Latin-1 takes 0x80..0x9F for C1 controls. The
// invisible characters that some readers take for line breaks or that reorder what is shown
// (U+061C, U+200B..U+200F, U+2028..U+202E, U+2060, U+2066..U+2069, U+FEFF) become "\uNNNN"
// (U+2028 -> "\u2028"). In the target, "[" and "]" become "\x5b" and "\x5d", so a target
// cannot close its field and pass its tail off as the level. A backslash stays as it is. Both
// outputs (standard output and the file) use this one formatter.
//
// Threads: a formatter belongs to the sink that holds it (sinks lock around it).

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

namespace mavlin::log {

std::unique_ptr<spdlog::formatter> make_record_formatter();

// `text` escaped as a message is (above): control characters, ill-formed bytes and the
// invisible characters; brackets stay. Pure.
std::string escape_control_characters(std::string_view text);

}  // namespace mavlin::log
