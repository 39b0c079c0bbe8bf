/*
 * Runs the service launcher against shell scripts that take the place of a portable ComfyUI
 * folder's Python interpreter, so real processes, signals and log files are checked. The fixture
 * builds the folder in a temporary tree; start_k4_service records the child in a shared
 * ServiceSlot, and stop_k4_service uses that record to end the whole process group. Tests that
 * lock the slot themselves let go of it before they call start or stop. The remaining tests cover
 * the folder search, the workflow template reader and the exit code text, and start no process.
 */
#include "core/media/service_launcher.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/media/service_process.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedCwd;
using testing::TempTree;

constexpr auto k_test_wait = 300ms;
// Grace for stops whose duration is not measured; the tests that measure it pass 200ms or 4s
// instead.
constexpr auto k_test_grace = 2000ms;

// A fake interpreter that reports how it was started, then waits on a grandchild in its group.
constexpr std::string_view k_serving_script = R"sh(#!/bin/sh
echo "$$" >> ../launches
echo "args:$*"
echo "cwd:$(pwd)"
if read line; then echo "stdin:$line"; else echo "stdin:closed"; fi
echo "to-stderr" >&2
sleep 30 &
wait
)sh";

// The empty trap makes the shell ignore TERM, and programs it runs inherit that, so each sleep
// survives TERM as well. A stop has to go on to KILL to end this group.
constexpr std::string_view k_ignoring_term_script = R"sh(#!/bin/sh
trap '' TERM
echo ready
while :; do sleep 1; done
)sh";

constexpr auto k_executable = fs::perms::owner_all;

