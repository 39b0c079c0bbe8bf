// The host's start-up: the data folder, the project database, the shared state, the compiled-in
// application context, then the window backend's event loop.
//
//   GtkHostShell shell;
//   return run_host(shell);
#pragma once

#include "app_context.h"
#include "app_data.h"
#include "data_dir.h"
#include "result.h"

namespace inkmere {

// What start-up needs of a window backend. Called on the main thread, in this order.
class HostShell {
 public:
  virtual ~HostShell() = default;
  // Registers the dialog service, then the file service.
  virtual void register_services() = 0;
  // Builds the application around the state (which outlives it) and the context. On failure
  // the message is the shell's own error.
  virtual Status build(AppData& data, AppContext context) = 0;
  // Runs the event loop until the main window closes; returns the process's exit code.
  virtual int run() = 0;
};

// Runs start-up and then the shell. On a start-up failure writes the message to the standard
// error stream and returns 101 without calling the shell's build or run.
int run_host(HostShell& shell);

}  // namespace inkmere
