#include "core/startup.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "core/base/instance_lock.h"
#include "core/store/database_file.h"

namespace inkmere {
namespace {

// The context construction and its outcome, shared with the context thread.
struct ContextJob {
  const std::function<Result<AppContext>()>* build;
  std::optional<Result<AppContext>> result;
};

void* build_context_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& e) {
    job->result.emplace(internal_error(e.what()));
  } catch (...) {
    job->result.emplace(internal_error("unknown exception"));
  }
  return nullptr;
}

// Builds the context on a new thread with the given stack and waits for it. Fails with the text
// to print.
Result<AppContext> build_context_with_stack(const std::function<Result<AppContext>()>& build,
                                            std::size_t stack_size) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return unavailable(std::string("unable to create thread with 8MiB stack: ") +
                       std::strerror(rc));
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (!job.result->ok()) {
    return internal_error("the generated context failed during its creation: " +
                          job.result->error().message());
  }
  return std::move(*job.result);
}

}  // namespace

int run_host(HostShell& shell) {
  return run_host(shell, StartupOptions{});
}

int run_host(HostShell& shell, const StartupOptions& options) {
  std::ostream& errors = options.errors ? *options.errors : std::cerr;
  const auto fail = [&](const std::string& message) {
    errors << message << std::endl;
    return k_startup_failure_exit_code;
  };

  shell.register_services();

  auto folder = ensure_data_dir();
  if (!folder.ok()) return fail(folder.error().message());
  if (shell.claim_instance(*folder) == InstanceClaim::handed_over) {
    errors << k_handed_over_message << std::endl;
    return 0;
  }
  // Held until the window closed and everything ended.
  auto claim = lock_data_folder(*folder);
  if (!claim.ok()) return fail(claim.error().message());
  LoadedDatabase loaded = load_database(*folder / k_database_file_name);

  auto data_dir = ensure_data_dir();
  if (!data_dir.ok()) return fail(data_dir.error().message());

  // The state lives until the process ends: tasks of the runtime may still use it while the
  // process exits, so it is never destroyed.
  auto* data = new AppData;
  data->store.data_dir = std::move(data_dir).value();
  **data->store.db.lock() = std::move(loaded.db);
  data->store.data_file.unreadable_pending = loaded.outcome == LoadOutcome::unreadable;

  const std::function<Result<AppContext>()> build =
      options.build_context ? options.build_context
                            : [] { return build_app_context(embedded_asset_table()); };
  auto context = build_context_with_stack(build, options.context_stack_size);
  if (!context.ok()) return fail(context.error().message());

  HostRuntime runtime;
  if (auto built = shell.build(*data, runtime, std::move(context).value()); !built.ok())
    return fail("failed to build the application: " + built.error().message());
  const int code = shell.run();

  // The window is gone, and nothing reads what is still running.
  const bool relay_stopped = runtime.relay.shutdown(options.task_limit);
  const bool tasks_ended = runtime.tasks.shutdown(options.task_limit);
  const bool saved = runtime.store_worker.shutdown(options.store_limit);
  if (!(relay_stopped && tasks_ended && saved)) {
    errors << "some work did not end in time after the window closed; leaving without it"
           << std::endl;
    std::_Exit(code);
  }
  return code;
}

}  // namespace inkmere
