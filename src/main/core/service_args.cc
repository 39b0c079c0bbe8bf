#include "service_args.h"

namespace inkmere {
namespace {

const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Error missing(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return invalid_argument("invalid args `" + std::string(key) + "` for command `" +
                          std::string(command) + "`: " + std::string(reason));
}

Result<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                    std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr || value->is_null()) return missing(command, key);
  if (!value->is_string()) return invalid_args(command, key, "expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                   std::string_view command, std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid_args(command, key, "expected a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> optional_bool(const nlohmann::json& args, std::string_view command,
                           std::string_view key, bool fallback) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return invalid_args(command, key, "expected a boolean");
  return value->get<bool>();
}

Result<std::vector<std::string>> required_strings(const nlohmann::json& args,
                                                  std::string_view command, std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr || value->is_null()) return missing(command, key);
  if (!value->is_array()) return invalid_args(command, key, "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return invalid_args(command, key, "expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<nlohmann::json> optional_object(const nlohmann::json& args, std::string_view command,
                                       std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr || value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) return invalid_args(command, key, "expected an object");
  return *value;
}

}  // namespace inkmere
