// The services the GTK shell carries for the page, wired into the bridge's service table: the
// portable ones (shell_services.h) over GTK dialogs, the granted window and web-view queries with
// the two internal toggles, and the credential commands over the Secret Service. Also what the
// window itself contributes: the page's alert and confirm become native message boxes, and files
// dropped from the desktop become one file-drop event.
//
//   GtkServices services(config, tasks);
//   services.register_commands(table);
//   bridge.set_shell_commands([&](auto& call, auto name, auto& args, auto reply) {
//     return services.shell_command(name, args, reply);
//   });
//   services.attach(window, web_view);
//
// Main thread, except where a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/threads.h"
#include "core/bridge/dispatch.h"
#include "core/call/service_table.h"
#include "core/config/app_config.h"
#include "core/services/shell_services.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/secret_store.h"

namespace inkmere::gtk {

class GtkServices {
 public:
  // Both are borrowed and outlive the services.
  GtkServices(const AppConfig& config, TaskRunner& tasks);
  ~GtkServices();
  GtkServices(const GtkServices&) = delete;
  GtkServices& operator=(const GtkServices&) = delete;

  // Adds every command this shell carries.
  void register_commands(ServiceTable& table);

  // The credential commands; they run on the task runner (the Secret Service blocks) and answer
  // from there. Any other name is not_handled.
  Dispatch shell_command(std::string_view name, const nlohmann::json& args,
                         std::shared_ptr<Reply> reply);

  // The window and its web view exist: dialogs become modal to the window, and the page's script
  // dialogs and the window's file drops are taken over.
  void attach(GtkWindow* window, WebKitWebView* view);

 private:
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);

  const AppConfig& m_config;
  TaskRunner& m_tasks;
  GtkDialogs m_dialogs;
  ShellServices m_portable;
  std::shared_ptr<SecretServiceStore> m_store = std::make_shared<SecretServiceStore>();
  GtkWindow* m_window = nullptr;    // not owned
  WebKitWebView* m_view = nullptr;  // not owned
  bool m_drop_pending = false;      // a desktop drop whose data was asked for

  // Declared last: disconnected first.
  std::vector<std::unique_ptr<SignalConnection>> m_connections;
};

}  // namespace inkmere::gtk
