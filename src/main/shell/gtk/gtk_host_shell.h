// The desktop shell on GTK 3 and WebKitGTK 4.1: one window with one web view that shows the
// embedded interface under the application's own origin.
//
//   inkmere::gtk::GtkHostShell shell;
//   return inkmere::run_host(shell);
//
// This backend only moves bytes: requests of the app scheme go to `serve_app_request`, texts the
// page posts go to the `BridgeHost`, and the scripts its outbox produces are evaluated in the
// page. All GTK and WebKit calls happen on the main thread.
//
// With SIVELO_AUTOMATION=1 in the environment the web context accepts a WebDriver session
// (WebKitWebDriver), whose browsing context is the main window's web view.
//
// One instance per data folder: the process registers a GApplication whose id is made from the
// folder on the session bus; a second start on the same folder finds it there, asks it to bring
// its window to the front and ends. Without a session bus the folder's lock (start-up) decides.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/app_handle.h"
#include "core/base/threads.h"
#include "core/bridge/bridge_host.h"
#include "core/bridge/dispatch.h"
#include "core/call/service_table.h"
#include "core/config/app_context.h"
#include "core/startup.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_main_thread.h"
#include "shell/gtk/gtk_services.h"

namespace inkmere::gtk {

class GtkHostShell final : public HostShell {
 public:
  GtkHostShell();
  ~GtkHostShell() override;

  void register_services() override;
  InstanceClaim claim_instance(const std::filesystem::path& data_dir) override;
  Status build(AppData& data, HostRuntime& runtime, AppContext context) override;
  int run() override;

 private:
  // Hooks that move bytes between the web view and the core.
  void serve_scheme_impl(WebKitURISchemeRequest* request);
  bool navigate_impl(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void post_to_page_impl(std::string script, std::function<void()> delivered);
  void message_from_page_impl(WebKitJavascriptResult* message);

  void create_web_view(bool automation);
  void create_window();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer self);
  static void on_activate(GApplication*, gpointer self);

  GtkMainThread m_main_thread;
  AppHandle m_app;
  GObjectPtr<GApplication> m_application;
  ServiceTable m_services;
  std::optional<AppContext> m_context;
  std::optional<CommandServices> m_commands;
  std::unique_ptr<BridgeHost> m_bridge;
  std::unique_ptr<GtkServices> m_shell_services;

  GObjectPtr<WebKitWebsiteDataManager> m_data_manager;
  GObjectPtr<WebKitWebContext> m_web_context;
  GObjectPtr<WebKitUserContentManager> m_content_manager;
  GObjectPtr<WebKitWebView> m_web_view;
  GtkWidget* m_window = nullptr;  // owned by GTK's list of toplevels until destroyed
  GObjectPtr<GdkPixbuf> m_icon;
  bool m_window_closed = false;

  // Declared last: disconnected first, before the objects they point at are released.
  std::vector<std::unique_ptr<SignalConnection>> m_connections;
};

}  // namespace inkmere::gtk
