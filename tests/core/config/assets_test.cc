/*
 * Tests how request paths become served files. Small tables of Brotli-compressed bodies show the
 * path fallbacks, the decompressed body, the content type and the script digests, as well as the
 * two failures: no match and a corrupt stream. The last tests turn to the embedded table and
 * compare it with the built interface on disk and with the links in its own page. Since an unknown
 * path can be answered with the index page, a successful serve alone proves little, so tests also
 * compare the returned key.
 */
#include "core/config/assets.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace inkmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::vector<std::uint8_t> compress(std::string_view text) {
  // The encoder needs its whole output buffer up front, so this reserves the worst case plus a
  // little room, which also keeps the buffer non-empty.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// A small table built the way the generator builds the real one.
class FixtureTable {
 public:
  explicit FixtureTable(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [key, body] : files) {
      m_keys.push_back(key);
      m_data.push_back(compress(body));
      m_sizes.push_back(body.size());
    }
    // A second pass, made once the keys and data are complete: building assets in the first loop
    // would let later push_back calls move the strings and buffers they were made from.
    for (std::size_t i = 0; i < m_keys.size(); ++i)
      m_assets.push_back({m_keys[i], m_data[i], m_sizes[i]});
    // One digest applies to every page and one to /index.html alone, so a test can tell the two
    // sources apart.
    m_table.emplace(m_assets,
                    PolicyDigests{{"'sha256-global'"}, {{"/index.html", {"'sha256-page'"}}}});
  }
  const AssetTable& table() const { return *m_table; }

 private:
  // The first three vectors run in parallel: index i describes the same file in each. m_sizes
  // holds the length before compression.
  std::vector<std::string> m_keys;
  std::vector<std::vector<std::uint8_t>> m_data;
  std::vector<std::size_t> m_sizes;
  std::vector<EmbeddedAsset> m_assets;
  // Optional because the table can be built only after the constructor body has filled m_assets.
  std::optional<AssetTable> m_table;
};

TEST(AssetTable, ResolvesRequestPathsByTheFallbackOrder) {
  FixtureTable fixture({{"/index.html", "<page>"},
                        {"/assets/app-1.js", "console.log(1)"},
                        {"/about.html", "<about>"},
                        {"/guide/index.html", "<guide>"},
                        {"/中文.txt", "text"}});
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  // An exact key wins, then the path with .html, then its index.html, and last the root page. So
  // /about gives /about.html, while /guide has no /guide.html and lands on /guide/index.html.
  // Query and fragment are dropped, percent escapes are decoded, and a missing leading slash is
  // added.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/canvas", "/index.html"},  // an interface route
      {"/canvas/", "/index.html"},
      {"/NOVEL/chapter/3", "/index.html"},
      {"/favicon.svg", "/index.html"},  // the page's icon is not embedded
      {"/assets/app-1.js", "/assets/app-1.js"},
      {"/assets/app-1.js?v=2#x", "/assets/app-1.js"},
      {"/about", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/%E4%B8%AD%E6%96%87.txt", "/中文.txt"},
      {"assets/app-1.js", "/assets/app-1.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto served = fixture.table().serve(c.path);
    // Asserted before the key is read, since a failed result has no asset to look at.
    ASSERT_TRUE(served.ok()) << served.error().message();
    EXPECT_EQ(served->key, c.key);
  }
}

TEST(AssetTable, FailsOnlyWhenNoFallbackExists) {
  // Without /index.html the last fallback is gone too, so a miss becomes an error that repeats the
  // requested path.
  FixtureTable fixture({{"/assets/app-1.js", "x"}});
  auto served = fixture.table().serve("/missing");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().message(), "asset not found: /missing");
  EXPECT_EQ(served.error().code(), ErrorCode::not_found);
  EXPECT_TRUE(fixture.table().serve("/assets/app-1.js").ok());
}

