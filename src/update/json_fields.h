#pragma once
// Reading fields of the updater's JSON inputs (release manifests, the updater settings) with
// messages that name the offending value and where it is:
//   "invalid type: integer `5`, expected a string in `notes`".
//
// Threads: pure functions; any thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mavlin::update {

// How a value is named in a message: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {value}, expected {expected} in `{path}`".
Error wrong_json_type(const nlohmann::json& value, std::string_view expected, std::string_view path);

// The value of `key` in `object`, or nullptr when the key is absent.
const nlohmann::json* json_field(const nlohmann::json& object, std::string_view key);

// The value of an optional key, or nullptr when it is absent or null.
const nlohmann::json* optional_json_field(const nlohmann::json& object, std::string_view key);

}  // namespace mavlin::update
