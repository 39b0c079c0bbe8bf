/*
 * Finds an embedded interface file for a request path and returns it decompressed, with its
 * content type and, for HTML pages, its script digests. A request is first normalised to a key,
 * then tried against a short series of fallbacks that ends at the index page, and the file that
 * was found decides everything else in the answer. The lookup index points into the caller's asset
 * array, so that array must outlive the table.
 */
#include "core/config/assets.h"

#include <brotli/decode.h>

namespace inkmere {
namespace {

constexpr std::string_view k_index_key = "/index.html";

// The path part of a request: without query or fragment, "%XX" escapes decoded.
std::string request_key(std::string_view request_path) {
  // The query is cut off before decoding, so an escaped "%3F" remains part of the file name:
  // "/a%3Fb?x=1" becomes "/a?b".
  const auto end = request_path.find_first_of("?#");
  if (end != std::string_view::npos) request_path = request_path.substr(0, end);
  std::string key;
  key.reserve(request_path.size() + 1);
  for (std::size_t i = 0; i < request_path.size(); ++i) {
    const char c = request_path[i];
    // Both digits must lie inside the path. An incomplete or non-hexadecimal escape such as "%4"
    // or "%zz" is copied as it stands.
    if (c == '%' && i + 2 < request_path.size()) {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      const int hi = hex(request_path[i + 1]);
      const int lo = hex(request_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        key += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    key += c;
  }
  // This test follows decoding, so "%2F" also means the index page. The returned key is never
  // empty and starts with "/", which resolve relies on.
  if (key.empty() || key == "/") return std::string(k_index_key);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets, PolicyDigests digests)
    : m_assets(assets), m_digests(std::move(digests)) {
  // The index holds views and pointers into the asset array instead of copies. For a repeated key,
  // emplace would keep the first entry.
  for (const auto& asset : m_assets) m_index.emplace(asset.key, &asset);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? nullptr : it->second;
}

Result<const EmbeddedAsset*> AssetTable::resolve(std::string_view request_path) const {
  const std::string key = request_key(request_path);
  if (const auto* asset = find(key)) return asset;
  if (const auto* asset = find(key + ".html")) return asset;
  std::string nested = key;
  // Without this, "/docs/" would be looked up as "/docs//index.html".
  if (nested.back() == '/') nested.pop_back();
  if (const auto* asset = find(nested + "/index.html")) return asset;
  // An unknown path such as "/missing.js" gets the index page rather than an error, provided the
  // table has one.
  if (const auto* asset = find(k_index_key)) return asset;
  return not_found("asset not found: " + key);
}

Result<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  ASSIGN_OR_RETURN(const EmbeddedAsset* asset, resolve(request_path));
  ServedAsset served;
  served.key = std::string(asset->key);
  // The type comes from the key that was found, not from the request, so a path that fell back to
  // the index page is labelled as HTML.
  served.content_type = std::string(content_type_for(asset->key));
  ASSIGN_OR_RETURN(served.body, brotli_decompress(asset->brotli, asset->served_size));
  if (ends_with(served.key, ".html")) {
    served.script_digests = m_digests.global;
    // A page without digests of its own still carries the global ones.
    if (auto it = m_digests.per_page.find(served.key); it != m_digests.per_page.end())
      served.script_digests.insert(served.script_digests.end(), it->second.begin(),
                                   it->second.end());
  }
  return served;
}

std::string_view content_type_for(std::string_view key) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry k_types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The match is case-sensitive and includes the dot, so "/a.mjs" does not match ".js" and
  // "/A.PNG" gets the default type.
  for (const auto& entry : k_types)
    if (ends_with(key, entry.extension)) return entry.type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                      std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // On entry this is the room in the buffer; the decoder replaces it with the number of bytes
  // written.
  std::size_t decoded_size = expected_size;
  const auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // The size is compared as well because a stream that is too short decodes successfully and would
  // leave zero bytes at the end. One that is too long fails for lack of room.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected_size)
    return internal_error("embedded asset is corrupt (Brotli stream did not decode to " +
                          std::to_string(expected_size) + " bytes)");
  return out;
}

}  // namespace inkmere
