// The shell's portable services wired into the bridge's service table: dialog (over a backend's
// dialog boxes), fs (the guarded text write), path, app and event. A backend adds only what it
// alone knows (the window and web-view queries) and supplies the dialog boxes.
//
//   ShellServices services(config, "2.50.1", dialogs);
//   services.register_commands(table);
//   services.events().emit(k_file_drop_event, payload);
//
// Main thread, except where a member says otherwise.
#pragma once

#include <string>

#include "core/call/service_table.h"
#include "core/config/app_config.h"
#include "core/services/dialog_service.h"
#include "core/services/event_service.h"
#include "core/services/path_service.h"
#include "core/services/text_file_write.h"

namespace inkmere {

class ShellServices {
 public:
  // `config` and `dialogs` are borrowed and outlive the services. `toolkit_version` is what the
  // app service's `toolkit_version` answers.
  ShellServices(const AppConfig& config, std::string toolkit_version, DialogBackend& dialogs);
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  // Adds every command of the five services. The table keeps pointers to these services.
  void register_commands(ServiceTable& table);

  // The hub of page events, where the backend emits its own (the file drop). Thread-safe.
  EventHub& events() { return m_events; }

 private:
  const AppConfig& m_config;
  std::string m_toolkit_version;
  DialogBackend& m_dialogs;
  PathEnvironment m_paths;
  SavedPaths m_saved;
  EventHub m_events;
};

}  // namespace inkmere
