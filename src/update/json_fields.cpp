#include "update/json_fields.h"

namespace mavlin::update {

using nlohmann::json;

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Error wrong_json_type(const json& value, std::string_view expected, std::string_view path) {
  return fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) + " in `" +
              std::string(path) + "`");
}

const json* json_field(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const json* optional_json_field(const json& object, std::string_view key) {
  const json* value = json_field(object, key);
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace mavlin::update
