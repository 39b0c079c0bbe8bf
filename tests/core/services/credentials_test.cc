/*
 * Runs the credential name check and the set, get and delete commands against a store held in
 * memory, so no desktop keyring is needed. Each command passes JSON arguments through
 * credential_command, which checks them before it calls the CredentialStore it was handed. The
 * tests compare the answer or error text and also look into the store's map to see what really
 * arrived.
 */
#include "core/services/credentials.h"

#include <gtest/gtest.h>

#include <map>

namespace inkmere {
namespace {

using nlohmann::json;

class MemoryStore : public CredentialStore {
 public:
  Status set(std::string_view name, std::string_view secret) override {
    // While the store is down each call is an error, which get keeps apart from a name without an
    // entry: that is a success holding an empty optional.
    if (m_down) return unavailable("no Secret Service");
    m_secrets[std::string(name)] = std::string(secret);
    return Ok{};
  }
  Result<std::optional<std::string>> get(std::string_view name) override {
    if (m_down) return unavailable("no Secret Service");
    auto it = m_secrets.find(std::string(name));
    if (it == m_secrets.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status remove(std::string_view name) override {
    if (m_down) return unavailable("no Secret Service");
    // Erasing an absent name does nothing and still succeeds, so deleting twice is no error.
    m_secrets.erase(std::string(name));
    return Ok{};
  }

  std::map<std::string, std::string> m_secrets;
  bool m_down = false;
};

TEST(CredentialName, AcceptsMapKeyAndEntryIdOnly) {
  for (const char* good : {"models:deepseek", "imageModels:gpt-image2", "videoModels:seedance-fast",
                           "models:deepseek-1", "models:a.b_c", "models:9"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(check_credential_name(good).ok());
  }
  const std::string long_id(65, 'a');
  // The explicit length 10 keeps the NUL and the b after it. Without it the string would end as
  // "models:a", which has the form of a good name.
  for (const std::string& bad :
       {std::string("deepseek"), std::string("models:"), std::string(":deepseek"),
        std::string("settings:deepseek"), std::string("Models:deepseek"), std::string("models:-x"),
        std::string("models:a:b"), std::string("models:a b"), std::string("models:../x"),
        std::string("models:深度"), std::string("models:a\n"), std::string("models:a\0b", 10),
        "models:" + long_id}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(check_credential_name(bad).ok());
  }
}

TEST(CredentialCommands, SetGetDelete) {
  MemoryStore store;
  auto set =
      credential_command(store, "set_credential", {{"name", "models:glm"}, {"secret", "sk-ABC"}});
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(*set, nullptr);
  EXPECT_EQ(*credential_command(store, "get_credential", {{"name", "models:glm"}}), "sk-ABC");
  // A name that was never stored answers null, not an error.
  EXPECT_EQ(*credential_command(store, "get_credential", {{"name", "models:qwen"}}), nullptr);
  ASSERT_TRUE(credential_command(store, "delete_credential", {{"name", "models:glm"}}).ok());
  ASSERT_TRUE(credential_command(store, "delete_credential", {{"name", "models:glm"}}).ok());
  EXPECT_EQ(*credential_command(store, "get_credential", {{"name", "models:glm"}}), nullptr);
}

TEST(CredentialCommands, RefusalsNeverCarryTheSecret) {
  MemoryStore store;
  const std::string secret = "sk-SECRET-123";
  const std::pair<json, std::string> cases[] = {
      {{{"name", "bad name"}, {"secret", secret}},
       "invalid args `name` for command `set_credential`: invalid credential name: expected a "
       "settings map key, \":\" and an entry id"},
      {{{"name", "models:glm"}, {"secret", 42}},
       "invalid args `secret` for command `set_credential`: expected a string"},
      {{{"name", "models:glm"}, {"secret", ""}},
       "invalid args `secret` for command `set_credential`: must not be empty"},
      {{{"secret", secret}},
       "invalid args `name` for command `set_credential`: command set_credential missing "
       "required key name"},
  };
  // The whole message is compared, so a secret added anywhere in it would fail the case.
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(expected);
    auto result = credential_command(store, "set_credential", args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), expected);
  }
  // Arguments are checked before the store is touched, so none of the refused calls left an entry.
  EXPECT_TRUE(store.m_secrets.empty());

  store.m_down = true;
  auto down =
      credential_command(store, "set_credential", {{"name", "models:glm"}, {"secret", secret}});
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().code(), ErrorCode::unavailable);
  // A failure of the store itself must not quote the secret either.
  EXPECT_EQ(down.error().message().find(secret), std::string::npos);
}

}  // namespace
}  // namespace inkmere
