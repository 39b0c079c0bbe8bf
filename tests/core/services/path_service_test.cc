/*
 * Checks the path commands, the lookup of base directories and the queries about the application.
 * path_command works on a PathEnvironment, a set of values and a getenv function, so a test
 * decides what the process seems to see and the machine's own variables do not matter. The lexical
 * commands work on text alone, while the directory lookup also reads a real user-dirs.dirs file
 * made in a temporary folder. The application queries answer from the embedded configuration.
 */
#include "core/services/path_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/config/app_config.h"
#include "core/config/app_context.h"
#include "core/services/app_queries.h"

#include "support/test_support.h"

namespace inkmere {
namespace {

using nlohmann::json;

PathEnvironment fake_env(std::map<std::string, std::string> vars) {
  PathEnvironment env;
  // The map is captured by copy, so the function stays usable after fake_env has returned. A name
  // that is not in the map counts as unset.
  env.getenv = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.identifier = "com.sivelo.creator";
  // The last part differs from the identifier on purpose of the checks below: an expected path
  // shows which of the two a directory was built from.
  env.data_dir = "/home/u/.local/share/sivelo-creator";
  env.exe_path = "/opt/sivelo/bin/sivelo-creator";
  env.working_dir = "/work/here";
  return env;
}

struct Case {
  const char* command;
  json args;
  // Holds the answer of a command that succeeds, or the error text where the command must fail.
  json expected;
};

TEST(PathService, LexicalCommands) {
  const PathEnvironment env = fake_env({});
  // Trailing and doubled slashes do not count, so the parent of "a//b//" is "a". A leading dot
  // starts a name and not an extension, and a dot in a folder name is ignored. Going up from the
  // root stays at the root, but a relative path keeps the steps it cannot cancel: in
  // "../a/../../b" only "a" is used up, leaving "../../b". Resolve, unlike join, starts again at
  // each absolute part: "x" is dropped at "/a", and "/a/b/../c" gives "/a/c".
  const Case cases[] = {
      {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "c.tar.gz"}, {"ext", ".gz"}}, "c.tar"},
      {"basename", {{"path", ".gz"}, {"ext", ".gz"}}, ".gz"},  // the whole name is kept
      {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "/"}}, "/"},
      {"dirname", {{"path", "a"}}, "."},
      {"dirname", {{"path", "a//b//"}}, "a"},
      {"extname", {{"path", "/a/第一章.txt"}}, "txt"},
      {"extname", {{"path", "/a/.bashrc"}}, ""},
      {"extname", {{"path", "/a.b/c"}}, ""},
      {"extname", {{"path", "a."}}, ""},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x/y"}}, false},
      {"is_absolute", {{"path", ""}}, false},
      {"normalize", {{"path", "/a/./b/../c//d/"}}, "/a/c/d"},
      {"normalize", {{"path", "/../.."}}, "/"},
      {"normalize", {{"path", "../a/../../b"}}, "../../b"},
      {"normalize", {{"path", ""}}, "."},
      {"join", {{"paths", {"/a", "b/", "../c", ""}}}, "/a/c"},
      {"join", {{"paths", json::array()}}, "."},
      {"join", {{"paths", {"a", "/b"}}}, "a/b"},  // joining never restarts at an absolute part
      {"resolve", {{"paths", {"x", "/a", "b", "../c"}}}, "/a/c"},
      {"resolve", {{"paths", {"a/b"}}}, "/work/here/a/b"},
      {"resolve", {{"paths", json::array()}}, "/work/here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto answer = path_command(env, c.command, c.args);
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(*answer, c.expected);
  }
}

