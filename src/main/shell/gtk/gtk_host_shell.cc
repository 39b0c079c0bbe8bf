/*
 * Hosts the interface in one GTK window with one WebKitGTK web view and connects that view to the
 * application core. build has to succeed before run, which shows the window build made and stays
 * in the GTK loop until that window is destroyed. Texts from the page come in through
 * on_script_message and go to the bridge, and scripts for the page go out through
 * post_to_page_impl. The GTK and WebKit handlers are static functions that get the shell as their
 * user data where they need it. m_window_closed records whether m_window may still be touched,
 * because the pointer itself is not reset when the window goes.
 */
#include "shell/gtk/gtk_host_shell.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/bridge/app_protocol.h"
#include "core/bridge/init_scripts.h"
#include "core/config/app_origin.h"
#include "shell/gtk/page_transport.h"

namespace inkmere::gtk {
namespace {

// The page posts to the message handler of this name, so the injected transport script has to use
// the same one. It serves both as the signal detail and as the registered handler in
// create_web_view.
constexpr const char* k_message_handler = "sivelo";

// Counts as set for the exact text "1"; "true", "01" or an empty value leave automation off.
bool automation_requested() {
  const char* value = std::getenv("SIVELO_AUTOMATION");
  return value && std::strcmp(value, "1") == 0;
}

// Under automation, SIVELO_WINDOW_SIZE=WIDTHxHEIGHT opens the window at that size (within its
// minimum), so that a benchmark compares it with another browser's window of the same size.
void apply_automation_size(int& width, int& height) {
  // The trailing %c catches leftover text: "1280x720" converts two fields and is taken,
  // "1280x720p" converts three and "1280" one, so both of those leave the configured size as it
  // was. Zero and negative sizes are dropped too.
  const char* value = std::getenv("SIVELO_WINDOW_SIZE");
  int w = 0;
  int h = 0;
  char end = 0;
  if (value && std::sscanf(value, "%dx%d%c", &w, &h, &end) == 2 && w > 0 && h > 0) {
    width = w;
    height = h;
  }
}

// The desktop has a session bus to ask: its address is set, or the user's runtime folder holds
// its socket. Without either no bus is started for this process (GLib would launch one for the
// display), and the folder's lock alone keeps a second instance out.
bool session_bus_configured() {
  // A variable that is set but empty counts as missing here, and so does an empty runtime folder
  // below.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus");
}

// The application id of the instance that owns `data_dir`: one name per folder on the bus, so
// instances of other folders (other users, tests) never meet.
std::string application_id(const std::filesystem::path& data_dir) {
  // Canonical form gives one id to a folder reached by different spellings, such as through a link
  // or "..". The weak variant also accepts a path whose last parts do not exist yet. If it fails,
  // the path is hashed as it was given.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(data_dir, ec);
  const std::string text = (ec ? data_dir : folder).string();
  // A path may hold characters and lengths that an application id does not allow, so its hash
  // stands in for it. The multiplication wraps modulo 2^64, which is part of the algorithm.
  // Changing any of this changes the id, and a running instance would no longer be found under the
  // new one.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the terminator; the padding keeps leading zeros, so the id has
  // a fixed length.
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(hash));
  // The "d" before the digits matters: an element of an application id must not begin with a
  // digit, and the hash often does.
  return std::string("com.sivelo.creator.d") + suffix;
}

// The address the window opens: the configured page inside the embedded interface. The page
// "index.html" is the interface's root, so the router starts at "/".
std::string start_address(const WindowConfig& window) {
  // One leading slash of the configured address is dropped because the origin already gets one
  // here: "about.html" and "/about.html" both give the origin followed by "/about.html". An empty
  // address stays at the root.
  std::string address = std::string(k_app_origin) + "/";
  if (!window.url.empty() && window.url != "index.html" && window.url != "/index.html")
    address += window.url.front() == '/' ? window.url.substr(1) : window.url;
  return address;
}

}  // namespace

// The table is filled in stages: the core's services here, more names in register_services, and
// the window and web view commands in build.
GtkHostShell::GtkHostShell() {
  add_core_services(m_services);
}

// The handlers are disconnected first, so destroying the window below does not call
// on_window_destroy on a shell that is going away; that is why page_gone is called here directly.
// The bridge is null when build did not get that far. A window that is already closed is skipped,
// as m_window then points to a destroyed widget.
GtkHostShell::~GtkHostShell() {
  m_connections.clear();
  if (m_bridge) m_bridge->page_gone();
  if (m_window && !m_window_closed) gtk_widget_destroy(m_window);
}

