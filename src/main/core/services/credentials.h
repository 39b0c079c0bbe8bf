// Credential storage for the providers' API keys: the names, the store interface and the three
// own commands `set_credential` {name, secret}, `get_credential` {name} (the secret or null) and
// `delete_credential` {name}.
//
// A name is a settings map key and an entry id joined by ":", as in "models:deepseek-1":
//   map key   one of "models", "imageModels", "videoModels";
//   entry id  1 to 64 characters of A-Z a-z 0-9 "." "_" "-", starting with a letter or digit.
// Nothing else is a name; a refused name fails before the store is asked.
//
// No secret ever stands in an error text or a log line: errors name the credential only.
//
//   ASSIGN_OR_RETURN(nlohmann::json answer,
//                    credential_command(store, "get_credential", {{"name", "models:glm"}}));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace inkmere {

// Ok when `name` is a credential name as described above; else invalid_argument saying why.
Status check_credential_name(std::string_view name);

// The user's protected store of secrets. The GTK backend keeps them in the Secret Service; a
// store that cannot reach its service fails with `unavailable`, never falls back to a file.
// Calls may block; implementations are thread-safe.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Replaces any earlier secret of the name.
  virtual Status set(std::string_view name, std::string_view secret) = 0;
  // Nothing when the name holds no secret.
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // Removing a name that holds nothing is no error.
  virtual Status remove(std::string_view name) = 0;
};

// True for the three command names.
bool is_credential_command(std::string_view command);

// Runs one of the three commands. `set_credential` refuses an empty secret (the settings page
// deletes a key whose field was emptied). Answers null, or the secret for `get_credential`.
Result<nlohmann::json> credential_command(CredentialStore& store, std::string_view command,
                                          const nlohmann::json& args);

}  // namespace inkmere
