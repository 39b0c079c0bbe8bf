// The embedded interface assets and the rule by which the shell serves them.
//
// The build turns every file of the built interface into one Brotli stream in a generated table
// (key = the file's path below the output folder, with forward slashes and a leading "/").
// `AssetTable::serve` maps a request path to a file and decompresses it:
//
//   const AssetTable& table = embedded_asset_table();
//   Result<ServedAsset> page = table.serve("/canvas");   // falls back to "/index.html"
//
// A table is immutable and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace inkmere {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;  // the stored (compressed) bytes
  std::size_t served_size = 0;           // size after decompression
};

// Script digests added to the policy's script-src when a page is served: `global` for every
// page, `per_page` keyed by the page's asset key.
struct PolicyDigests {
  std::vector<std::string> global;
  std::map<std::string, std::vector<std::string>, std::less<>> per_page;
};

struct ServedAsset {
  std::string key;                          // the key that was found, after the fallback
  std::string content_type;                 // from the key's extension
  std::string body;                         // the decompressed file
  std::vector<std::string> script_digests;  // global digests, then the page's own
};

class AssetTable {
 public:
  // `assets` must outlive the table; keys must be unique.
  AssetTable(std::span<const EmbeddedAsset> assets, PolicyDigests digests);

  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> entries() const { return m_assets; }
  const PolicyDigests& digests() const { return m_digests; }

  // The key the request path resolves to: "/" and "" mean "/index.html"; otherwise the key
  // itself, then key + ".html", key + "/index.html", and last "/index.html". A query or fragment
  // is ignored. Fails with "asset not found: {key}" only when none of these exists.
  Result<const EmbeddedAsset*> resolve(std::string_view request_path) const;

  // Resolves and decompresses. The body is byte for byte the built file.
  Result<ServedAsset> serve(std::string_view request_path) const;

 private:
  std::span<const EmbeddedAsset> m_assets;
  std::map<std::string_view, const EmbeddedAsset*, std::less<>> m_index;
  PolicyDigests m_digests;
};

// The content type for a key's extension ("text/html; charset=utf-8" for ".html", and so on);
// "application/octet-stream" for an unknown one.
std::string_view content_type_for(std::string_view key);

// Decompresses one Brotli stream whose decompressed size is known.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                      std::size_t expected_size);

// The table generated from the built interface (defined in the generated sources).
const AssetTable& embedded_asset_table();

}  // namespace inkmere