void GtkHostShell::register_services() {
  m_services.add_service("dialog");
  m_services.add_service("fs");
}

// Both ways of failing to use the bus answer primary, which leaves the decision to the folder's
// lock. The GApplication is kept as a member because the process owns the bus name through it.
InstanceClaim GtkHostShell::claim_instance(const std::filesystem::path& data_dir) {
  if (!session_bus_configured()) return InstanceClaim::primary;
  const std::string id = application_id(data_dir);
  m_application =
      GObjectPtr<GApplication>::adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GErrorPtr error;
  // Registration decides the role: the first process with this id becomes the primary instance, a
  // later one becomes a remote to it.
  if (!g_application_register(m_application.get(), nullptr, error.out())) {
    std::cerr << "cannot register on the session bus: "
              << (error ? error->message : "unknown error") << '\n';
    return InstanceClaim::primary;
  }
  if (!g_application_get_is_remote(m_application.get())) {
    // Without a bus GLib registers without one; the folder's lock still holds.
    m_connections.push_back(connect_signal(m_application.get(), "activate", on_activate, this));
    return InstanceClaim::primary;
  }
  // On a remote instance this sends the activation to the primary, where on_activate raises the
  // window. The message is only queued, so the flush waits until it is written; without it this
  // process could end before the request leaves.
  g_application_activate(m_application.get());
  if (GDBusConnection* bus = g_application_get_dbus_connection(m_application.get()))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return InstanceClaim::handed_over;
}

// Order matters throughout: the context is stored before anything refers to it, the bridge and the
// commands exist before the view can send a message, and loading the page comes last. An early
// error return leaves the later members empty, which the destructor allows for.
Status GtkHostShell::build(AppData& data, HostRuntime& runtime, AppContext context) {
  // Set before GTK starts, because GDK takes the window class from the program name.
  g_set_prgname("sivelo-creator");
  g_set_application_name(context.config.product_name.c_str());
  // The check variant returns FALSE without a display, where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr))
    return unavailable("cannot open the display (is DISPLAY set?)");
  // The parameter is moved from here on, so the code below reads m_context. The window pointer and
  // the services keep references into it, so it must not be replaced afterwards.
  m_context.emplace(std::move(context));
  const WindowConfig* window = m_context->config.window(k_main_window_label);
  if (!window) return not_found("the configuration has no window labelled \"main\"");

  m_commands.emplace(CommandServices{data.store, data.service, m_app, runtime.tasks,
                                     runtime.store_worker, runtime.relay});
  // The bridge reaches the page through this callback alone, and the callback has to call
  // delivered once for each script, whether or not the page could run it.
  m_bridge =
      std::make_unique<BridgeHost>(*m_commands, m_context->permissions, m_services, m_main_thread,
                                   [this](std::string script, std::function<void()> delivered) {
                                     post_to_page_impl(std::move(script), std::move(delivered));
                                   });
  m_shell_services = std::make_unique<GtkServices>(m_context->config, runtime.tasks);
  m_shell_services->register_commands(m_services);
  // The lambda holds a plain pointer, so m_shell_services has to stay in place for as long as the
  // bridge can dispatch calls.
  m_bridge->set_shell_commands([services = m_shell_services.get()](
                                   const CallContext&, std::string_view name,
                                   const nlohmann::json& args, std::shared_ptr<Reply> reply) {
    return services->shell_command(name, args, std::move(reply));
  });

  // Local storage and the indexed database live below the data folder and survive restarts.
  const std::string base = (data.data_dir() / "webview").string();
  // The arguments are property names and values in pairs, closed by the null pointer. The two
  // folders keep stored data and cache apart.
  m_data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                      "base-cache-directory", (base + "/cache").c_str(), nullptr));
  m_web_context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(m_data_manager.get()));

  // As a secure scheme the interface's pages are treated like ones served over TLS, and the CORS
  // registration lets requests to the scheme take part in cross-origin checks. Both are set before
  // the first load, which already depends on them.
  const std::string scheme(k_app_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(m_web_context.get(), scheme.c_str(), on_scheme_request,
                                         this, nullptr);

  // The context has to allow automation before a driver can open a session on it. The same flag
  // goes to create_web_view, because a view can be marked as controlled only while it is
  // constructed.
  const bool automation = automation_requested();
  if (automation) {
    webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
    m_connections.push_back(
        connect_signal(m_web_context.get(), "automation-started", on_automation_started, this));
  }

  // The window needs the view to put inside it, and attach needs both. Loading starts once the
  // scripts, signal handlers and commands are in place, so the page's first call finds them.
  create_web_view(automation);
  create_window();
  m_shell_services->attach(GTK_WINDOW(m_window), m_web_view.get());
  webkit_web_view_load_uri(m_web_view.get(), start_address(*window).c_str());
  return Ok{};
}

