/*
 * Checks the content security policy from its JSON form to the header text. The embedded JSON is
 * parsed once per test into ordered directives, which are compared source by source, then as
 * joined text, and then with page digests added. The last test builds JSON around bad provider
 * origins and expects the parser to refuse each one. Order matters throughout, because directives
 * are addressed by index and the text is matched at its start and end.
 */
#include "core/config/csp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/app_context.h"

namespace inkmere {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Kept in the order the policy lists them, since the connect-src comparison below is ordered.
const std::vector<std::string> k_provider_origins = {
    "https://api.deepseek.com",
    "https://api.moonshot.cn",
    "https://api.baichuan-ai.com",
    "https://dashscope.aliyuncs.com",
    "https://open.bigmodel.cn",
    "https://ark.cn-beijing.volces.com",
    "https://api.siliconflow.cn",
    "https://chatglm.cn",
    "https://api.minimax.chat",
    "https://api.longcat.chat",
    "https://api.agileloop.ai",
    "https://api.agnes-ai.com",
    "https://api.x.ai",
    "https://api.lmstudio.ai",
};

ContentSecurityPolicy embedded_policy() {
  auto policy = parse_content_security_policy(embedded_csp_json());
  EXPECT_TRUE(policy.ok()) << policy.error().message();
  // EXPECT does not stop the test, so a failed parse is recorded and an empty policy returned
  // instead of reading a missing value.
  return policy.ok() ? *policy : ContentSecurityPolicy{};
}

TEST(ContentSecurityPolicy, DirectivesInOrderWithTheirSources) {
  const auto policy = embedded_policy();
  // Stops before d[0] to d[6] are indexed if the policy is shorter than expected.
  ASSERT_EQ(policy.directives.size(), 7u);
  std::vector<std::string> names;
  for (const auto& d : policy.directives) names.push_back(d.name);
  EXPECT_THAT(names, ElementsAre("default-src", "connect-src", "style-src", "font-src", "img-src",
                                 "media-src", "script-src"));

  const auto& d = policy.directives;
  EXPECT_THAT(d[0].sources, ElementsAre("'self'", "blob:"));

  // The provider origins sit between two groups of fixed sources: 2 + 14 + 5 = 21 entries in all.
  std::vector<std::string> connect = {"'self'", "http://localhost:*"};
  connect.insert(connect.end(), k_provider_origins.begin(), k_provider_origins.end());
  for (const char* s :
       {"http://127.0.0.1:*", "ws://127.0.0.1:*", "ws://localhost:*", "data:", "blob:"})
    connect.emplace_back(s);
  EXPECT_THAT(d[1].sources, ElementsAreArray(connect));

  EXPECT_THAT(d[2].sources, ElementsAre("'self'", "'unsafe-inline'", "https://cdn.jsdelivr.net"));
  EXPECT_THAT(d[3].sources, ElementsAre("'self'", "https://cdn.jsdelivr.net", "data:"));
  EXPECT_THAT(d[4].sources,
              ElementsAre("'self'", "data:", "https:", "http://127.0.0.1:*", "blob:"));
  EXPECT_THAT(d[5].sources, ElementsAre("data:", "https:", "http://127.0.0.1:*", "blob:"));
  EXPECT_THAT(d[6].sources, ElementsAre("'self'", "'unsafe-inline'"));
}

TEST(ContentSecurityPolicy, TextForm) {
  const auto text = embedded_policy().to_string();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins this way. The trailing space shows that more sources follow.
  EXPECT_EQ(text.rfind("default-src 'self' blob:; connect-src 'self' http://localhost:* "
                       "https://api.deepseek.com ",
                       0),
            0u);
  EXPECT_NE(
      text.find(
          "; media-src data: https: http://127.0.0.1:* blob:; script-src 'self' 'unsafe-inline'"),
      std::string::npos);
  // Ending on the quote of the last source means that no separator follows the final directive.
  EXPECT_EQ(text.back(), '\'');
  EXPECT_EQ(text.find(";;"), std::string::npos);
}

TEST(ContentSecurityPolicy, PageDigestsGoToScriptSrcOnly) {
  const auto policy = embedded_policy();
  const auto text = policy.policy_for_page({"'sha256-a'", "'sha256-b'"});
  // script-src is the last directive, so its added digests end the whole text in the order they
  // were passed.
  EXPECT_TRUE(text.ends_with("script-src 'self' 'unsafe-inline' 'sha256-a' 'sha256-b'"));
  // With no digests the page policy is exactly the plain text form.
  EXPECT_EQ(policy.policy_for_page({}), policy.to_string());
}

TEST(ContentSecurityPolicy, RejectsOriginsThatAreNotHttpsOrigins) {
  // In turn: the wrong scheme, a path after the host, no host at all, and capital letters in the
  // host.
  const std::string_view bad[] = {"http://api.example.com", "https://api.example.com/v1",
                                  "https://", "https://Api.Example.com"};
  for (auto origin : bad) {
    SCOPED_TRACE(std::string(origin));
    // The rest of the document is kept minimal, and the exact message below ties the refusal to
    // the origin and not to the empty directive list.
    const std::string json = R"({"providerOrigins":[{"provider":"x","origin":")" +
                             std::string(origin) +
                             R"("}],"cdnOrigin":"https://cdn.example.com",)"
                             R"("directives":[]})";
    auto policy = parse_content_security_policy(json);
    ASSERT_FALSE(policy.ok());
    EXPECT_EQ(policy.error().message(),
              "provider origin is not an https origin: " + std::string(origin));
  }
}

}  // namespace
}  // namespace inkmere