// Polls `done` for up to five seconds.
template <typename Done>
bool eventually(const Done& done) {
  // The condition is tested before the limit, so it runs at least once, and once more after the
  // last sleep.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Whether the process group `group` has ended, reaping members that were left to this process.
bool group_gone(pid_t group) {
  // An ended but unreaped process still counts as a member of its group, so kill would keep
  // finding it. The loop reaps first: a negative id limits waitpid to children in that group, and
  // WNOHANG keeps it from blocking while others still run.
  return eventually([&] {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    // Signal 0 only tests whether a target exists. ESRCH means the group is empty; another error,
    // such as EPERM, would mean that members remain.
    return ::kill(-group, 0) != 0 && errno == ESRCH;
  });
}

// The executable lives in T/app/bin, the current folder is T/cwd; neither holds a portable
// folder unless a test makes one. Orphaned grandchildren of the fake services are handed to this
// process, so that a test can see the whole group go.
class ServiceLauncher : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  // Cleans up after a test that stopped early at a failed assertion: a service still in the slot
  // has its group killed, then whatever has already ended is reaped without blocking.
  void TearDown() override {
    if (auto slot = m_state.lock(); slot.ok() && slot.value()->has_value()) {
      const long pid = slot.value()->value().pid;
      // The bound matters because the id is negated: 0 would signal this process's own group, and
      // 1 would become -1, which addresses every process it is allowed to signal.
      if (pid > 1) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // Makes `relative` a portable folder whose interpreter runs `script`.
  fs::path make_portable(std::string_view relative, std::string_view script = k_serving_script,
                         std::string_view interpreter = "python_embeded/bin/python3",
                         fs::perms mode = k_executable) {
    // A folder counts as portable when it has the main script and an interpreter. The script text
    // goes into the interpreter, so main.py is only handed to it as an argument and never run.
    const fs::path folder = m_tree.dir(relative);
    m_tree.file(std::string(relative) + "/ComfyUI/main.py");
    m_tree.file(std::string(relative) + "/" + std::string(interpreter), script, mode);
    return folder;
  }

  // Returns a copy and lets go of the lock, so a test can call start or stop straight afterwards.
  // A lock that fails marks the test as failed and gives nullopt, the same value as an empty slot.
  std::optional<ServiceProcess> stored() {
    auto slot = m_state.lock();
    EXPECT_TRUE(slot.ok());
    return slot.ok() ? **slot : std::nullopt;
  }

  Result<std::string> start(const std::optional<std::string>& comfy_dir) {
    return start_k4_service(m_app, m_state, comfy_dir, k_test_wait);
  }

  // Order matters: m_app and m_in_cwd are initialised from m_tree, and destruction runs backwards,
  // so m_in_cwd is gone before the tree it points into.
  TempTree m_tree;
  AppHandle m_app{m_tree.dir("app/bin") / "sivelo-creator"};
  ScopedCwd m_in_cwd{m_tree.dir("cwd")};
  ServiceSlot m_state;
};

TEST_F(ServiceLauncher, StartsStopsAndReapsTheServiceGroup) {
  const fs::path folder = make_portable("cwd/svc/portable");
  // A relative folder with blanks around it: trimmed, and resolved before the child changes
  // into it.
  auto started = start("  svc/portable \u3000");
  ASSERT_TRUE(started.ok()) << started.error().message();
  EXPECT_EQ(*started, "服务已启动");
  const std::optional<ServiceProcess> child = stored();
  ASSERT_TRUE(child.has_value());
  const auto pid = static_cast<pid_t>(child->pid);
  EXPECT_EQ(::getpgid(pid), pid);  // leads its own group

  const fs::path log = folder / "comfyui_launcher.log";
  // to-stderr is the last line the script prints, so once it shows up the log is complete and can
  // be compared as a whole.
  ASSERT_TRUE(eventually(
      [&] { return read_text(log).value_or("").find("to-stderr") != std::string::npos; }));
  // The main script is passed relative to the portable folder, which works because the child runs
  // there, as the cwd line shows. stdin:closed means that read met end of file instead of waiting
  // for the host's input.
  EXPECT_EQ(read_text(log).value_or(""),
            "args:-s ComfyUI/main.py --windows-standalone-build --disable-auto-launch --port "
            "18188 --listen 127.0.0.1 --enable-cors-header sivelo://localhost\n"
            "cwd:" +
                folder.string() +
                "\n"
                "stdin:closed\n"
                "to-stderr\n");

  auto again = start(std::nullopt);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, "服务已在运行");
  EXPECT_EQ(stored()->pid, pid);
  // The script appends its own pid to ../launches, which from its working folder is
  // cwd/svc/launches. A single line with the stored pid shows that the second start launched
  // nothing and that the record names the script's own process.
  EXPECT_EQ(read_text(folder.parent_path() / "launches").value_or(""), std::to_string(pid) + "\n");

  auto stopped = stop_k4_service(m_state, k_test_grace);
  ASSERT_TRUE(stopped.ok()) << stopped.error().message();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_FALSE(stored().has_value());
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_EQ(errno, ECHILD);
  // The script's sleep lasts 30 seconds while group_gone gives up after about five, so this passes
  // only if the stop reached the grandchild and not just the leader.
  EXPECT_TRUE(group_gone(pid));

  auto idle = stop_k4_service(m_state, k_test_grace);
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(*idle, "服务已停止");
}

// Ending during the start counts as a failure whatever the status, so exit 0 is refused like exit
// 3. A child killed by a signal has no exit status, and the text names the signal instead.
TEST_F(ServiceLauncher, ChildThatEndsAtOnceFailsTheStartWithItsCode) {
  struct Case {
    const char* script;
    const char* code;
  };
  const Case cases[] = {
      {"#!/bin/sh\necho 'no module named torch' >&2\nexit 3\n", "3"},
      {"#!/bin/sh\nexit 0\n", "0"},
      {"#!/bin/sh\nkill -KILL $$\n", "signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path folder = make_portable("portable", c.script);
    auto reply = start(folder.string());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(),
              std::string("ComfyUI 启动后立即退出（exit code: ") + c.code +
                  "），请查看 ComfyUI_windows_portable/comfyui_launcher.log");
    EXPECT_FALSE(stored().has_value());
  }
}

TEST_F(ServiceLauncher, StartAfterTheServiceDiedLaunchesAgain) {
  const fs::path folder = make_portable("app/bin/ComfyUI_windows_portable");
  ASSERT_TRUE(start(std::nullopt).ok());
  const auto first = static_cast<pid_t>(stored()->pid);
  ASSERT_EQ(::kill(-first, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {  // ended, but left for the launcher to reap
    // WNOWAIT leaves the ended child unreaped for the launcher to find. waitid also returns 0 when
    // WNOHANG finds nothing ready, but si_pid is then 0, so comparing it with first tells the two
    // results apart.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == first;
  }));

  auto reply = start(std::nullopt);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, "服务已启动");
  EXPECT_NE(stored()->pid, first);
  ASSERT_TRUE(stop_k4_service(m_state, k_test_grace).ok());
  const std::string launches = read_text(folder.parent_path() / "launches").value_or("");
  EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 2);
}

