// Runs the host's start-up with a window backend that only reports what it was asked to do.
//   startup_probe [ok|fail-build|fail-context|huge-stack]
// Prints "register", "build projects=N pending=0|1 dir=PATH" and "run" as the steps happen.
#include <cstdio>
#include <limits>
#include <string>

#include "core/startup.h"

namespace {

class ReportingShell final : public inkmere::HostShell {
 public:
  explicit ReportingShell(bool fail_build) : m_fail_build(fail_build) {}

  void register_services() override { std::printf("register\n"); }

  inkmere::Status build(inkmere::AppData& data, inkmere::HostRuntime&,
                        inkmere::AppContext context) override {
    auto db = data.store.db.lock();
    std::printf("build projects=%zu pending=%d dir=%s window=%zu\n", (*db)->projects.size(),
                data.store.data_file.unreadable_pending ? 1 : 0, data.data_dir().c_str(),
                context.config.windows.size());
    if (m_fail_build) return inkmere::unavailable("no display");
    return inkmere::Ok{};
  }

  int run() override {
    std::printf("run\n");
    return 0;
  }

 private:
  bool m_fail_build;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ok";
  ReportingShell shell(mode == "fail-build");
  inkmere::StartupOptions options;
  if (mode == "fail-context")
    options.build_context = [] {
      return inkmere::Result<inkmere::AppContext>(inkmere::internal_error("bad policy"));
    };
  if (mode == "huge-stack")
    options.context_stack_size = std::numeric_limits<std::size_t>::max() / 2;
  const int code = inkmere::run_host(shell, options);
  std::fflush(stdout);
  return code;
}
