#include "gtk_services.h"

#include <iostream>

#include "app_queries.h"
#include "credentials.h"
#include "dialog_service.h"

namespace inkmere::gtk {
namespace {

constexpr const char* k_uri_list = "text/uri-list";

template <typename Callback>
std::unique_ptr<SignalConnection> connect(gpointer instance, const char* signal, Callback callback,
                                          gpointer data) {
  return std::make_unique<SignalConnection>(instance, signal, G_CALLBACK(callback), data);
}

void answer(const Result<nlohmann::json>& result, Reply& reply) {
  if (result.ok()) {
    reply.resolve(*result);
  } else {
    reply.reject(result.error().message());
  }
}

nlohmann::json size_json(int width, int height) {
  return {{"width", width}, {"height", height}};
}
nlohmann::json point_json(int x, int y) {
  return {{"x", x}, {"y", y}};
}

nlohmann::json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"position", point_json(area.x * scale, area.y * scale)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"scaleFactor", scale}};
}

// A drag from another application that carries files.
bool is_desktop_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(k_uri_list);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

GtkServices::GtkServices(const AppConfig& config, TaskRunner& tasks)
    : m_config(config),
      m_tasks(tasks),
      m_paths(PathEnvironment::from_process(config.identifier)),
      m_dialogs(config.product_name) {}

GtkServices::~GtkServices() {
  m_connections.clear();
}

void GtkServices::register_commands(ServiceTable& table, BridgeServices& bridge) {
  for (const char* command : {"message", "open", "save"}) {
    table.add_command("dialog", command,
                      [this, command](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
                        dialog_command(m_dialogs, m_saved, command, args, std::move(reply));
                      });
  }
  table.add_command("fs", "write_text_file",
                    [this](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
                      answer(write_text_file(m_saved, args), *reply);
                    });
  for (const char* command : {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                              "resolve", "resolve_directory"}) {
    table.add_command("path", command,
                      [this, command](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
                        answer(path_command(m_paths, command, args), *reply);
                      });
  }
  const std::string toolkit = std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." +
                              std::to_string(webkit_get_micro_version());
  for (const char* command :
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}) {
    table.add_command(
        "app", command,
        [this, command, toolkit](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
          answer(app_query(m_config, toolkit, command, args), *reply);
        });
  }
  for (const char* command : {"listen", "unlisten", "emit", "emit_to"}) {
    table.add_command(
        "event", command,
        [this, command, &bridge](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
          answer(event_command(m_events, bridge, command, args), *reply);
        });
  }
  for (const char* command :
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}) {
    table.add_command("window", command,
                      [this, command](const nlohmann::json& args, std::shared_ptr<Reply> reply) {
                        answer(window_query(command, args), *reply);
                      });
  }
  for (const char* command :
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}) {
    table.add_command("webview", command,
                      [this, command](const nlohmann::json&, std::shared_ptr<Reply> reply) {
                        answer(webview_query(command), *reply);
                      });
  }
}

Dispatch GtkServices::shell_command(std::string_view name, const nlohmann::json& args,
                                    std::shared_ptr<Reply> reply) {
  if (!is_credential_command(name)) return Dispatch::not_handled;
  m_tasks.spawn([store = m_store, command = std::string(name), args, reply] {
    answer(credential_command(*store, command, args), *reply);
  });
  return Dispatch::handled;
}

void GtkServices::attach(GtkWindow* window, WebKitWebView* view) {
  m_window = window;
  m_view = view;
  m_dialogs.set_parent(window);
  m_connections.push_back(connect(view, "script-dialog", on_script_dialog, this));
  m_connections.push_back(connect(view, "drag-motion", on_drag_motion, this));
  m_connections.push_back(connect(view, "drag-drop", on_drag_drop, this));
  m_connections.push_back(connect(view, "drag-data-received", on_drag_data_received, this));
}

