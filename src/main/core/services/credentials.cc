#include "core/services/credentials.h"

#include <array>

#include "core/call/args.h"

namespace inkmere {
namespace {

constexpr std::array<std::string_view, 3> k_map_keys = {"models", "imageModels", "videoModels"};
constexpr std::size_t k_max_id_length = 64;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Status check_credential_name(std::string_view name) {
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) {
    return invalid_argument(
        "invalid credential name: expected a settings map key, \":\" and an "
        "entry id");
  }
  const std::string_view key = name.substr(0, colon);
  const std::string_view id = name.substr(colon + 1);
  bool known_key = false;
  for (std::string_view k : k_map_keys) known_key = known_key || key == k;
  if (!known_key) {
    return invalid_argument(
        "invalid credential name: the map key must be models, imageModels "
        "or videoModels");
  }
  if (id.empty() || id.size() > k_max_id_length || !is_alnum(id.front())) {
    return invalid_argument(
        "invalid credential name: the entry id must be 1 to 64 characters "
        "starting with a letter or digit");
  }
  for (char c : id) {
    if (!is_alnum(c) && c != '.' && c != '_' && c != '-') {
      return invalid_argument(
          "invalid credential name: the entry id may hold only letters, "
          "digits, \".\", \"_\" and \"-\"");
    }
  }
  return Ok{};
}

bool is_credential_command(std::string_view command) {
  return command == "set_credential" || command == "get_credential" ||
         command == "delete_credential";
}

Result<nlohmann::json> credential_command(CredentialStore& store, std::string_view command,
                                          const nlohmann::json& json) {
  if (!is_credential_command(command)) {
    return not_found("Command " + std::string(command) + " not found");
  }
  const Args args(command, json, ArgDialect::service);
  ASSIGN_OR_RETURN(std::string name, args.string("name"));
  if (Status named = check_credential_name(name); !named.ok()) {
    return args.error("name", named.error().message());
  }
  if (command == "get_credential") {
    ASSIGN_OR_RETURN(std::optional<std::string> secret, store.get(name));
    return secret ? nlohmann::json(*secret) : nlohmann::json(nullptr);
  }
  if (command == "delete_credential") {
    RETURN_IF_ERROR(store.remove(name));
    return nlohmann::json(nullptr);
  }
  // The secret's reader reports only the key, never the value it found.
  ASSIGN_OR_RETURN(std::string secret, args.string("secret"));
  if (secret.empty()) return args.error("secret", "must not be empty");
  RETURN_IF_ERROR(store.set(name, secret));
  return nlohmann::json(nullptr);
}

}  // namespace inkmere