TEST(PathService, BadArgumentsNameTheKey) {
  const PathEnvironment env = fake_env({});
  // The explicit lengths 5 and 2 keep the NUL inside the strings, which would otherwise end before
  // it. The path of 100 slashes shows that a long value is quoted only up to 64 characters,
  // followed by an ellipsis. Runtime is a known directory that lacks its variable, so its message
  // differs from the one for an unknown name.
  const Case cases[] = {
      {"basename", json::object(),
       "invalid args `path` for command `basename`: command basename "
       "missing required key path"},
      {"basename",
       {{"path", "/"}},
       "invalid args `path` for command `basename`: `/` has no last "
       "component"},
      {"dirname", {{"path", 3}}, "invalid args `path` for command `dirname`: expected a string"},
      {"join",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `join`: expected an array "
       "of strings"},
      {"resolve_directory", {{"directory", "Nowhere"}}, "unknown base directory `Nowhere`"},
      {"resolve_directory",
       {{"directory", "Runtime"}},
       "the Runtime folder is not known: XDG_RUNTIME_DIR is not set"},
      {"chmod", {{"path", "/a"}}, "Command plugin:path|chmod not found"},
      {"dirname",
       {{"path", std::string("/a\0/b", 5)}},
       "invalid args `path` for command `dirname`: invalid value: a path with a NUL character, "
       "expected a path"},
      {"join",
       {{"paths", {"a", std::string("b\0", 2)}}},
       "invalid args `paths` for command `join`: invalid value: a path with a NUL character, "
       "expected a path"},
      {"basename",
       {{"path", std::string(100, '/')}},
       "invalid args `path` for command `basename`: `" + std::string(64, '/') +
           "…` has no last component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto answer = path_command(env, c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), c.expected.get<std::string>());
  }
}

TEST(PathService, BaseDirectoriesFollowXdg) {
  const testing::TempDir tmp;
  const std::filesystem::path config = tmp / "xdg-config";
  std::filesystem::create_directories(config);
  {
    // The inner scope closes the stream, so the file is complete before the lookup reads it.
    std::ofstream dirs(config / "user-dirs.dirs");
    dirs << "# written by xdg-user-dirs-update\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
            "XDG_MUSIC_DIR=\"/srv/music\"\n";
  }
  const PathEnvironment env = fake_env({{"HOME", "/home/u"},
                                        {"XDG_CONFIG_HOME", config.string()},
                                        {"XDG_CACHE_HOME", "relative/ignored"},
                                        {"XDG_VIDEOS_DIR", "$HOME/Films"},
                                        {"XDG_RUNTIME_DIR", "/run/user/1000"}});
  // A name may start with a dollar sign or a small letter. XDG_DATA_HOME is unset, so the
  // application data folder falls back to .local/share under HOME plus the identifier, while the
  // local data and log folders are data_dir unchanged. Document comes from the file with $HOME
  // replaced, giving "/home/u/文档". Desktop is named in neither the variables nor the file and
  // falls back to a folder under HOME.
  const std::pair<const char*, std::string> cases[] = {
      {"AppConfig", config.string() + "/com.sivelo.creator"},
      {"$APPDATA", "/home/u/.local/share/com.sivelo.creator"},
      {"appLocalData", "/home/u/.local/share/sivelo-creator"},
      {"AppLog", "/home/u/.local/share/sivelo-creator"},
      {"AppCache", "/home/u/.cache/com.sivelo.creator"},  // a relative XDG value is ignored
      {"Document", "/home/u/文档"},
      {"Audio", "/srv/music"},
      {"Video", "/home/u/Films"},  // the variable wins over the file
      {"Desktop", "/home/u/Desktop"},
      {"Home", "/home/u"},
      {"Font", "/home/u/.local/share/fonts"},
      {"Resource", "/opt/sivelo/bin"},
      {"Runtime", "/run/user/1000"},
      {"Temp", "/tmp"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    auto dir = path_command(env, "resolve_directory", {{"directory", name}});
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    EXPECT_EQ(*dir, expected);
  }
  // Picture is not configured anywhere either, but unlike Desktop it has no fallback and is
  // reported as not found.
  auto picture = base_directory(env, "Picture");
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error().code(), ErrorCode::not_found);

  auto file = path_command(env, "resolve_directory",
                           {{"directory", "AppLocalData"}, {"path", "media/../data.json"}});
  ASSERT_TRUE(file.ok());
  // The extra path is appended and then normalized, so "media/.." cancels out and no media folder
  // is needed.
  EXPECT_EQ(*file, "/home/u/.local/share/sivelo-creator/data.json");
}

TEST(AppQueries, AnswerFromTheConfiguration) {
  auto config = parse_app_config(embedded_app_config_json());
  ASSERT_TRUE(config.ok());
  const std::pair<const char*, json> cases[] = {
      {"name", "砚舟创作"},          {"version", "0.5.9"},     {"identifier", "com.sivelo.creator"},
      {"toolkit_version", "2.50.1"}, {"bundle_type", nullptr}, {"supports_multiple_windows", false},
  };
  for (const auto& [command, expected] : cases) {
    SCOPED_TRACE(command);
    // The toolkit version is handed in by the caller and comes back unchanged; it is not part of
    // the configuration.
    auto answer = app_query(*config, "2.50.1", command, json::object());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, expected);
  }
  auto listener = app_query(*config, "2.50.1", "register_listener", json::object());
  ASSERT_FALSE(listener.ok());
  // This command is recognised but refused, with another text than the "not found" given for a
  // command nobody knows.
  EXPECT_EQ(listener.error().message(),
            "Command plugin:app|register_listener is not supported by this shell");
}

}  // namespace
}  // namespace inkmere
