/*
 * Reads required members from parsed JSON and turns a missing member or a wrong kind into an error
 * that names its full path. The typed readers share one lookup and then check the kind before they
 * convert, because a mismatched conversion in the JSON library throws. Texts and numbers are
 * returned as copies, arrays and objects as pointers into the caller's document.
 */
#include "core/config/config_reader.h"

#include <limits>

namespace inkmere::config {
namespace {

std::string member_path(std::string_view path, std::string_view key) {
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

Result<const nlohmann::json*> member(const nlohmann::json& object, std::string_view key,
                                     std::string_view path) {
  // A wrong parent is reported under its own path, for example "app.windows[0] is not an object",
  // before any member is sought.
  if (!object.is_object()) return invalid_argument(std::string(path) + " is not an object");
  auto it = object.find(key);
  // Only absence counts as missing; a member holding null is found and then refused by the
  // caller's kind check.
  if (it == object.end()) return invalid_argument("missing " + member_path(path, key));
  return &*it;
}

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view what) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Parser exceptions stop here and become an ordinary error that starts with the name of the
    // text.
    return invalid_argument(std::string(what) + ": " + e.what());
  }
}

Result<std::string> read_string(const nlohmann::json& object, std::string_view key,
                                std::string_view path) {
  ASSIGN_OR_RETURN(const nlohmann::json* value, member(object, key, path));
  if (!value->is_string()) return invalid_argument(member_path(path, key) + " is not a string");
  return value->get<std::string>();
}

Result<int> read_int(const nlohmann::json& object, std::string_view key, std::string_view path) {
  ASSIGN_OR_RETURN(const nlohmann::json* value, member(object, key, path));
  // A number written as 3.0 is a floating-point value in JSON and is refused.
  if (!value->is_number_integer())
    return invalid_argument(member_path(path, key) + " is not an integer");
  // Reading into a wider type lets 2147483648 be reported as out of range instead of being
  // narrowed.
  const auto n = value->get<long long>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
    return invalid_argument(member_path(path, key) + " is out of range");
  return static_cast<int>(n);
}

Result<const nlohmann::json*> read_array(const nlohmann::json& object, std::string_view key,
                                         std::string_view path) {
  ASSIGN_OR_RETURN(const nlohmann::json* value, member(object, key, path));
  if (!value->is_array()) return invalid_argument(member_path(path, key) + " is not an array");
  // The pointer stays valid only while the caller's document is alive and unmodified. An empty
  // array is accepted.
  return value;
}

Result<const nlohmann::json*> read_object(const nlohmann::json& object, std::string_view key,
                                          std::string_view path) {
  ASSIGN_OR_RETURN(const nlohmann::json* value, member(object, key, path));
  if (!value->is_object()) return invalid_argument(member_path(path, key) + " is not an object");
  return value;
}

}  // namespace inkmere::config
