#pragma once
// Decoding a command's named arguments, with the texts the page sees when one is missing or of
// the wrong type: "invalid args `{key}` for command `{command}`: {reason}". Extra keys are
// ignored.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mavlin::shell {

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<std::uint32_t> u32_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<std::int32_t> i32_arg(const nlohmann::json& args, std::string_view command, std::string_view key);

// The whole message for an argument that could not be decoded.
std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace mavlin::shell
