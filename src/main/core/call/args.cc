/*
 * Reads typed values out of one call's JSON arguments and turns each mismatch into an error that
 * names the key and the command. The typed readers fetch through `member` or `required`, then
 * check the JSON kind, then convert; `value_or_null` alone looks the key up itself. A failed
 * lookup is an error, while an absent member is a null pointer, and each reader decides what
 * absence means. Returned pointers and references point into the arguments or at function-local
 * statics.
 */
#include "core/call/args.h"

#include <limits>

#include "core/base/json_text.h"

namespace inkmere {

using json = nlohmann::json;

Error Args::error(std::string_view key, std::string_view detail) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(m_command).append("`: ").append(detail);
  return invalid_argument(std::move(text));
}

Result<const json*> Args::member(std::string_view key) const {
  // Without this check a bytes payload would look like an object with no members, and the optional
  // readers would quietly return their defaults.
  if (m_args.is_binary()) {
    return error(key, "command " + std::string(m_command) + " expected a value for key " +
                          std::string(key) + " but the IPC call used a bytes payload");
  }
  // Arrays, scalars and null count as having no members: optional readers fall back, required ones
  // report a missing key.
  if (!m_args.is_object()) return static_cast<const json*>(nullptr);
  const auto it = m_args.find(key);
  return it == m_args.end() ? nullptr : &*it;
}

Result<const json*> Args::required(std::string_view key) const {
  ASSIGN_OR_RETURN(const json* value, member(key));
  // For {"id": null}, a service call fails here; an own command gets the null, which `string` then
  // rejects as the wrong kind and `value` returns as it is.
  if (value == nullptr || (m_dialect == ArgDialect::service && value->is_null())) {
    return error(key,
                 "command " + std::string(m_command) + " missing required key " + std::string(key));
  }
  return value;
}

Error Args::wrong_kind(std::string_view key, const json& found, std::string_view wanted) const {
  if (m_dialect == ArgDialect::own_command)
    return error(key, invalid_type_text(describe_json(found), wanted));
  return error(key, "expected " + std::string(wanted));
}

Error Args::nul_in_path(std::string_view key) const {
  return error(key, invalid_value_text("a path with a NUL character", "a path"));
}

Result<std::string> Args::string(std::string_view key) const {
  ASSIGN_OR_RETURN(const json* value, required(key));
  if (!value->is_string()) return wrong_kind(key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  ASSIGN_OR_RETURN(const json* value, member(key));
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_kind(key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> Args::path(std::string_view key) const {
  ASSIGN_OR_RETURN(std::string text, string(key));
  if (text.find('\0') != std::string::npos) return nul_in_path(key);
  return text;
}

Result<std::optional<std::string>> Args::optional_path(std::string_view key) const {
  ASSIGN_OR_RETURN(std::optional<std::string> text, optional_string(key));
  if (text && text->find('\0') != std::string::npos) return nul_in_path(key);
  return text;
}

Result<std::int32_t> Args::i32(std::string_view key) const {
  ASSIGN_OR_RETURN(const json* value, required(key));
  constexpr std::int64_t k_min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();
  const auto out_of_range = [&] {
    return error(key, invalid_value_text(describe_json(*value), "i32"));
  };
  // Must come before the signed branch, because `is_number_integer` is also true for unsigned
  // values: 18446744073709551615 read as int64 would become -1 and pass the range check. Only the
  // upper bound matters here, so 2147483647 passes and 2147483648 fails.
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(k_max)) return out_of_range();
    return static_cast<std::int32_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n < k_min || n > k_max) return out_of_range();
    return static_cast<std::int32_t>(n);
  }
  // A float such as 5.0 also ends here; nothing is rounded or truncated.
  return wrong_kind(key, *value, "i32");
}

Result<bool> Args::optional_bool(std::string_view key, bool fallback) const {
  ASSIGN_OR_RETURN(const json* value, member(key));
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return wrong_kind(key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  ASSIGN_OR_RETURN(const json* value, required(key));
  if (!value->is_array()) return wrong_kind(key, *value, "an array of strings");
  std::vector<std::string> out;
  for (const auto& item : *value) {
    // One bad item fails the whole array, and the error is built from that item: for ["a", 5] it
    // is the 5, not the array. An empty array gives an empty vector.
    if (!item.is_string()) return wrong_kind(key, item, "an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::string>> Args::paths(std::string_view key) const {
  ASSIGN_OR_RETURN(std::vector<std::string> texts, strings(key));
  for (const auto& text : texts)
    if (text.find('\0') != std::string::npos) return nul_in_path(key);
  return texts;
}

Result<const json*> Args::optional_object(std::string_view key) const {
  // Static, so that the pointer handed out for an absent member stays valid after the return.
  static const json k_empty = json::object();
  ASSIGN_OR_RETURN(const json* value, member(key));
  if (value == nullptr || value->is_null()) return &k_empty;
  if (!value->is_object()) return wrong_kind(key, *value, "an object");
  return value;
}

Result<const json*> Args::value(std::string_view key) const {
  return required(key);
}

const json& Args::value_or_null(std::string_view key) const {
  static const json k_null;
  // Skips `member`, so a bytes payload gives null here instead of an error.
  if (!m_args.is_object()) return k_null;
  const auto it = m_args.find(key);
  return it == m_args.end() ? k_null : *it;
}

Result<std::shared_ptr<Channel>> Args::channel(std::string_view key,
                                               const CallContext& call) const {
  if (m_dialect == ArgDialect::service) {
    ASSIGN_OR_RETURN(std::string text, string(key));
    // The prefix alone, without an id, is refused before anything is opened.
    if (!text.starts_with(k_channel_prefix) || text.size() == k_channel_prefix.size())
      return error(key, "expected a channel");
    auto channel = call.open_channel(std::string_view(text).substr(k_channel_prefix.size()));
    if (!channel) return error(key, "the channel is not open");
    return channel;
  }
  ASSIGN_OR_RETURN(const json* value, required(key));
  // One text for all three failures below: not a string, no prefix, or a channel the call could
  // not open.
  const auto bad = [&] {
    return error(key, "invalid channel value `" + shown_json(*value) +
                          "`, expected a string in the `" + std::string(k_channel_prefix) +
                          "ID` format");
  };
  if (!value->is_string()) return bad();
  // A view into the arguments, not a copy; "__CHANNEL__:5" passes "5" on to `open_channel`.
  const std::string_view text = value->get_ref<const std::string&>();
  if (!text.starts_with(k_channel_prefix)) return bad();
  auto channel = call.open_channel(text.substr(k_channel_prefix.size()));
  if (!channel) return bad();
  return channel;
}

}  // namespace inkmere
