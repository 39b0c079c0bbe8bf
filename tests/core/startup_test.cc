#include "core/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace inkmere {
namespace {

using testing::run_program;

const std::string k_probe = SIVELO_STARTUP_PROBE;

TEST(Startup, FirstStartCreatesTheFolderAndLeavesNoDataFile) {
  testing::TempDir base;
  const auto root = base / "a" / "b";
  auto run = run_program(k_probe, {}, {{"LOCALAPPDATA", root.string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto dir = root / "sivelo-creator";
  EXPECT_EQ(run.out,
            "register\nbuild projects=0 pending=0 dir=" + dir.string() + " window=1\nrun\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json"));
}

TEST(Startup, LoadsAGoodFileAndMarksAnUnreadableOneWithoutTouchingIt) {
  testing::TempDir base;
  const auto dir = base / "sivelo-creator";
  std::filesystem::create_directories(dir);
  testing::write_text(dir / "data.json",
                      R"({"projects":{"p":{"id":"p","name":"n","type":"novel","created_at":1,)"
                      R"("updated_at":2}},"chapters":{},"scenes":{},"shots":{},"extra":1})");
  auto good = run_program(k_probe, {}, {{"LOCALAPPDATA", base.path().string()}});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("build projects=1 pending=0"), std::string::npos) << good.out;

  const std::string broken = R"({"projects":{},"chapters":{},"scenes":{},"shots":{}}{})";
  testing::write_text(dir / "data.json", broken);
  auto bad = run_program(k_probe, {}, {{"LOCALAPPDATA", base.path().string()}});
  EXPECT_EQ(bad.exit_code, 0) << bad.err;
  EXPECT_NE(bad.out.find("build projects=0 pending=1"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.err, "");
  EXPECT_EQ(testing::read_text(dir / "data.json"), broken);
}

TEST(Startup, EachFailureEndsWithItsMessageAndExitCode101) {
  testing::TempDir base;
  testing::write_text(base / "file", "");
  struct Case {
    const char* mode;
    std::string local_app_data;
    const char* message;
  };
  const Case cases[] = {
      {"ok", (base / "file" / "below").string(), "Failed to create data directory: "},
      {"fail-context", base.path().string(),
       "the generated context failed during its creation: bad policy"},
      {"huge-stack", base.path().string(), "unable to create thread with 8MiB stack: "},
      {"fail-build", base.path().string(), "failed to build the application: no display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto run = run_program(k_probe, {c.mode}, {{"LOCALAPPDATA", c.local_app_data}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    // The window backend never runs its loop after a failure.
    EXPECT_EQ(run.out.find("run\n"), std::string::npos) << run.out;
  }
}

// Sets or removes environment variables for one scope.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(DataFolder, FollowsTheLocalApplicationDataRule) {
  struct Case {
    std::optional<std::string> local, xdg, home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"/l", "/x", "/h", "/l/sivelo-creator"},
      {std::nullopt, "/x", "/h", "/x/sivelo-creator"},
      {"", std::nullopt, "/h", "/h/.local/share/sivelo-creator"},
      {"\xff", "/x", "/h", "/x/sivelo-creator"},
      {std::nullopt, std::nullopt, std::nullopt, "./sivelo-creator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ScopedEnv env;
    env.set("LOCALAPPDATA", c.local);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(data_dir_path(), c.expected);
  }
}

}  // namespace
}  // namespace inkmere
