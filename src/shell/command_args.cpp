/*
 * Turns one named member of a command's JSON arguments into a C++ value, or into an error text for
 * the page. The typed functions look the key up with find, check the JSON type and, for integers,
 * the range. Nothing is coerced: a number given as a string is refused. Failures come back as
 * results, which the caller passes on to the responder.
 */
#include "shell/command_args.h"

#include <cmath>
#include <limits>

namespace mavlin::shell {
namespace {

// How a JSON value is named in a type error: `integer `-1``, `string "x"`, `a map`, ...
std::string describe(const nlohmann::json& value) {
  // Strings go through dump so that they appear quoted and escaped; arrays and objects are named
  // by kind alone, which keeps their contents out of the message.
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

// The pointer refers into `args` and is good only while that value lives unchanged. A key holding
// null counts as present and fails later on its type.
Result<const nlohmann::json*> find(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return &*it;
  }
  return fail(invalid_args_message(command, key,
                                   "command " + std::string(command) + " missing required key " + std::string(key)));
}

template <typename Int>
Result<Int> integer_arg(const nlohmann::json& args, std::string_view command, std::string_view key,
                        std::string_view type_name) {
  auto found = find(args, command, key);
  if (!found) return fail(found.error());
  const auto& value = *found.value();
  const auto expected = std::string(type_name);
  if (value.is_number_unsigned()) {
    // Compared in 64 bits before narrowing: 4294967296 cast straight to u32 would become 0, but
    // here it exceeds 4294967295 and is refused.
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(number);
    return fail(invalid_args_message(command, key, "invalid value: " + describe(value) + ", expected " + expected));
  }
  // is_number_integer also holds for unsigned values, so the unsigned branch has to come first;
  // read as int64_t, a very large one would turn negative. For u32 the lower bound is 0, which
  // refuses -1.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        number <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      return static_cast<Int>(number);
    return fail(invalid_args_message(command, key, "invalid value: " + describe(value) + ", expected " + expected));
  }
  // Floating point numbers end here even when whole: 1.0 is an invalid type, not 1.
  return fail(invalid_args_message(command, key, "invalid type: " + describe(value) + ", expected " + expected));
}

}  // namespace

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  auto found = find(args, command, key);
  if (!found) return fail(found.error());
  const auto& value = *found.value();
  if (!value.is_string())
    return fail(invalid_args_message(command, key, "invalid type: " + describe(value) + ", expected a string"));
  // The result is a copy, independent of `args`. An empty string is accepted, so callers that need
  // text must test for it.
  return value.get<std::string>();
}

Result<std::uint32_t> u32_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return integer_arg<std::uint32_t>(args, command, key, "u32");
}

Result<std::int32_t> i32_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return integer_arg<std::int32_t>(args, command, key, "i32");
}

}  // namespace mavlin::shell