TEST_F(ServiceLauncher, StopForcesAServiceThatIgnoresTerm) {
  const fs::path folder = make_portable("portable", k_ignoring_term_script);
  ASSERT_TRUE(start(folder.string()).ok());
  const auto pid = static_cast<pid_t>(stored()->pid);
  const auto begin = std::chrono::steady_clock::now();
  auto reply = stop_k4_service(m_state, 200ms);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  // A service that yielded to TERM could be gone sooner. The lower bound shows that the full grace
  // passed before the group was forced to end.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
  EXPECT_FALSE(stored().has_value());
  EXPECT_TRUE(group_gone(pid));
}

// Bodies run on worker threads, which may block signals, in a host that may ignore some; the
// child must not inherit either, or a polite stop could never reach it.
TEST_F(ServiceLauncher, ChildDoesNotInheritBlockedOrIgnoredSignals) {
  const fs::path folder = make_portable("portable");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_action {};
  // An ignored signal stays ignored across exec, whereas a handler would be reset to the default,
  // so SIG_IGN is the setting that could leak into the child.
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &old_action), 0);
  sigset_t term;
  sigset_t old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old_mask), 0);
  // The result is checked only after both settings are restored. A failed ASSERT returns from the
  // test at once and would otherwise leave SIGTERM blocked and ignored for later tests.
  auto started = start(folder.string());
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGTERM, &old_action, nullptr);
  ASSERT_TRUE(started.ok()) << started.error().message();

  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_k4_service(m_state, 4s).ok());
  // If TERM had been lost, the stop would have used up its 4s grace first. Finishing in under 2s
  // shows that TERM itself ended the service.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

// With the host's standard input closed the log is opened as descriptor 0, which the child's
// own standard input would otherwise replace.
TEST_F(ServiceLauncher, LogReachesTheChildWhenTheHostHasNoStandardInput) {
  const fs::path folder = make_portable("portable");
  // Keeps the host's standard input under another number. Once 0 is closed it is the lowest free
  // descriptor, which is the one the next open hands out.
  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  ::close(STDIN_FILENO);
  auto started = start(folder.string());
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ASSERT_TRUE(started.ok()) << started.error().message();
  const fs::path log = folder / "comfyui_launcher.log";
  // Both lines are needed: stdin:closed shows that the child did not get the log as its input, and
  // to-stderr that its output still arrives there.
  EXPECT_TRUE(eventually([&] {
    return read_text(log).value_or("").ends_with("stdin:closed\nto-stderr\n");
  })) << read_text(log).value_or("");
  ASSERT_TRUE(stop_k4_service(m_state, k_test_grace).ok());
}

// The cases fail at the folder search, at the creation of the log, or at the launch. In the two
// launch cases the folder still counts as portable, and exec gives error 13 for a file without
// execute permission and 2 when the program in its #! line does not exist.
TEST_F(ServiceLauncher, StartFailuresLeaveTheSlotEmpty) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> prepare;
    std::string error;
  };
  const Case cases[] = {
      {"no portable folder", [] { return std::nullopt; },
       "未找到 ComfyUI 便携版目录（ComfyUI/main.py）"},
      {"comfyDir is the parent",
       [this] {
         make_portable("outer/portable");
         return (m_tree / "outer").string();
       },
       "未找到 ComfyUI 便携版目录（ComfyUI/main.py）"},
      {"log cannot be created",
       [this] {
         // A folder already holds the log's name, so opening it for writing fails.
         m_tree.dir("logdir/comfyui_launcher.log");
         return make_portable("logdir").string();
       },
       "无法创建日志: Is a directory (os error 21)"},
      {"interpreter not executable",
       [this] {
         return make_portable("noexec", k_serving_script, "python_embeded/bin/python3",
                              fs::perms::owner_read | fs::perms::owner_write)
             .string();
       },
       "启动 ComfyUI 失败: Permission denied (os error 13)"},
      {"interpreter of a missing program",
       [this] { return make_portable("badshebang", "#!/nonexistent/sh\n").string(); },
       "启动 ComfyUI 失败: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = start(c.prepare());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), c.error);
    EXPECT_FALSE(stored().has_value());
  }
}