// Needs m_web_context, and leaves m_web_view holding a view that has no parent until create_window
// adds it.
void GtkHostShell::create_web_view(bool automation) {
  m_content_manager =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The scripts are added in the order init_scripts returns them and run at document start, before
  // the page's own scripts, so the page can rely on the transport being there. They go into the
  // top frame and not into embedded frames.
  for (const std::string& script : init_scripts(embedded_transport_webkitgtk_js())) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content_manager.get(), user_script);
    // The manager took its own reference when the script was added, so this one is given back.
    webkit_user_script_unref(user_script);
  }
  // The detail after "::" limits the signal to messages for this one handler. It is connected
  // before the handler is registered, so that no message can arrive with nobody listening.
  const std::string signal = std::string("script-message-received::") + k_message_handler;
  m_connections.push_back(
      connect_signal(m_content_manager.get(), signal.c_str(), on_script_message, this));
  webkit_user_content_manager_register_script_message_handler(m_content_manager.get(),
                                                              k_message_handler);

  // A new widget starts with a floating reference rather than one the caller owns, so it is taken
  // with ref and not with adopt like the objects above. Context, content manager and the
  // automation flag are fixed at construction.
  m_web_view = GObjectPtr<WebKitWebView>::ref(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(), "user-content-manager",
      m_content_manager.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(m_web_view.get());
  // Scripts may not open windows by themselves; a window asked for by a click is refused in
  // navigate_impl and on_create. Developer extras stay off until the devtools command in
  // GtkServices turns them on.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  m_connections.push_back(
      connect_signal(m_web_view.get(), "decide-policy", on_decide_policy, this));
  m_connections.push_back(connect_signal(m_web_view.get(), "create", on_create, this));
  m_connections.push_back(connect_signal(m_web_view.get(), "close", on_close, this));
  m_connections.push_back(connect_signal(m_web_view.get(), "load-changed", on_load_changed, this));
  m_connections.push_back(
      connect_signal(m_web_view.get(), "web-process-terminated", on_web_process_terminated, this));
}

void GtkHostShell::create_window() {
  // The pointer is used without a test because build has already returned an error when this
  // window is not configured.
  const WindowConfig& config = *m_context->config.window(k_main_window_label);
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), config.title.c_str());
  int width = config.width;
  int height = config.height;
  if (automation_requested()) apply_automation_size(width, height);
  gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
  // The minimum also applies to the default size, so a smaller configured or automation size is
  // raised to it.
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(m_window), config.resizable ? TRUE : FALSE);

  const WindowIcon& icon = m_context->icon;
  // The size test keeps GDK from reading past the pixels: a 32 by 32 icon needs 32 * 32 * 4 = 4096
  // bytes, with 128 bytes to a row. The cast makes the product a size_t before it can overflow an
  // int. An icon that does not match is left out.
  if (icon.width > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    // The pixels are compiled in and live for the process; the pixbuf only borrows them.
    m_icon = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(m_window), m_icon.get());
  }

  // The container takes its own reference, so the view outlives the window's destruction for as
  // long as m_web_view holds it.
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view.get()));
  m_connections.push_back(connect_signal(m_window, "destroy", on_window_destroy, this));
}

// Blocks until on_window_destroy quits the loop, so closing the window is what ends it, with exit
// code 0.
int GtkHostShell::run() {
  gtk_widget_show_all(m_window);
  gtk_main();
  return 0;
}