Result<nlohmann::json> GtkServices::window_query(std::string_view command,
                                                 const nlohmann::json& args) {
  if (command == "activity_name" || command == "scene_identifier") {
    return not_supported("window", command);  // these name mobile scenes; a desktop has none
  }
  if (command == "get_all_windows") return nlohmann::json::array({"main"});
  if (m_window == nullptr) return unavailable("the window is not open yet");
  GtkWindow* window = m_window;
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  const GdkWindowState state =
      gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
  GdkDisplay* display = gtk_widget_get_display(widget);

  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return nlohmann::json(title ? title : "");
  }
  if (command == "scale_factor") return nlohmann::json(static_cast<double>(scale));
  if (command == "inner_size") {
    return size_json(gtk_widget_get_allocated_width(widget) * scale,
                     gtk_widget_get_allocated_height(widget) * scale);
  }
  if (command == "outer_size") {
    GdkRectangle frame{};
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return size_json(frame.width * scale, frame.height * scale);
  }
  if (command == "inner_position") {
    int x = 0, y = 0;
    if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (command == "outer_position") {
    GdkRectangle frame{};
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return point_json(frame.x * scale, frame.y * scale);
  }
  if (command == "is_maximized") return nlohmann::json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (command == "is_minimized") return nlohmann::json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen") {
    return nlohmann::json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  if (command == "is_always_on_top") return nlohmann::json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_focused") return nlohmann::json(gtk_window_is_active(window) != FALSE);
  if (command == "is_decorated") return nlohmann::json(gtk_window_get_decorated(window) != FALSE);
  if (command == "is_resizable") return nlohmann::json(gtk_window_get_resizable(window) != FALSE);
  if (command == "is_maximizable") {
    const WindowConfig* config = m_config.window("main");
    return nlohmann::json(config ? config->maximizable : true);
  }
  if (command == "is_minimizable") return nlohmann::json(true);
  if (command == "is_closable") return nlohmann::json(gtk_window_get_deletable(window) != FALSE);
  if (command == "is_visible") return nlohmann::json(gtk_widget_get_visible(widget) != FALSE);
  if (command == "is_enabled") return nlohmann::json(gtk_widget_get_sensitive(widget) != FALSE);
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return nlohmann::json(dark ? "dark" : "light");
  }
  if (command == "internal_toggle_maximize") {
    if (state & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return nlohmann::json(nullptr);
  }
  if (command == "current_monitor") {
    if (!gdk_window) return nlohmann::json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(display, gdk_window));
  }
  if (command == "primary_monitor") {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) {
      primary = gdk_display_get_monitor(display, 0);
    }
    return monitor_json(primary);
  }
  if (command == "available_monitors") {
    nlohmann::json monitors = nlohmann::json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  }
  if (command == "monitor_from_point") {
    const auto x = args.contains("x") && args["x"].is_number() ? args["x"].get<double>() : 0.0;
    const auto y = args.contains("y") && args["y"].is_number() ? args["y"].get<double>() : 0.0;
    return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale),
                                                         static_cast<int>(y / scale)));
  }
  if (command == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return unavailable("there is no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return point_json(x * scale, y * scale);
  }
  return not_found("Command plugin:window|" + std::string(command) + " not found");
}

Result<nlohmann::json> GtkServices::webview_query(std::string_view command) {
  if (command == "get_all_webviews") {
    return nlohmann::json::array({{{"windowLabel", "main"}, {"label", "main"}}});
  }
  if (m_view == nullptr) return unavailable("the web view is not open yet");
  GtkWidget* widget = GTK_WIDGET(m_view);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "webview_size") {
    return size_json(gtk_widget_get_allocated_width(widget) * scale,
                     gtk_widget_get_allocated_height(widget) * scale);
  }
  if (command == "webview_position") {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    return point_json(allocation.x * scale, allocation.y * scale);
  }
  if (command == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return nlohmann::json(nullptr);
  }
  return not_found("Command plugin:webview|" + std::string(command) + " not found");
}

gboolean GtkServices::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkServices*>(data);
  const char* text = webkit_script_dialog_get_message(dialog);
  const std::string message = text ? text : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      // A message box that does not wait: the page's alert returns at once.
      MessageOptions options;
      options.message = message;
      self->m_dialogs.show_message(options, [](std::string) {});
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      // The page's confirm stays blocked until the user answers the native box.
      webkit_script_dialog_ref(dialog);
      self->m_dialogs.ask_yes_no(message, [dialog](bool yes) {
        webkit_script_dialog_confirm_set_confirmed(dialog, yes ? TRUE : FALSE);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    default: return FALSE;  // prompt and before-unload keep WebKit's own dialogs
  }
}

gboolean GtkServices::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                     gpointer) {
  if (!is_desktop_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // the page sees no drag of desktop files
}

gboolean GtkServices::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                   guint time, gpointer data) {
  if (!is_desktop_file_drag(context)) return FALSE;
  static_cast<GtkServices*>(data)->m_drop_pending = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(k_uri_list), time);
  return TRUE;
}

void GtkServices::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                        GtkSelectionData* selection, guint, guint time,
                                        gpointer data) {
  auto* self = static_cast<GtkServices*>(data);
  if (!self->m_drop_pending) return;  // a drag WebKit asked for itself
  self->m_drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");

  nlohmann::json paths = nlohmann::json::array();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.push_back(path.get());
  }
  g_strfreev(uris);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  const int scale = gtk_widget_get_scale_factor(widget);
  self->m_events.emit(k_file_drop_event,
                      {{"paths", paths}, {"position", point_json(x * scale, y * scale)}});
}

}  // namespace inkmere::gtk
