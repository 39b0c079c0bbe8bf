/*
 * Checks the start of the application from outside by running a probe program with chosen
 * variables and comparing its exit code, output and error text. The probe prints a line for each
 * stage it reaches, "register", then "build", then "run", so the output shows how far a start got.
 * Further tests cover two instances on one data folder and the work left over when the window
 * closes. The rule for finding the data folder is tested inside this process, with its variables
 * changed and put back.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/test_support.h"

namespace inkmere {
namespace {

using testing::run_program;

// The path of the probe is a macro that must be defined when this file is compiled.
const std::string k_probe = SIVELO_STARTUP_PROBE;

TEST(Startup, FirstStartCreatesTheFolderAndLeavesNoDataFile) {
  testing::TempDir base;
  // Neither "a" nor "b" exists yet, so the start has to create the parents too.
  const auto root = base / "a" / "b";
  auto run = run_program(k_probe, {}, {{"LOCALAPPDATA", root.string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto dir = root / "sivelo-creator";
  EXPECT_EQ(run.out,
            "register\nbuild projects=0 pending=0 dir=" + dir.string() + " window=1\nrun\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // Starting with no data must not write an empty file.
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json"));
}

TEST(Startup, LoadsAGoodFileAndMarksAnUnreadableOneWithoutTouchingIt) {
  testing::TempDir base;
  const auto dir = base / "sivelo-creator";
  std::filesystem::create_directories(dir);
  // The unknown key "extra" must not keep the file from loading.
  testing::write_text(dir / "data.json",
                      R"({"projects":{"p":{"id":"p","name":"n","type":"novel","created_at":1,)"
                      R"("updated_at":2}},"chapters":{},"scenes":{},"shots":{},"extra":1})");
  auto good = run_program(k_probe, {}, {{"LOCALAPPDATA", base.path().string()}});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("build projects=1 pending=0"), std::string::npos) << good.out;

  // A complete object followed by a second one. The first part alone would load, so this checks
  // that text after the end makes the file unreadable.
  const std::string broken = R"({"projects":{},"chapters":{},"scenes":{},"shots":{}}{})";
  testing::write_text(dir / "data.json", broken);
  auto bad = run_program(k_probe, {}, {{"LOCALAPPDATA", base.path().string()}});
  // An unreadable file does not stop the start: the window is still built, with no projects and
  // the pending mark set, and nothing goes to the error output.
  EXPECT_EQ(bad.exit_code, 0) << bad.err;
  EXPECT_NE(bad.out.find("build projects=0 pending=1"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.err, "");
  EXPECT_EQ(testing::read_text(dir / "data.json"), broken);
}

TEST(Startup, EachFailureEndsWithItsMessageAndExitCode101) {
  testing::TempDir base;
  // A regular file, so no folder can be created beneath it. That makes the first case fail
  // although its mode is "ok".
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
    // Only the beginning is compared, as some messages end with a path or a system error text.
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    // The window backend never runs its loop after a failure.
    EXPECT_EQ(run.out.find("run\n"), std::string::npos) << run.out;
  }
}

TEST(Startup, ASecondInstanceOnTheSameFolderGetsNoFurtherThanItsClaim) {
  testing::TempDir base;
  testing::TempDir out;
  const auto release = out / "release";
  // Both instances get the same data folder, which is what makes them compete.
  const std::map<std::string, std::optional<std::string>> env = {
      {"LOCALAPPDATA", base.path().string()}, {"SIVELO_PROBE_RELEASE", release.string()}};
  const pid_t first = testing::spawn_program(k_probe, {"hold"}, env, out.path());
  ASSERT_GT(first, 0);
  // Waits up to 500 times 10 ms, about five seconds, until the first instance reports that it
  // runs. Starting the second one earlier could let it claim the folder first.
  for (int i = 0; i < 500 && testing::read_text(out / "stdout").value_or("").find("run\n") ==
                                 std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Without the desktop's mechanism the folder's lock refuses the second start before it reads
  // anything; where the desktop hands over to the running instance, the second one just ends.
  const auto refused = run_program(k_probe, {}, env);
  EXPECT_EQ(refused.exit_code, 101);
  EXPECT_EQ(refused.err, "another instance of the application is already using the data folder " +
                             (base / "sivelo-creator").string() + "\n");
  // The output ends after "register", so the refused start never came to building anything.
  EXPECT_EQ(refused.out, "register\n");
  const auto handed = run_program(k_probe, {"handed-over"}, env);
  EXPECT_EQ(handed.exit_code, 0);
  EXPECT_EQ(handed.err, std::string(k_handed_over_message) + "\n");
  EXPECT_EQ(handed.out, "register\n");

  // The file must appear before the wait below, since the first instance is held until then.
  testing::write_text(release, "");
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the first has ended the folder is free again.
  EXPECT_EQ(run_program(k_probe, {}, env).exit_code, 0);
}

TEST(Startup, AfterTheWindowClosesQueuedSavesAreMadeAndAStuckTaskDoesNotHoldTheProcess) {
  testing::TempDir base;
  testing::TempDir out;
  const auto saves = out / "saves.txt";
  const auto drained =
      run_program(k_probe, {"queued-saves"},
                  {{"LOCALAPPDATA", base.path().string()}, {"SIVELO_PROBE_OUT", saves.string()}});
  EXPECT_EQ(drained.exit_code, 0) << drained.err;
  // All five saves queued before the close are made, and in the order they were queued.
  EXPECT_EQ(testing::read_text(saves), "save 0\nsave 1\nsave 2\nsave 3\nsave 4\n");

  // The steady clock does not jump when the system time is set, so the limit of 20 seconds
  // measures real waiting.
  const auto started = std::chrono::steady_clock::now();
  const auto stuck = run_program(k_probe, {"stuck-task"}, {{"LOCALAPPDATA", base.path().string()}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Leaving a stuck task behind still counts as a normal end; only the message tells of it.
  EXPECT_EQ(stuck.exit_code, 0);
  EXPECT_EQ(stuck.err,
            "some work did not end in time after the window closed; leaving without it\n");
}

// Sets or removes environment variables for one scope.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv. The name is kept as a bare pointer, so it must outlive this object, as a
    // literal does.
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~ScopedEnv() {
    // Undone in reverse, so a variable set twice ends with the value it had before the first
    // change.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    // No value removes the variable, which is not the same as setting it to an empty text.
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
  // LOCALAPPDATA comes first, then XDG_DATA_HOME, then .local/share under HOME, and at last the
  // current folder. An empty value is passed over like an unset one, and so is one that is not
  // UTF-8, such as the single byte FF.
  const Case cases[] = {
      {"/l", "/x", "/h", "/l/sivelo-creator"},
      {std::nullopt, "/x", "/h", "/x/sivelo-creator"},
      {"", std::nullopt, "/h", "/h/.local/share/sivelo-creator"},
      {"\xff", "/x", "/h", "/x/sivelo-creator"},
      {std::nullopt, std::nullopt, std::nullopt, "./sivelo-creator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    // Created inside the loop, so the variables are restored after each case and none leaks into
    // the next.
    ScopedEnv env;
    env.set("LOCALAPPDATA", c.local);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(data_dir_path(), c.expected);
  }
}

}  // namespace
}  // namespace inkmere
