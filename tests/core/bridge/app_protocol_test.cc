/*
 * Runs requests for the application's own pages through serve_app_request() against the embedded
 * assets, without a web view. The tests hold that interface routes get the same HTML as the root,
 * that the page's policy is built from its script digests, and that a foreign host or a POST is
 * refused with a status and a text.
 */
#include "core/bridge/app_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace inkmere {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Built on first use and shared by the tests, which only read it.
const AppContext& context() {
  static const AppContext built = [] {
    auto result = build_app_context(embedded_asset_table());
    EXPECT_TRUE(result.ok()) << result.error().message();
    return std::move(result).value();
  }();
  return built;
}

// Takes the first header with exactly this name; the result is empty when there is none, so a
// non-empty result shows that the policy was sent.
std::string header(const ProtocolResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

TEST(ServeAppRequest, PagesComeFromTheTableWithTheirPolicy) {
  const auto root = serve_app_request(context(), "GET", "sivelo://localhost/");
  ASSERT_EQ(root.status, 200) << root.body;
  EXPECT_EQ(root.content_type, "text/html; charset=utf-8");
  EXPECT_THAT(root.body, HasSubstr("<div id=\"root\"></div>"));
  const auto page = context().assets->serve("/index.html");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(header(root, "Content-Security-Policy"),
            context().policy.policy_for_page(page->script_digests));

  // A route of the interface, with or without a query, loads the same page.
  for (std::string_view url :
       {"sivelo://localhost/index.html", "sivelo://localhost/canvas",
        "sivelo://localhost/novel/chapters?id=3#top", "sivelo://localhost"}) {
    SCOPED_TRACE(url);
    const auto routed = serve_app_request(context(), "GET", url);
    EXPECT_EQ(routed.status, 200);
    EXPECT_EQ(routed.body, root.body);
  }

  // Every module script the page names is served as a script.
  const std::string marker = "src=\"";
  // find() yields the first such tag. From src="/a.js" the code cuts out what stands between the
  // quotes, /a.js, and the origin put before it makes a full address.
  const auto at = root.body.find("<script type=\"module\" crossorigin src=\"");
  ASSERT_NE(at, std::string::npos) << root.body;
  const auto start = root.body.find(marker, at) + marker.size();
  const std::string script = root.body.substr(start, root.body.find('"', start) - start);
  const auto module = serve_app_request(context(), "GET", "sivelo://localhost" + script);
  EXPECT_EQ(module.status, 200);
  EXPECT_EQ(module.content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(header(module, "Content-Security-Policy").empty());
}

TEST(ServeAppRequest, RefusesOtherHostsAndMethods) {
  struct Case {
    std::string_view method;
    std::string_view url;
    int status;
    std::string_view body_start;
  };
  // localhost.example begins with the right host, so the host has to match as a whole, not by
  // prefix.
  const Case cases[] = {
      {"GET", "sivelo://other/", 403, "not an address of the application"},
      {"GET", "sivelo://localhost.example/", 403, "not an address of the application"},
      {"POST", "sivelo://localhost/", 405, "method not allowed: POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto response = serve_app_request(context(), c.method, c.url);
    EXPECT_EQ(response.status, c.status);
    EXPECT_THAT(response.body, StartsWith(std::string(c.body_start)));
  }
  // HEAD answers with the status and policy of a GET but without the body.
  const auto head = serve_app_request(context(), "HEAD", "sivelo://localhost/");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_FALSE(header(head, "Content-Security-Policy").empty());
}

}  // namespace
}  // namespace inkmere
