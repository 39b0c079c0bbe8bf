// The Secret Service store against a real keyring (run by with-keyring.sh) and without any
// session bus at all.
#include "shell/gtk/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace inkmere::gtk {
namespace {

namespace fs = std::filesystem;

bool file_holds(const fs::path& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text.find(needle) != std::string::npos;
}

TEST(SecretStoreWithService, StoresReadsReplacesAndRemoves) {
  SecretServiceStore store;
  const std::string secret = "sk-test-7f3a9c1e-密钥";
  ASSERT_TRUE(store.set("models:deepseek", secret).ok());
  ASSERT_TRUE(store.set("imageModels:deepseek", "another").ok());

  auto read = store.get("models:deepseek");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, secret);

  ASSERT_TRUE(store.set("models:deepseek", "sk-replaced").ok());
  EXPECT_EQ(*store.get("models:deepseek"), "sk-replaced");
  EXPECT_EQ(*store.get("imageModels:deepseek"), "another");  // the map key tells them apart

  ASSERT_TRUE(store.remove("models:deepseek").ok());
  ASSERT_TRUE(store.remove("models:deepseek").ok());  // removing nothing is no error
  auto gone = store.get("models:deepseek");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
  EXPECT_EQ(*store.get("imageModels:deepseek"), "another");

  // What the keyring keeps on disk is encrypted: the secret stands in no file of the home.
  ASSERT_TRUE(store.set("videoModels:seedance", secret).ok());
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) {
      EXPECT_FALSE(file_holds(entry.path(), secret)) << entry.path();
    }
  }
}

TEST(SecretStoreWithoutService, FailsClearlyAndWritesNothing) {
  SecretServiceStore store;
  const std::string secret = "sk-never-written-4411";
  auto set = store.set("models:glm", secret);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().code(), ErrorCode::unavailable);
  EXPECT_NE(set.error().message().find("no Secret Service is available"), std::string::npos)
      << set.error().message();
  EXPECT_NE(set.error().message().find("models:glm"), std::string::npos);
  EXPECT_EQ(set.error().message().find(secret), std::string::npos);

  auto get = store.get("models:glm");
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().code(), ErrorCode::unavailable);
  EXPECT_FALSE(store.remove("models:glm").ok());
}

}  // namespace
}  // namespace inkmere::gtk
