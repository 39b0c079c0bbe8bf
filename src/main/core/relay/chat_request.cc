/*
 * Turns the JSON `request` argument into a ChatRequest, or into an error text that says what was
 * wrong with it. An object is matched by member name and an array by position; both go through
 * read_field, which picks the target by its index in k_fields, so one table drives both forms.
 * Texts and the extra body are moved out of the JSON, which is used up by the read. The first
 * problem found ends it.
 */
#include "core/relay/chat_request.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/base/json_text.h"
#include "core/base/text.h"

namespace inkmere {
namespace {

constexpr const char* k_url = "url";
constexpr const char* k_api_key = "apiKey";
constexpr const char* k_model = "model";
constexpr const char* k_system_prompt = "systemPrompt";
constexpr const char* k_user_prompt = "userPrompt";
constexpr const char* k_temperature = "temperature";
constexpr const char* k_max_tokens = "maxTokens";
constexpr const char* k_extra_body = "extraBody";

// The fields in their fixed order: the order of the array form and of the missing-key check.
constexpr std::array<const char*, 8> k_fields = {k_url,           k_api_key,     k_model,
                                                 k_system_prompt, k_user_prompt, k_temperature,
                                                 k_max_tokens,    k_extra_body};
// Only the last entry of k_fields, "extraBody", may be absent, so the required fields must stay in
// front of it.
constexpr std::size_t k_required_fields = 7;

// A double in its shortest round-trip digits, laid out with a decimal point or an exponent the
// way JSON writers commonly print it ("2048.0", "0.001", "1e21", "1.5e-7").
std::string format_float(double value) {
  char buffer[64];
  // Scientific form gives one fixed shape to take apart: 12.5 arrives as "1.25e+01", which becomes
  // the digits "125" and the exponent 1.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (!text.empty() && text.front() == '-') {
    out = "-";
    text.remove_prefix(1);
  }
  const auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  const auto exp_text = text.substr(e_pos + 1);
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is parsed as part of
  // the number.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                  exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // digits before the decimal point
  // Whole numbers are padded with zeros up to the point: 2e3 has the digit "2" and kk = 4, which
  // gives "2000.0". Above 16 places the exponent form takes over, so 1e16 stays "1e16".
  if (kk >= length && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: "125" with kk = 2 gives "12.5".
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
           digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions down to kk = -4: 0.001 is 1e-03, so kk = -2 puts two zeros before the "1".
    // 1e-6 has kk = -5 and goes to the exponent form.
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string quote_debug(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // in the test below.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", u);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

enum class Detail { with_value, kind_only };

// The description of a JSON value in a type error, e.g. "integer `5`" or "string \"x\"". With
// `kind_only` the value itself is left out (used for the key, which must never be shown).
std::string describe(const nlohmann::json& v, Detail detail) {
  const bool show = detail == Detail::with_value;
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return show ? std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`" : "boolean";
    case nlohmann::json::value_t::number_integer:
      return show ? "integer `" + std::to_string(v.get<std::int64_t>()) + "`" : "integer";
    // The library keeps unsigned integers as a separate type; reading them as uint64 keeps values
    // above the int64 maximum correct.
    case nlohmann::json::value_t::number_unsigned:
      return show ? "integer `" + std::to_string(v.get<std::uint64_t>()) + "`" : "integer";
    case nlohmann::json::value_t::number_float:
      return show ? "floating point `" + format_float(v.get<double>()) + "`" : "floating point";
    case nlohmann::json::value_t::string:
      return show ? "string " +
                        quote_debug(shown_text(v.get_ref<const std::string&>(), k_described_chars))
                  : "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const nlohmann::json& found, std::string_view expected,
                   Detail detail = Detail::with_value) {
  return invalid_argument("invalid type: " + describe(found, detail) + ", expected " +
                          std::string(expected));
}

Status read_text(nlohmann::json& v, std::string_view key, std::string& out) {
  // The key's value stays out of the message: a numeric "apiKey" reports only "invalid type:
  // integer, expected a string".
  if (!v.is_string())
    return invalid_type(v, "a string", key == k_api_key ? Detail::kind_only : Detail::with_value);
  out = std::move(v.get_ref<std::string&>());
  return Ok{};
}

// Reads the field at `index` of k_fields from `v` into `request`.
Status read_field(std::size_t index, nlohmann::json& v, ChatRequest& request) {
  // A string_view makes the comparisons below compare characters; two `const char*` would compare
  // addresses.
  const std::string_view key = k_fields[index];
  if (key == k_url) return read_text(v, key, request.url);
  if (key == k_api_key) return read_text(v, key, request.api_key);
  if (key == k_model) return read_text(v, key, request.model);
  if (key == k_system_prompt) return read_text(v, key, request.system_prompt);
  if (key == k_user_prompt) return read_text(v, key, request.user_prompt);
  if (key == k_temperature) {
    // Integers count as numbers too, so a temperature of 1 is read as 1.0.
    if (!v.is_number()) return invalid_type(v, "f64");
    request.temperature = v.get<double>();
    return Ok{};
  }
  if (key == k_max_tokens) {
    // A non-negative integer may be held as signed or unsigned, so both are accepted here. 5.0 is
    // neither and ends as "invalid type: floating point `5.0`, expected u32".
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      const auto n = v.get<std::uint64_t>();
      // Checked before the narrowing cast: 4294967295 fits, while 4294967296 would wrap to 0.
      if (n > UINT32_MAX)
        return invalid_argument("invalid value: " + describe(v, Detail::with_value) +
                                ", expected u32");
      request.max_tokens = static_cast<std::uint32_t>(n);
      return Ok{};
    }
    if (v.is_number_integer())  // a negative one
      return invalid_argument("invalid value: " + describe(v, Detail::with_value) +
                              ", expected u32");
    return invalid_type(v, "u32");
  }
  // Only "extraBody" is left at this point. Its type is not checked; whatever JSON value came is
  // kept.
  request.extra_body = std::move(v);
  return Ok{};
}

Result<ChatRequest> read_object(nlohmann::json& value) {
  ChatRequest request;
  std::array<bool, k_fields.size()> seen{};
  // Members are read in the order the object holds them, so a wrong type is reported before a
  // missing key, as a streaming reader would.
  for (auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < k_fields.size(); ++i) {
      // Members whose name is not in k_fields match nothing and are ignored.
      if (key != k_fields[i]) continue;
      RETURN_IF_ERROR(read_field(i, member, request));
      seen[i] = true;
    }
  }
  // The first gap in k_fields order is reported, so an empty object gives "missing field `url`".
  // An absent "extraBody" leaves `extra_body` null.
  for (std::size_t i = 0; i < k_required_fields; ++i)
    if (!seen[i]) return invalid_argument(std::string("missing field `") + k_fields[i] + "`");
  return request;
}

Result<ChatRequest> read_array(nlohmann::json& value) {
  ChatRequest request;
  const std::size_t count = value.size();
  // Elements are read before the length is judged, so [5] fails on the type of its first element
  // and not on its length. The bound on k_fields keeps surplus elements from indexing past the
  // table.
  for (std::size_t i = 0; i < count && i < k_fields.size(); ++i)
    RETURN_IF_ERROR(read_field(i, value[i], request));
  // Seven elements are enough and leave `extra_body` null; nine fail below, after the first eight
  // were read.
  if (count < k_required_fields)
    return invalid_argument("invalid length " + std::to_string(count) +
                            ", expected struct ChatRequest with 8 elements");
  if (count > k_fields.size())
    return invalid_argument("invalid length " + std::to_string(count) +
                            ", expected fewer elements in array");
  return request;
}

}  // namespace

// Taken by value because the readers move strings out of it.
Result<ChatRequest> read_chat_request(nlohmann::json value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, "struct ChatRequest");
}

}  // namespace inkmere
