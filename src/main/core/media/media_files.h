// The media file commands: store media the interface generated, read files back, find moved ones.
//
// Media are stored below a base folder (the `dir` argument, else the local application data
// folder) in "sivelo-creator/media/images" or ".../videos", under a fresh UUID name with an
// extension taken from the media type; the reply "file:" + canonical path is the reference the
// interface keeps. None of the commands touches the shared state; each may be called from any
// thread, and `resolve_media_file` may take long (a bounded search of several folder trees).
//
//   ASSIGN_OR_RETURN(std::string reference, save_media_file("", "images", data_url));
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/app_handle.h"
#include "core/base/result.h"

namespace inkmere {

// Stores `data` (a data URL or plain base64) below `dir` (or the local application data folder)
// and returns "file:" + the stored file's path.
Result<std::string> save_media_file(std::string_view dir, std::string_view subdir,
                                    std::string_view data);

// The whole file's bytes as standard base64. Only regular files of at most k_max_read_bytes
// (file_io.h) are read.
Result<std::string> read_file_base64(std::string_view path);

// `path` itself when it exists, else the first file of the same name found in the search roots.
Result<std::string> resolve_media_file(const AppHandle& app, std::string_view path,
                                       std::string_view storage_dir);

// The bounded search by name that resolve_media_file runs in each root.
inline constexpr int k_media_search_depth = 5;
// A folder is not listed once this many entries were read, counted over all roots of one call.
inline constexpr std::size_t k_media_search_entry_limit = 20001;

// Looks for a non-folder entry named exactly `name` (byte for byte) in `folder` and, `depth` - 1
// levels deep, in its sub-folders (except the skipped names such as ".git" and "node_modules").
// Every entry read adds 1 to `entries`; a folder is not listed when `depth` is 0 or `entries` has
// reached the limit. Returns the path as joined, not canonicalized.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder,
                                                         const std::filesystem::path& name,
                                                         int depth, std::size_t& entries);

}  // namespace inkmere