// Answers each request in full within this call, including error statuses, which come from
// serve_app_request like any other response. A request without a method is treated as GET.
void GtkHostShell::serve_scheme_impl(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const ProtocolResponse served = serve_app_request(*m_context, method ? method : "GET",
                                                    webkit_uri_scheme_request_get_uri(request));

  // g_bytes_new copies the body, which is needed because WebKit reads the stream after served has
  // gone out of scope. The stream holds its own reference to the bytes, so ours can be dropped at
  // once.
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(served.status),
                                        served.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
  // The content type is also put among the headers, followed by the ones the core supplied.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
  for (const auto& [name, value] : served.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Returns true when the decision has been made here and false to leave it to WebKit's default,
// which lets the load go on. Response decisions fall through to that default.
bool GtkHostShell::navigate_impl(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A request without an address is refused as well, together with addresses outside the
  // application.
  if (uri && is_app_address(uri)) return false;  // the default: use it
  std::cerr << "refused navigation to " << (uri ? uri : "(none)") << '\n';
  webkit_policy_decision_ignore(decision);
  return true;
}

// Calls delivered on either path: at once when no page can take the script, otherwise after WebKit
// has finished with it.
void GtkHostShell::post_to_page_impl(std::string script, std::function<void()> delivered) {
  if (!m_web_view || m_window_closed) {
    delivered();
    return;
  }
  // The view calls back once the page ran the script, or failed to (also when it went away).
  auto* pending = new std::function<void()>(std::move(delivered));
  // The length is passed explicitly, so the script does not depend on a terminator. The heap copy
  // of the callback is released by the completion handler, which takes it into a unique_ptr first.
  webkit_web_view_evaluate_javascript(
      m_web_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        GErrorPtr error;
        // Finish returns null on failure. The error is received and freed but does not hold back
        // the callback, since delivered means that WebKit is done with the script and not that it
        // succeeded.
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                         result, error.out()))
          g_object_unref(value);
        (*done)();
      },
      pending);
}

// The origin is taken from the address the view shows and not from the message, so a page cannot
// state one for itself. With no address it is empty. The same label is passed twice because the
// window and its single web view share it.
void GtkHostShell::message_from_page_impl(WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    std::cerr << "invalid IPC message: not a string\n";
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  const char* uri = webkit_web_view_get_uri(m_web_view.get());
  const std::string origin = uri ? origin_of(uri) : std::string();
  m_bridge->handle_message(text.get(),
                           CallSource{k_main_window_label, k_main_window_label, origin});
}

void GtkHostShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkHostShell*>(self)->serve_scheme_impl(request);
}

// TRUE tells WebKit that the decision has been dealt with; FALSE lets its default handler run.
gboolean GtkHostShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<GtkHostShell*>(self)->navigate_impl(decision, type) ? TRUE : FALSE;
}

GtkWidget* GtkHostShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window
}

// Reached when the page closes itself with window.close. Destroying the widget then runs
// on_window_destroy, as it does when the user closes the window.
void GtkHostShell::on_close(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<GtkHostShell*>(self);
  if (shell->m_window && !shell->m_window_closed) gtk_widget_destroy(shell->m_window);
}

// The commit is the moment the new document replaces the old one; waiting for the finished event
// would be too late, as the new page's scripts may already have sent calls.
void GtkHostShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkHostShell*>(self)->m_bridge->page_loaded();
}

// The bridge is told first because the page it knew ended with the process. The reload then
// commits a document of its own, so page_loaded is called again through on_load_changed.
void GtkHostShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer self) {
  std::cerr << "the web process ended; reloading the interface\n";
  auto* shell = static_cast<GtkHostShell*>(self);
  shell->m_bridge->page_loaded();
  webkit_web_view_reload(shell->m_web_view.get());
}

void GtkHostShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                     gpointer self) {
  static_cast<GtkHostShell*>(self)->message_from_page_impl(message);
}

// The driver compares this name and version with the browser a client asks for, so a session that
// requests a certain name or version depends on them.
void GtkHostShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                         gpointer self) {
  auto* shell = static_cast<GtkHostShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "sivelo-creator");
  const SemanticVersion& version = shell->m_context->config.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  shell->m_connections.push_back(
      connect_signal(session, "create-web-view", on_automation_create_web_view, self));
}

// The session gets the existing view instead of a new one, which is why create_web_view marks it
// as controlled by automation. The pointer is lent; the shell keeps its reference.
WebKitWebView* GtkHostShell::on_automation_create_web_view(WebKitAutomationSession*,
                                                           gpointer self) {
  return static_cast<GtkHostShell*>(self)->m_web_view.get();
}

void GtkHostShell::on_activate(GApplication*, gpointer self) {
  // A second start on this data folder: show the window the user is looking for.
  auto* shell = static_cast<GtkHostShell*>(self);
  // An activation that arrives before the window exists or after it closed does nothing.
  if (shell->m_window && !shell->m_window_closed) gtk_window_present(GTK_WINDOW(shell->m_window));
}

// The flag is set before page_gone, so a script posted from then on takes the early path in
// post_to_page_impl and on_close does not destroy the window again. Quitting the loop lets run
// return.
void GtkHostShell::on_window_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<GtkHostShell*>(self);
  shell->m_window_closed = true;
  shell->m_bridge->page_gone();
  gtk_main_quit();
}

}  // namespace inkmere::gtk