// A pid of 0 would make the group signal reach the host's own group; such a record is refused
// and kept.
TEST_F(ServiceLauncher, StopReportsAChildItCannotEnd) {
  {
    auto slot = m_state.lock();
    ASSERT_TRUE(slot.ok());
    **slot = ServiceProcess{0, false};
  }
  auto reply = stop_k4_service(m_state, k_test_grace);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "停止 ComfyUI 失败: 无效的进程号");
  EXPECT_TRUE(stored().has_value());
  {
    auto slot = m_state.lock();
    ASSERT_TRUE(slot.ok());
    slot.value()->reset();
  }
}

TEST_F(ServiceLauncher, StartAndStopRefuseAPoisonedLock) {
  {
    auto slot = m_state.lock();
    ASSERT_TRUE(slot.ok());
    slot->poison();
  }
  // No portable folder exists here, yet start reports the lock and not the missing folder, so the
  // lock error takes precedence.
  for (auto reply : {start(std::nullopt), stop_k4_service(m_state)}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), "poisoned lock: another task failed inside");
  }
}

TEST(FindComfyDir, TriesTheCandidatesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> portable;  // folders made portable, below the tree
    std::optional<std::string> comfy_dir;
    std::string expected;  // below the tree; empty: none found
    std::string interpreter = "python_embeded/bin/python3";
  };
  // The executable's folder is d8, so d7 is its first ancestor, d1 the seventh and the tree's root
  // the eighth. A portable folder in d1 is still found, while name.substr(1) drops the slash and
  // puts it in the root, one step beyond the search.
  const std::string exe_dir = "d1/d2/d3/d4/d5/d6/d7/d8";
  const std::string name = "/ComfyUI_windows_portable";
  const Case cases[] = {
      {"comfyDir first", {"given", exe_dir + name}, "given", "given"},
      {"comfyDir trimmed", {"given"}, " \tgiven\u3000", "given"},
      {"blank comfyDir ignored", {exe_dir + name}, "   ", exe_dir + name},
      {"comfyDir the parent", {"given/x"}, "given", ""},
      {"executable's folder", {exe_dir + name, "d1" + name}, std::nullopt, exe_dir + name},
      {"nearer ancestor first", {"d1/d2/d3" + name, "d1" + name}, std::nullopt, "d1/d2/d3" + name},
      {"seventh ancestor", {"d1" + name}, std::nullopt, "d1" + name},
      {"not the eighth", {name.substr(1)}, std::nullopt, ""},
      {"ancestors before the current folder",
       {"cwd" + name, "d1" + name},
       std::nullopt,
       "d1" + name},
      {"current folder", {"cwd" + name}, std::nullopt, "cwd" + name},
      {"virtual environment", {"given"}, "given", "given", "venv/bin/python3"},
      {"hidden virtual environment", {"given"}, "given", "given", ".venv/bin/python3"},
      {"Windows interpreter is not one here", {"given"}, "given", "", "python_embeded/python.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    ScopedCwd in_cwd(tree.dir("cwd"));
    for (const std::string& folder : c.portable) {
      tree.file(folder + "/ComfyUI/main.py");
      tree.file(folder + "/" + c.interpreter);
    }
    std::optional<std::string> comfy_dir = c.comfy_dir;
    // Swaps in the absolute path but keeps the blanks around it, so that trimming is still tested.
    if (comfy_dir && comfy_dir->find("given") != std::string::npos) {
      comfy_dir->replace(comfy_dir->find("given"), 5, (tree / "given").string());
    }
    const AppHandle app(tree.dir(exe_dir) / "sivelo-creator");
    const std::optional<fs::path> found = find_comfy_dir(app, comfy_dir);
    if (c.expected.empty()) {
      // The streamed *found is evaluated only when the expectation fails, so an empty optional is
      // never read.
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, tree / c.expected);
    }
  }
}

