/*
 * Checks the configuration embedded in the program and the context built from it. The embedded
 * JSON is parsed into an AppConfig whose values are compared one by one, then build_app_context is
 * shown to join policy, icon and asset table. The remaining tests feed small inputs to the parsers
 * to pin down what they refuse and how they report it.
 */
#include "core/config/app_config.h"

#include <gtest/gtest.h>

#include "core/config/app_context.h"

namespace inkmere {
namespace {

TEST(AppConfig, EmbeddedValues) {
  auto parsed = parse_app_config(embedded_app_config_json());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const AppConfig& config = *parsed;
  EXPECT_EQ(config.identifier, "com.sivelo.creator");
  EXPECT_EQ(config.product_name, "砚舟创作");
  EXPECT_EQ(config.version, (SemanticVersion{0, 5, 9}));
  EXPECT_EQ(config.version.to_string(), "0.5.9");
  EXPECT_EQ(config.dev_url, "http://localhost:1420/");
  EXPECT_EQ(config.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));

  EXPECT_EQ(config.package.name, "砚舟创作");
  EXPECT_EQ(config.package.version, config.version);
  EXPECT_EQ(config.package.authors, "");
  EXPECT_EQ(config.package.description, "AI小说创作助手");
  EXPECT_EQ(config.package.crate_name, "inkmere");

  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig* main = config.window("main");
  // Stops here on a null window, because the checks below dereference it.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "砚舟创作");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(main->min_width, 1024);
  EXPECT_EQ(main->min_height, 700);
  EXPECT_TRUE(main->resizable);
  EXPECT_TRUE(main->maximizable);
  // An unknown label gives a null pointer, not a default window.
  EXPECT_EQ(config.window("other"), nullptr);
}

TEST(AppConfig, ContextCarriesConfigPolicyIconAndAssets) {
  auto context = build_app_context(embedded_asset_table());
  ASSERT_TRUE(context.ok()) << context.error().message();
  // Compares addresses: the context refers to the table it was given and holds no copy.
  EXPECT_EQ(context->assets, &embedded_asset_table());
  EXPECT_EQ(context->policy.directives.size(), 7u);
  EXPECT_EQ(context->icon.width, 256);
  EXPECT_EQ(context->icon.height, 256);
  // Four bytes per pixel: 256 * 256 * 4 = 262144. The size is asserted first because the alpha
  // lookups index without a bounds check; the last corner reads (255 * 256 + 255) * 4 + 3 =
  // 262143, the final byte.
  ASSERT_EQ(context->icon.rgba.size(), 262144u);
  // The corners lie outside the rounded square and are fully transparent.
  const auto alpha = [&](int x, int y) { return context->icon.rgba[(y * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(255, 0), 0);
  EXPECT_EQ(alpha(0, 255), 0);
  EXPECT_EQ(alpha(255, 255), 0);
  EXPECT_EQ(alpha(128, 128), 255);
}

TEST(SemanticVersion, ParsesOnlyPlainTriples) {
  EXPECT_EQ(parse_semantic_version("10.0.123").value(), (SemanticVersion{10, 0, 123}));
  // Covers too few and too many parts, a leading zero, letters, a suffix, an empty part and a
  // minus sign.
  for (std::string_view bad :
       {"", "0.5", "0.5.9.0", "0.05.9", "a.b.c", "0.5.9-beta", "0..9", "-1.0.0"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(parse_semantic_version(bad).ok());
  }
}

TEST(AppConfig, MissingMemberIsNamed) {
  // The two members given here are accepted, so the error names the version as the first one
  // missing.
  auto parsed = parse_app_config(R"({"identifier":"x","productName":"y"})");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "missing app.version");
}

}  // namespace
}  // namespace inkmere
