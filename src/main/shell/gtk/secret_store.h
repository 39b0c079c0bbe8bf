// The credential store of the GTK backend: the user's Secret Service (the desktop keyring),
// reached through libsecret.
//
// Entries use the schema "com.sivelo.creator.Credential" with one string attribute, "name" (a
// credential name, credentials.h), and the label "砚舟创作: {name}", so the user can find them in
// the keyring's own tool. When no Secret Service answers, every call fails with `unavailable`;
// nothing is ever written anywhere else. Error texts carry the service's reason and the
// credential's name, never the secret.
//
// The calls block on D-Bus: run them off the main thread (the credential commands run on the
// host's task runner). Thread-safe.
#pragma once

#include "core/services/credentials.h"

namespace inkmere::gtk {

inline constexpr const char* k_credential_schema = "com.sivelo.creator.Credential";

class SecretServiceStore final : public CredentialStore {
 public:
  Status set(std::string_view name, std::string_view secret) override;
  Result<std::optional<std::string>> get(std::string_view name) override;
  Status remove(std::string_view name) override;
};

}  // namespace inkmere::gtk
