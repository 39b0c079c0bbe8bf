/*
 * Turns JSON values into bounded text for error messages, and measures the nesting of raw JSON
 * text by scanning its bytes without parsing it.
 */
#include "core/base/json_text.h"

#include "core/base/text.h"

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
    // A number holds no string, so the strict dump cannot fail on bad UTF-8 here.
    case Type::number_unsigned: return "integer `" + value.dump() + "`";
    case Type::number_float: return "floating point `" + value.dump() + "`";
    case Type::string:
      // The text is cut before it is dumped, so the added quotes and escapes do not count towards
      // the limit and the "…" stands inside the quotes.
      return "string " +
             dump_lossy(shown_text(value.get_ref<const std::string&>(), k_described_chars));
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "discarded value";
}

std::string shown_json(const nlohmann::json& value) {
  if (value.is_string()) return shown_text(value.get_ref<const std::string&>(), k_described_chars);
  return shown_text(dump_lossy(value), k_described_chars);
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // Skip the string: its brackets do not nest.
      while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
      ++p;
    } else if (c == '[' || c == '{') {
      // With a limit of 1, `[[` returns true at the second bracket, while `[][]` never goes past
      // depth 1.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Runs only while depth is above zero, so a stray closing bracket cannot wrap the unsigned
      // count.
      --depth;
    }
  }
  return false;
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
