// The media file commands: store media the interface generated, read files back, find moved ones.
#pragma once

#include <string>
#include <string_view>

#include "app_handle.h"
#include "result.h"

namespace inkmere {

// Stores `data` (a data URL or plain base64) below `dir` (or the local application data folder)
// and returns "file:" + the stored file's path.
Result<std::string> save_media_file(std::string_view dir, std::string_view subdir,
                                    std::string_view data);

// The whole file's bytes as standard base64.
Result<std::string> read_file_base64(std::string_view path);

// `path` itself when it exists, else the first file of the same name found in the search roots.
Result<std::string> resolve_media_file(const AppHandle& app, std::string_view path,
                                       std::string_view storage_dir);

}  // namespace inkmere
