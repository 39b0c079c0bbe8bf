/*
 * Answers questions about "/"-separated path text and finds the user's standard folders from
 * environment variables. `path_command` reads the arguments and picks the function; most answers
 * are pure text work, with `normalize_path` as the shared last step of joining and resolving.
 * `base_directory` builds a `Folders` for a single lookup, which reads variables through the
 * function in `PathEnvironment` and not from the process directly. Among the commands only
 * `resolve_directory` may read a file, the user's `user-dirs.dirs`.
 */
#include "core/services/path_service.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "core/base/data_dir.h"
#include "core/base/json_text.h"
#include "core/base/text.h"
#include "core/call/args.h"

namespace inkmere {
namespace {

bool is_absolute_text(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Stops at one character, so "///" becomes "/" and the root survives.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/a/b/" gives "b". The root gives empty text, which the `basename` command reports as an error.
std::string base_name(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a//b" is cut at its last slash to "/a/", and the loop below trims that to "/a". "/a" leaves
// nothing before the slash, hence "/"; a bare "a" has no slash, hence ".".
std::string dir_name(std::string_view path) {
  path = strip_trailing_slashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? "/" : std::string(parent);
}

// The extension without its dot; a leading dot (".bashrc") and a trailing one ("a.") give none.
std::string ext_name(std::string_view path) {
  // Working on the last component keeps dots in folder names out of it: "/a.d/file" has no
  // extension, "x.tar.gz" has "gz".
  const std::string name = base_name(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// A value of `user-dirs.dirs`: "$HOME/Desktop" or an absolute path, in double quotes.
std::optional<std::filesystem::path> user_dir_value(std::string value, const std::string& home) {
  // The quotes go only as a pair. Values from environment variables come through here too, usually
  // without any.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.rfind("$HOME", 0) == 0) {
    // Without this check "$HOME/Music" would become "/Music" and pass as an absolute path.
    if (home.empty()) return std::nullopt;
    // 5 is the length of "$HOME": with home "/home/u", "$HOME/Desktop" becomes "/home/u/Desktop".
    value = home + value.substr(5);
  }
  if (!is_absolute_text(value)) return std::nullopt;
  return std::filesystem::path(normalize_path(value));
}

// Maps folder names to paths. It holds a reference to the `PathEnvironment`, which must outlive
// it, and reads HOME once on construction.
class Folders {
 public:
  explicit Folders(const PathEnvironment& env) : m_env(env) {
    // `getenv` may be an unset std::function, and calling that would throw; HOME then counts as
    // empty.
    m_home = env.getenv ? env.getenv("HOME").value_or("") : "";
  }

  // Names match without regard to case and with or without one leading "$", so "$Desktop" and
  // "desktop" are the same. `requested` keeps the caller's spelling for error texts.
  Result<std::filesystem::path> lookup(std::string_view requested) const {
    std::string name = lower_ascii(requested);
    if (!name.empty() && name.front() == '$') name.erase(0, 1);
    const std::string& id = m_env.identifier;
    // The "app" names add the identifier below the base folder; "config", "data" and "cache"
    // answer the base itself.
    if (name == "appconfig") return child(xdg("XDG_CONFIG_HOME", ".config"), id);
    if (name == "appdata") return child(xdg("XDG_DATA_HOME", ".local/share"), id);
    // These two follow the configured data folder, not an XDG variable.
    if (name == "applocaldata" || name == "applog") return m_env.data_dir;
    if (name == "appcache") return child(xdg("XDG_CACHE_HOME", ".cache"), id);
    if (name == "cache") return xdg("XDG_CACHE_HOME", ".cache");
    if (name == "config") return xdg("XDG_CONFIG_HOME", ".config");
    if (name == "data" || name == "localdata") return xdg("XDG_DATA_HOME", ".local/share");
    if (name == "log") return xdg("XDG_STATE_HOME", ".local/state");
    if (name == "exe") return xdg("XDG_BIN_HOME", ".local/bin");
    if (name == "font") return child(xdg("XDG_DATA_HOME", ".local/share"), "fonts");
    if (name == "home") return home(requested);
    if (name == "resource") {
      // `from_process` fills `exe_path` on Linux only, and leaves it empty if the link cannot be
      // read.
      if (m_env.exe_path.empty()) return not_found("the resource folder is not known");
      return m_env.exe_path.parent_path();
    }
    if (name == "runtime") return absolute_env("XDG_RUNTIME_DIR", requested);
    if (name == "temp") {
      auto tmp = absolute_env("TMPDIR", requested);
      // An unset or relative TMPDIR falls back to /tmp, so this name does not fail.
      return tmp.ok() ? tmp : Result<std::filesystem::path>(std::filesystem::path("/tmp"));
    }
    // The value is the middle of the variable name: "video" leads to XDG_VIDEOS_DIR.
    static const std::map<std::string, std::string, std::less<>> user_dirs = {
        {"audio", "MUSIC"},        {"desktop", "DESKTOP"},  {"document", "DOCUMENTS"},
        {"download", "DOWNLOAD"},  {"picture", "PICTURES"}, {"public", "PUBLICSHARE"},
        {"template", "TEMPLATES"}, {"video", "VIDEOS"},
    };
    if (auto it = user_dirs.find(name); it != user_dirs.end())
      return user_dir(it->second, requested);
    return invalid_argument("unknown base directory `" + std::string(requested) + "`");
  }

 private:
  // A variable set to empty text counts as unset.
  std::optional<std::string> env(std::string_view name) const {
    if (!m_env.getenv) return std::nullopt;
    auto value = m_env.getenv(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  }

  // `requested` serves the error text only; `xdg` passes its variable name there.
  Result<std::filesystem::path> home(std::string_view requested) const {
    if (!is_absolute_text(m_home)) {
      return not_found("the " + std::string(requested) + " folder is not known: HOME is not set");
    }
    return std::filesystem::path(normalize_path(m_home));
  }

  Result<std::filesystem::path> absolute_env(std::string_view variable,
                                             std::string_view requested) const {
    auto value = env(variable);
    if (!value || !is_absolute_text(*value)) {
      return not_found("the " + std::string(requested) +
                       " folder is not known: " + std::string(variable) + " is not set");
    }
    return std::filesystem::path(normalize_path(*value));
  }

  // An XDG base variable; relative values are ignored, as the XDG rules ask.
  Result<std::filesystem::path> xdg(std::string_view variable, std::string_view below_home) const {
    if (auto value = env(variable); value && is_absolute_text(*value)) {
      return std::filesystem::path(normalize_path(*value));
    }
    // With XDG_CACHE_HOME unset and HOME "/home/u", the answer is "/home/u/.cache". This fails
    // only when HOME is no absolute path either.
    ASSIGN_OR_RETURN(std::filesystem::path base, home(variable));
    return std::filesystem::path(normalize_path(base.string() + "/" + std::string(below_home)));
  }

  // Takes a Result so that `lookup` can nest the calls; a failed base passes through unchanged.
  static Result<std::filesystem::path> child(Result<std::filesystem::path> base,
                                             std::string_view name) {
    if (!base.ok()) return base;
    return *base / std::string(name);
  }

  // Tries the environment variable, then `user-dirs.dirs`, then, for the desktop alone, a fixed
  // folder below HOME.
  Result<std::filesystem::path> user_dir(const std::string& key, std::string_view requested) const {
    const std::string variable = "XDG_" + key + "_DIR";
    if (auto value = env(variable)) {
      // An unusable value, such as a relative path, falls through to the file instead of failing.
      if (auto dir = user_dir_value(*value, m_home)) return *dir;
    }
    if (auto config = xdg("XDG_CONFIG_HOME", ".config"); config.ok()) {
      std::ifstream file(*config / "user-dirs.dirs");
      std::string line;
      // If the file cannot be opened the first read fails, and the search ends as if the entry
      // were absent.
      while (std::getline(file, line)) {
        // The "=" belongs to the match, and the entry must start the line, so commented or
        // indented lines are passed over. The first usable entry wins; an unusable one lets the
        // search go on.
        if (line.rfind(variable + "=", 0) != 0) continue;
        if (auto dir = user_dir_value(line.substr(variable.size() + 1), m_home)) return *dir;
      }
    }
    if (key == "DESKTOP" && is_absolute_text(m_home)) {
      return std::filesystem::path(normalize_path(m_home + "/Desktop"));
    }
    return not_found("the " + std::string(requested) + " folder is not set on this system");
  }

  const PathEnvironment& m_env;
  std::string m_home;
};

}  // namespace

// The folders are captured once, at this call, while `getenv` reads the process environment anew
// at each lookup.
PathEnvironment PathEnvironment::from_process(std::string identifier) {
  PathEnvironment env;
  env.getenv = [](std::string_view name) -> std::optional<std::string> {
    // std::getenv needs terminated text, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
  env.identifier = std::move(identifier);
  // With an error code these filesystem calls return an empty path on failure instead of throwing.
  std::error_code ec;
  env.working_dir = std::filesystem::current_path(ec);
  env.data_dir = std::filesystem::absolute(data_dir_path(), ec).lexically_normal();
#ifdef __linux__
  env.exe_path = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  return env;
}

// Works on the text alone and follows no symbolic links. For "/a/./b/../c/" the "." is skipped,
// ".." removes "b" and the empty last part is dropped, leaving "/a/c". The parts are views into
// `path`, which has to stay alive until they are joined.
std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_text(path);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `<=` lets an empty last part through, which is then skipped; `end + 1` afterwards passes the
  // size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a real name but not another "..", so in a relative path the surplus stays:
      // "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing is above the root
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Empty text, or a relative path that cancels out such as "a/..", becomes ".".
  return out.empty() ? "." : out;
}

// A later absolute part does not start over: {"/a", "/b"} gives "/a/b", where `resolve_paths`
// would give "/b". Empty parts are skipped, so {"", "a"} stays relative.
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

// Builds from the right and stops at the first absolute part: for {"/a", "/b", "c"} it holds "c",
// then "/b/c", and never looks at "/a".
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view working_dir) {
  std::string resolved;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (is_absolute_text(*it)) return normalize_path(resolved);
  }
  // Reached only when no part was absolute, so the working directory goes in front.
  return normalize_path(std::string(working_dir) + "/" + resolved);
}

Result<std::filesystem::path> base_directory(const PathEnvironment& env, std::string_view name) {
  return Folders(env).lookup(name);
}

Result<nlohmann::json> path_command(const PathEnvironment& env, std::string_view command,
                                    const nlohmann::json& json) {
  const Args args(command, json, ArgDialect::service);
  if (command == "basename") {
    ASSIGN_OR_RETURN(std::string path, args.path("path"));
    ASSIGN_OR_RETURN(std::optional<std::string> ext, args.optional_string("ext"));
    std::string name = base_name(path);
    if (name.empty())
      return args.error("path",
                        "`" + shown_text(path, k_described_chars) + "` has no last component");
    // The suffix is compared as given, dot included: "a.txt" loses ".txt" to become "a", but with
    // "txt" it becomes "a.". A name equal to the suffix is kept whole, so the answer is never
    // empty.
    if (ext && !ext->empty() && name.size() > ext->size() &&
        name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
      name.resize(name.size() - ext->size());
    }
    return nlohmann::json(name);
  }
  if (command == "dirname") {
    ASSIGN_OR_RETURN(std::string path, args.path("path"));
    return nlohmann::json(dir_name(path));
  }
  if (command == "extname") {
    ASSIGN_OR_RETURN(std::string path, args.path("path"));
    return nlohmann::json(ext_name(path));
  }
  if (command == "is_absolute") {
    ASSIGN_OR_RETURN(std::string path, args.path("path"));
    return nlohmann::json(is_absolute_text(path));
  }
  if (command == "join") {
    ASSIGN_OR_RETURN(std::vector<std::string> paths, args.paths("paths"));
    return nlohmann::json(join_paths(paths));
  }
  if (command == "normalize") {
    ASSIGN_OR_RETURN(std::string path, args.path("path"));
    return nlohmann::json(normalize_path(path));
  }
  if (command == "resolve") {
    ASSIGN_OR_RETURN(std::vector<std::string> paths, args.paths("paths"));
    // Uses the working directory stored in `env`, not the process's current one.
    return nlohmann::json(resolve_paths(paths, env.working_dir.string()));
  }
  if (command == "resolve_directory") {
    ASSIGN_OR_RETURN(std::string directory, args.string("directory"));
    ASSIGN_OR_RETURN(std::optional<std::string> path, args.optional_path("path"));
    ASSIGN_OR_RETURN(std::filesystem::path base, base_directory(env, directory));
    if (!path || path->empty()) return nlohmann::json(base.string());
    // The path is always appended: "/etc" with base "/b" gives "/b/etc", as the doubled slash is
    // normalized away.
    return nlohmann::json(normalize_path(base.string() + "/" + *path));
  }
  return not_found("Command plugin:path|" + std::string(command) + " not found");
}

}  // namespace inkmere