TEST(FindComfyDir, NeedsBothMainScriptAndInterpreter) {
  TempTree tree;
  tree.file("a/ComfyUI/main.py");
  tree.file("b/python_embeded/bin/python3");
  tree.dir("c/ComfyUI/main.py");  // existence is all that counts
  tree.dir("c/python_embeded/bin/python3");
  EXPECT_FALSE(is_comfy_portable_dir(tree / "a"));
  EXPECT_FALSE(is_comfy_portable_dir(tree / "b"));
  EXPECT_TRUE(is_comfy_portable_dir(tree / "c"));
}

TEST(WorkflowTemplate, ReadsTheFirstTemplateThatExists) {
  const std::string v4 = "砚舟V4oru工作流_api.json";
  const std::string k4 = "k4_director_api.json";
  const std::string workflows = "portable/ComfyUI/user/default/workflows/";
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> prepare;
    std::string text;   // the answer, or
    std::string error;  // the error, with {dir} for the tree
  };
  const Case cases[] = {
      {"both",
       [&](const TempTree& t) {
         t.file(workflows + v4, R"({"v4":1})");
         t.file(workflows + k4, R"({"k4":1})");
       },
       R"({"v4":1})", ""},
      {"only the second", [&](const TempTree& t) { t.file(workflows + k4, R"({"k4":1})"); },
       R"({"k4":1})", ""},
      {"neither", [&](const TempTree& t) { t.dir(workflows); }, "",
       "未找到 K4 工作流 API 模板，请在 {dir}/portable/ComfyUI/user/default/workflows "
       "下放置「砚舟V4oru工作流_api.json」（在 ComfyUI 里对导演台工作流点「导出 API "
       "格式」得到）"},
      {"first unreadable, second not tried",
       [&](const TempTree& t) {
         // A folder takes the first name. Because it exists, the reader settles on it and fails,
         // although a valid second template lies beside it.
         t.dir(workflows + v4);
         t.file(workflows + k4, R"({"k4":1})");
       },
       "", "读取工作流模板失败 {dir}/" + workflows + v4 + ": 不是普通文件"},
      {"not UTF-8", [&](const TempTree& t) { t.file(workflows + v4, "{\"a\":\"\xff\"}"); }, "",
       "读取工作流模板失败 {dir}/" + workflows + v4 + ": 文件不是有效的 UTF-8 文本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.file("portable/ComfyUI/main.py");
    tree.file("portable/python_embeded/bin/python3");
    c.prepare(tree);
    auto reply =
        read_k4_workflow_template(AppHandle(tree / "bin" / "app"), (tree / "portable").string());
    if (c.error.empty()) {
      ASSERT_TRUE(reply.ok()) << reply.error().message();
      EXPECT_EQ(*reply, c.text);
    } else {
      ASSERT_FALSE(reply.ok());
      std::string error = c.error;
      // 5 is the length of {dir}. Each error text must contain it, since a failed find would give
      // npos and make replace throw.
      error.replace(error.find("{dir}"), 5, tree.root().string());
      EXPECT_EQ(reply.error().message(), error);
    }
  }
}

TEST(WorkflowTemplate, WithoutAPortableFolderSaysSoWithoutTheStartHint) {
  TempTree tree;
  // Moves to an empty folder so that the search cannot pick up a portable folder from wherever the
  // tests were started.
  ScopedCwd in_cwd(tree.dir("cwd"));
  auto reply = read_k4_workflow_template(AppHandle(tree / "bin" / "app"), std::nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "未找到 ComfyUI 便携版目录");
}

// Codes with the top bit set are written in hex, the others in decimal: 0x7FFFFFFF is the largest
// decimal one, and 0x80000000, one more, the first in hex.
TEST(ExitCodeText, WritesStatusCodesInHex) {
  EXPECT_EQ(exit_code_text(1), "1");
  EXPECT_EQ(exit_code_text(0x7FFFFFFF), "2147483647");
  EXPECT_EQ(exit_code_text(0x80000000), "0x80000000");
  EXPECT_EQ(exit_code_text(0xC0000135), "0xc0000135");
}

}  // namespace
}  // namespace inkmere
