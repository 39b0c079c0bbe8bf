#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/base/text.h"
#include "core/media/service_process.h"

extern char** environ;

namespace inkmere {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto k_poll_interval = std::chrono::milliseconds(10);
// How long a child may take to go after SIGKILL before it counts as impossible to end.
constexpr auto k_kill_wait = std::chrono::seconds(5);

// Owns the spawn attributes, file actions and log descriptor of one launch.
class SpawnSetup {
 public:
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (m_actions_ready) posix_spawn_file_actions_destroy(&m_actions);
    if (m_attributes_ready) posix_spawnattr_destroy(&m_attributes);
    if (m_log >= 0) ::close(m_log);
  }

  int m_log = -1;
  posix_spawn_file_actions_t m_actions{};
  bool m_actions_ready = false;
  posix_spawnattr_t m_attributes{};
  bool m_attributes_ready = false;
};

// Waits for `pid` without blocking. 1: reaped, 0: still there, -1: error (errno set).
int try_reap(pid_t pid, int& status) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return 1;
    if (got == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Whether any process is left in the group `group`.
bool group_exists(pid_t group) {
  return ::kill(-group, 0) == 0 || errno == EPERM;
}

}  // namespace

Result<ServiceProcess> launch_service(const ServiceLaunch& launch) {
  SpawnSetup setup;
  setup.m_log =
      ::open(launch.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (setup.m_log < 0) return io_error("无法创建日志: " + os_error_text(errno));
  // A host started with standard streams closed gets the log on 0, 1 or 2, where the child's
  // redirections below would replace it before it is duplicated; it is moved out of the way.
  if (setup.m_log <= STDERR_FILENO) {
    const int moved = ::fcntl(setup.m_log, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return io_error("日志句柄错误: " + os_error_text(errno));
    ::close(setup.m_log);
    setup.m_log = moved;
  }

  if (const int error = posix_spawn_file_actions_init(&setup.m_actions); error != 0) {
    return io_error("日志句柄错误: " + os_error_text(error));
  }
  setup.m_actions_ready = true;
  int error =
      posix_spawn_file_actions_addopen(&setup.m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0)
    error = posix_spawn_file_actions_adddup2(&setup.m_actions, setup.m_log, STDOUT_FILENO);
  if (error == 0)
    error = posix_spawn_file_actions_adddup2(&setup.m_actions, setup.m_log, STDERR_FILENO);
  if (error != 0) return io_error("日志句柄错误: " + os_error_text(error));
  error = posix_spawn_file_actions_addchdir_np(&setup.m_actions, launch.working_dir.c_str());

  if (error == 0) error = posix_spawnattr_init(&setup.m_attributes);
  if (error == 0) setup.m_attributes_ready = true;
  // The caller may be a worker thread that blocks signals, and the host may ignore some (such
  // as SIGPIPE); the child starts with a clean mask and default dispositions instead.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (error == 0) error = posix_spawnattr_setsigmask(&setup.m_attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&setup.m_attributes, &all);
  if (error == 0) error = posix_spawnattr_setpgroup(&setup.m_attributes, 0);
  if (error == 0) {
    error = posix_spawnattr_setflags(
        &setup.m_attributes,
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  if (error != 0) return unavailable("启动 ComfyUI 失败: " + os_error_text(error));

  std::vector<std::string> argv_text;
  argv_text.reserve(launch.arguments.size() + 1);
  argv_text.push_back(launch.program.native());
  argv_text.insert(argv_text.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  error = posix_spawn(&pid, launch.program.c_str(), &setup.m_actions, &setup.m_attributes,
                      argv.data(), environ);
  if (error != 0) return unavailable("启动 ComfyUI 失败: " + os_error_text(error));
  return ServiceProcess{pid, false};
}

ServicePoll poll_service(ServiceProcess& child) {
  if (child.reaped) return {ServiceState::exited, {}};
  if (child.pid <= 1) return {ServiceState::unknown, {}};
  int status = 0;
  const int reaped = try_reap(static_cast<pid_t>(child.pid), status);
  if (reaped == 0) return {ServiceState::running, {}};
  if (reaped < 0) return {ServiceState::unknown, {}};
  child.reaped = true;
  if (WIFSIGNALED(status))
    return {ServiceState::exited, "signal " + std::to_string(WTERMSIG(status))};
  return {ServiceState::exited, exit_code_text(static_cast<std::uint32_t>(WEXITSTATUS(status)))};
}

Status end_service(ServiceProcess& child, std::chrono::milliseconds grace) {
  if (child.reaped) return Ok{};
  // A pid of 0 or 1 would make the group signals below reach this process's own group or every
  // process; such a record never came from launch_service.
  if (child.pid <= 1) return internal_error("停止 ComfyUI 失败: 无效的进程号");
  const auto pid = static_cast<pid_t>(child.pid);
  const auto signal_group = [&](int signal) -> Status {
    if (::kill(-pid, signal) == 0 || errno == ESRCH) return Ok{};
    return unavailable("停止 ComfyUI 失败: " + os_error_text(errno));
  };
  // Polls the leader, reaping it once it has ended, until that happened or `deadline` passes. A
  // leader that someone else reaped (ECHILD) has ended too.
  const auto reap_until = [&](Clock::time_point deadline) -> Status {
    for (;;) {
      int status = 0;
      const int reaped = try_reap(pid, status);
      if (reaped < 0 && errno != ECHILD) {
        return unavailable("停止 ComfyUI 失败: " + os_error_text(errno));
      }
      child.reaped = reaped != 0;
      if (child.reaped || Clock::now() >= deadline) return Ok{};
      std::this_thread::sleep_for(k_poll_interval);
    }
  };

  RETURN_IF_ERROR(signal_group(SIGTERM));
  RETURN_IF_ERROR(reap_until(Clock::now() + grace));
  // Whatever is left of the group now (the leader when it ignored the request, or helpers it
  // started) is ended by force. The helpers are not this process's children and are left to
  // the system to reap.
  if (group_exists(pid)) RETURN_IF_ERROR(signal_group(SIGKILL));
  if (!child.reaped) RETURN_IF_ERROR(reap_until(Clock::now() + k_kill_wait));
  if (!child.reaped) return unavailable("停止 ComfyUI 失败: 进程在强制结束后仍未退出");
  return Ok{};
}

}  // namespace inkmere
