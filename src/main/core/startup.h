// The host's start-up: the data folder, the project database, the shared state, the compiled-in
// application context, then the window backend's event loop.
//
//   GtkHostShell shell;
//   return run_host(shell);
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>

#include "core/app_data.h"
#include "core/base/data_dir.h"
#include "core/base/result.h"
#include "core/base/threads.h"
#include "core/config/app_context.h"
#include "core/relay/relay.h"

namespace inkmere {

// Where the host's work runs besides the main thread, made by start-up and ended by it after the
// window closed: the task runtime of the media, service and shell commands, the serial worker of
// the record commands, and the relay's loop that carries every stream.
struct HostRuntime {
  WorkerPool tasks{16, "task"};
  WorkerPool store_worker{1, "store"};
  RelayLoop relay;
};

// What a second start on the same data folder does: go on (this process owns the folder), or
// end because the instance that owns it was asked to show its window.
enum class InstanceClaim { primary, handed_over };

// What start-up needs of a window backend. Called on the main thread, in this order.
class HostShell {
 public:
  virtual ~HostShell() = default;
  // Registers the dialog service, then the file service.
  virtual void register_services() = 0;
  // The desktop's own single-instance mechanism, asked before anything in the data folder is
  // read: `handed_over` when another instance owns `data_dir` and was asked to bring its window
  // to the front. `primary` where there is no such mechanism; the folder's lock then decides.
  virtual InstanceClaim claim_instance(const std::filesystem::path& data_dir) {
    (void)data_dir;
    return InstanceClaim::primary;
  }
  // Builds the application around the state and runtime (which outlive it) and the context,
  // with a command bridge (bridge_host.h) whose own commands use them. On failure the message is
  // the shell's own error.
  virtual Status build(AppData& data, HostRuntime& runtime, AppContext context) = 0;
  // Runs the event loop until the main window closes; returns the process's exit code.
  virtual int run() = 0;
};

// The exit code of every start-up failure.
inline constexpr int k_startup_failure_exit_code = 101;

// What tests change about start-up; the defaults are the real ones.
struct StartupOptions {
  // The stack of the thread that builds the application context.
  std::size_t context_stack_size = 8 * 1024 * 1024;
  // Builds the context; empty means build_app_context(embedded_asset_table()).
  std::function<Result<AppContext>()> build_context;
  // Where failures are written.
  std::ostream* errors = nullptr;  // null: the standard error stream
  // After the window closed: how long running tasks and streams may take to end, and queued
  // record commands (saves) to finish.
  std::chrono::milliseconds task_limit{std::chrono::seconds(5)};
  std::chrono::milliseconds store_limit{std::chrono::seconds(30)};
};

// The message of a second start that handed over to the running instance.
inline constexpr const char* k_handed_over_message =
    "砚舟创作 is already running with this data folder; its window was brought to the front.";

// Runs start-up and then the shell:
//  1. the shell registers its dialog and file services;
//  2. the data folder is created (ensure_data_dir) and claimed: when the shell hands over to the
//     instance that owns it, the message k_handed_over_message goes to the standard error stream
//     and 0 is returned; when another process holds the folder's lock (instance_lock.h), that
//     is a start-up failure;
//  3. "data.json" in it is read; a missing or unreadable file gives an empty database without a
//     message, and an unreadable one is marked to be kept aside by the first save
//     (database_file.h);
//  4. the shared state is made (it lives until the process ends);
//  5. the application context is built on a thread of its own with an 8 MiB stack;
//  6. the shell builds the application and runs its event loop;
//  7. the window closed: streams end where they stand, running tasks end and queued saves are
//     made, within the limits; the loop's exit code is returned. When something is still running
//     past its limit the process ends at once instead (with that code), so that nothing runs on
//     into state that is being freed.
// On a start-up failure writes the message to the standard error stream and returns 101 without
// calling the shell's build or run.
int run_host(HostShell& shell);
int run_host(HostShell& shell, const StartupOptions& options);

}  // namespace inkmere
