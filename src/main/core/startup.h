// The host's start-up: the data folder, the project database, the shared state, the compiled-in
// application context, then the window backend's event loop.
//
//   GtkHostShell shell;
//   return run_host(shell);
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "core/app_data.h"
#include "core/base/data_dir.h"
#include "core/base/result.h"
#include "core/config/app_context.h"

namespace inkmere {

// What start-up needs of a window backend. Called on the main thread, in this order.
class HostShell {
 public:
  virtual ~HostShell() = default;
  // Registers the dialog service, then the file service.
  virtual void register_services() = 0;
  // Builds the application around the state (which outlives it) and the context, with a
  // command bridge (bridge_host.h) whose own commands use the state. On failure the message is
  // the shell's own error.
  virtual Status build(AppData& data, AppContext context) = 0;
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
};

// Runs start-up and then the shell:
//  1. the shell registers its dialog and file services;
//  2. the data folder is created (ensure_data_dir) and "data.json" in it is read; a missing or
//     unreadable file gives an empty database without a message, and an unreadable one is
//     marked to be kept aside by the first save (database_file.h);
//  3. the shared state is made (it lives until the process ends);
//  4. the application context is built on a thread of its own with an 8 MiB stack;
//  5. the shell builds the application and runs its event loop, whose exit code is returned.
// On a start-up failure writes the message to the standard error stream and returns 101 without
// calling the shell's build or run.
int run_host(HostShell& shell);
int run_host(HostShell& shell, const StartupOptions& options);

}  // namespace inkmere
