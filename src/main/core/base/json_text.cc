#include "core/base/json_text.h"

namespace inkmere {

std::string dump_lossy(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + value.dump() + "`";
    case Type::number_float: return "floating point `" + value.dump() + "`";
    case Type::string: return "string " + dump_lossy(value);
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "discarded value";
}

std::string invalid_type_text(std::string_view found, std::string_view wanted) {
  std::string text = "invalid type: ";
  text.append(found).append(", expected ").append(wanted);
  return text;
}

std::string invalid_value_text(std::string_view found, std::string_view wanted) {
  std::string text = "invalid value: ";
  text.append(found).append(", expected ").append(wanted);
  return text;
}

}  // namespace inkmere
