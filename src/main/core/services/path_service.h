// The shell's path service: lexical path arithmetic and the base folders of the running system.
//
// The pure commands work on text only and never touch the file system; they follow POSIX rules
// ("/" separates, "." and ".." are resolved lexically, a trailing "/" is dropped). Each command
// takes the JSON arguments the page sent and answers a JSON value or an error naming the bad key.
//
//   PathEnvironment env = PathEnvironment::from_process(config.identifier);
//   Result<nlohmann::json> dir = path_command(env, "resolve_directory",
//                                             {{"directory", "AppConfig"}, {"path", "a.json"}});
//
// Base folders (the `directory` argument of `resolve_directory`, letter case and a leading "$"
// ignored): the application's own folders AppConfig, AppData, AppLocalData, AppCache, AppLog,
// then Audio, Cache, Config, Data, Desktop, Document, Download, Exe, Font, Home, LocalData, Log,
// Picture, Public, Resource, Runtime, Temp, Template, Video. On Linux they come from the XDG
// variables (and `user-dirs.dirs` for the user folders); AppLocalData and AppLog are the host's
// own data folder (data_dir.h), where it keeps its database and logs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace inkmere {

// Everything the base folders depend on, so tests can give their own.
struct PathEnvironment {
  // The value of an environment variable, or nothing when it is unset or empty.
  std::function<std::optional<std::string>(std::string_view)> getenv;
  std::string identifier;             // "com.sivelo.creator"
  std::filesystem::path data_dir;     // the host's data folder
  std::filesystem::path exe_path;     // empty when unknown
  std::filesystem::path working_dir;  // what `resolve` starts from

  // The process's environment, data folder, executable and working folder.
  static PathEnvironment from_process(std::string identifier);
};

// Lexical helpers behind the commands.
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view working_dir);

// The folder named `name` (see the list above). Fails with invalid_argument for an unknown name
// and not_found when this system has no such folder.
Result<std::filesystem::path> base_directory(const PathEnvironment& env, std::string_view name);

// Runs one of the eight commands: basename {path, ext?}, dirname {path}, extname {path},
// is_absolute {path}, join {paths}, normalize {path}, resolve {paths},
// resolve_directory {directory, path?}. An unknown command is not_found.
Result<nlohmann::json> path_command(const PathEnvironment& env, std::string_view command,
                                    const nlohmann::json& args);

}  // namespace inkmere