TEST(AssetTable, ServesBodyTypeAndPageDigests) {
  FixtureTable fixture({{"/index.html", "<!doctype html>页面"}, {"/a.css", "b{}"}});
  auto page = fixture.table().serve("/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->body, "<!doctype html>页面");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  // The global digest comes first and the page's own second; the stylesheet below gets neither.
  EXPECT_THAT(page->script_digests, ::testing::ElementsAre("'sha256-global'", "'sha256-page'"));
  auto style = fixture.table().serve("/a.css");
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(style->content_type, "text/css; charset=utf-8");
  EXPECT_TRUE(style->script_digests.empty());
}

TEST(AssetTable, CorruptStreamIsAnError) {
  const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  // The bytes are no Brotli stream and the stated size is 10, so the lookup succeeds and the
  // failure comes from decompression.
  const EmbeddedAsset assets[] = {{"/index.html", garbage, 10}};
  AssetTable table(assets, {});
  auto served = table.serve("/");
  ASSERT_FALSE(served.ok());
  EXPECT_THAT(served.error().message(), HasSubstr("corrupt"));
}

TEST(ContentType, ByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-AbC.js", "text/javascript; charset=utf-8"},
      {"/assets/index-AbC.css", "text/css; charset=utf-8"},
      {"/assets/remixicon-x.woff2", "font/woff2"},
      {"/assets/x.ttf", "font/ttf"},
      {"/assets/x.svg", "image/svg+xml"},
      {"/assets/x.png", "image/png"},
      {"/assets/x.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) {
    SCOPED_TRACE(std::string(key));
    EXPECT_EQ(content_type_for(key), type);
  }
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings and other bytes as they are, which the byte-for-byte comparison
  // depends on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The generated table against the built interface it was made from.
TEST(EmbeddedAssets, ServeTheBuiltFilesByteForByte) {
  // The directory comes from a macro that must be defined when this test is compiled.
  const fs::path dist = SIVELO_UI_DIST;
  const AssetTable& table = embedded_asset_table();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys use forward slashes on every platform, hence generic_string: assets/x.js under the
    // directory becomes /assets/x.js.
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(key);
    auto served = table.serve(key);
    ASSERT_TRUE(served.ok()) << served.error().message();
    // Rules out the fallback: a file absent from the table would otherwise come back as the index
    // page.
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->body, read_file(entry.path()));
  }
  // The loop proves that each file is in the table; equal counts prove that the table holds
  // nothing more.
  EXPECT_EQ(files, table.entries().size());
}

TEST(EmbeddedAssets, PageNamesOnlyEmbeddedScriptsAndStyles) {
  const AssetTable& table = embedded_asset_table();
  auto page = table.serve("/");
  ASSERT_TRUE(page.ok());
  EXPECT_THAT(page->body, HasSubstr("<html lang=\"zh-CN\">"));
  EXPECT_THAT(page->body, HasSubstr("<title>砚舟创作</title>"));
  EXPECT_THAT(page->body, HasSubstr("<div id=\"root\"></div>"));
  // Matches only a script tag without attributes, so the module script checked next does not trip
  // it.
  EXPECT_THAT(page->body, ::testing::Not(HasSubstr("<script>")));

  const std::regex module_script(R"re(<script type="module" crossorigin src="([^"]+)")re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page->body, match, module_script));
  auto script = table.serve(match[1].str());
  ASSERT_TRUE(script.ok());
  // Group 1 is the src value, and the key must equal it because a missing script would be served
  // as the page.
  EXPECT_EQ(script->key, match[1].str());
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");

  const std::regex linked(
      R"re(<link rel="(stylesheet|modulepreload)" crossorigin href="([^"]+)")re");
  // The iterator refers to the body and the regex without owning them, so both must outlive the
  // loop.
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), linked);
       it != std::sregex_iterator(); ++it) {
    SCOPED_TRACE((*it)[2].str());
    // Uses find, which looks for the key itself, where serve would hide a missing file behind the
    // root page.
    EXPECT_NE(table.find((*it)[2].str()), nullptr);
  }
}

}  // namespace
}  // namespace inkmere
