// The per-user data folder, shared by the project database, the chat stream log and the media
// store.
//
// The base folder is the local application data folder: `LOCALAPPDATA` when it is set (and is
// valid UTF-8 text), else on Linux `$XDG_DATA_HOME`, else `$HOME/.local/share`, else "." (the
// working folder). The data folder is "sivelo-creator" inside it.
#pragma once

#include <filesystem>

#include "core/base/result.h"

namespace inkmere {

inline constexpr const char* k_data_folder_name = "sivelo-creator";

// The base folder, as the environment gives it now.
std::filesystem::path local_app_data_base();

// local_app_data_base() / "sivelo-creator", without creating it.
std::filesystem::path data_dir_path();

// Creates the data folder with any missing parents and returns it; an existing folder is no
// error. Fails with "Failed to create data directory: {reason}".
Result<std::filesystem::path> ensure_data_dir();

}  // namespace inkmere
