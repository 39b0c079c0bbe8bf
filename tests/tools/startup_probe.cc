// Runs the host's start-up with a window backend that only reports what it was asked to do.
//   startup_probe [ok|fail-build|fail-context|huge-stack|handed-over|hold|stuck-task|queued-saves]
// Prints "register", "build projects=N pending=0|1 dir=PATH" and "run" as the steps happen.
//   handed-over   the desktop says another instance owns the folder
//   hold          the loop runs until the file named by SIVELO_PROBE_RELEASE exists (20 s at most)
//   stuck-task    a task that never ends is running when the window closes
//   queued-saves  five slow record-command tasks are queued when the window closes; each appends
//                 a line to the file named by SIVELO_PROBE_OUT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "core/startup.h"

namespace {

using namespace std::chrono_literals;

class ReportingShell final : public inkmere::HostShell {
 public:
  explicit ReportingShell(std::string mode) : m_mode(std::move(mode)) {}

  void register_services() override { std::printf("register\n"); }

  inkmere::InstanceClaim claim_instance(const std::filesystem::path&) override {
    return m_mode == "handed-over" ? inkmere::InstanceClaim::handed_over
                                   : inkmere::InstanceClaim::primary;
  }

  inkmere::Status build(inkmere::AppData& data, inkmere::HostRuntime& runtime,
                        inkmere::AppContext context) override {
    auto db = data.store.db.lock();
    std::printf("build projects=%zu pending=%d dir=%s window=%zu\n", (*db)->projects.size(),
                data.store.data_file.unreadable_pending ? 1 : 0, data.data_dir().c_str(),
                context.config.windows.size());
    std::fflush(stdout);
    if (m_mode == "fail-build") return inkmere::unavailable("no display");
    if (m_mode == "stuck-task") runtime.tasks.spawn([] { std::this_thread::sleep_for(60s); });
    if (m_mode == "queued-saves") {
      const char* out = std::getenv("SIVELO_PROBE_OUT");
      for (int i = 0; i < 5; ++i) {
        runtime.store_worker.spawn([file = std::string(out ? out : ""), i] {
          std::this_thread::sleep_for(50ms);
          std::ofstream(file, std::ios::app) << "save " << i << "\n";
        });
      }
    }
    return inkmere::Ok{};
  }

  int run() override {
    std::printf("run\n");
    std::fflush(stdout);
    if (m_mode == "hold") {
      const char* release = std::getenv("SIVELO_PROBE_RELEASE");
      for (int i = 0; i < 2000 && release && !std::filesystem::exists(release); ++i)
        std::this_thread::sleep_for(10ms);
    }
    return 0;
  }

 private:
  std::string m_mode;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ok";
  ReportingShell shell(mode);
  inkmere::StartupOptions options;
  if (mode == "fail-context")
    options.build_context = [] {
      return inkmere::Result<inkmere::AppContext>(inkmere::internal_error("bad policy"));
    };
  if (mode == "huge-stack")
    options.context_stack_size = std::numeric_limits<std::size_t>::max() / 2;
  options.task_limit = 300ms;
  const int code = inkmere::run_host(shell, options);
  std::fflush(stdout);
  return code;
}
