/*
 * Answers the page's window, web view and credential commands on GTK, and handles script dialogs
 * and files dropped from the desktop. The commands sit in two tables of name and function;
 * register_commands wraps each entry so that it looks up the live window or view when it is
 * called. Registration may therefore come before attach, and until then these commands answer that
 * the window or view is not open yet. Credential commands take another path, through shell_command
 * to the task runner. Sizes and positions sent to the page are in device pixels, which is GTK's
 * logical value times the scale factor.
 */
#include "shell/gtk/gtk_services.h"

#include <array>
#include <iostream>
#include <string_view>

#include "core/call/call.h"
#include "core/services/app_queries.h"
#include "core/services/credentials.h"

namespace inkmere::gtk {
namespace {

constexpr const char* k_uri_list = "text/uri-list";

nlohmann::json size_json(int width, int height) {
  return {{"width", width}, {"height", height}};
}
nlohmann::json point_json(int x, int y) {
  return {{"x", x}, {"y", y}};
}

// A null monitor becomes JSON null, so callers can pass on whatever GDK returned. A monitor of
// 1920 by 1080 logical pixels at scale 2 is reported as 3840 by 2160 with scaleFactor 2. The name
// is null when GDK knows no model.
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
  // GTK knows the source widget only for a drag that began in this process, such as one from the
  // page itself; those are left to WebKit.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  // Atoms are interned, so equal names give the same value and can be compared directly.
  const GdkAtom uri_list = gdk_atom_intern_static_string(k_uri_list);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

// What a window query reads: the open window, with its state taken once per call.
struct WindowState {
  // Borrowed like the pointers below; the structure lives on the stack for one query and must not
  // be kept.
  const AppConfig& config;
  GtkWindow* window;
  GtkWidget* widget;
  GdkWindow* gdk_window;  // null before the window is realized
  GdkDisplay* display;
  // The factor between GTK's logical pixels and the device pixels the page gets.
  int scale;
  // Zero before the window is realized, so the state queries then answer false.
  GdkWindowState flags;
};

// The frame includes the window manager's borders and title bar. Before the window is realized it
// is all zeros, and the outer size and position come out as zero.
GdkRectangle frame_of(const WindowState& w) {
  GdkRectangle frame{};
  if (w.gdk_window) gdk_window_get_frame_extents(w.gdk_window, &frame);
  return frame;
}

nlohmann::json flag(const WindowState& w, GdkWindowState bit) {
  return nlohmann::json((w.flags & bit) != 0);
}

using WindowQuery = Result<nlohmann::json> (*)(const WindowState&, const nlohmann::json& args);

// The granted window commands that read or change the open window, by name.
constexpr std::pair<std::string_view, WindowQuery> k_window_queries[] = {
    {"title",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // GTK returns null when no title was set; the page then gets an empty string.
       const char* title = gtk_window_get_title(w.window);
       return nlohmann::json(title ? title : "");
     }},
    {"scale_factor",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // Converted so that the JSON number is a floating-point one, 2.0 rather than 2.
       return nlohmann::json(static_cast<double>(w.scale));
     }},
    {"inner_size",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // The allocation is the content area: 1280 by 800 at scale 2 is reported as 2560 by 1600.
       return size_json(gtk_widget_get_allocated_width(w.widget) * w.scale,
                        gtk_widget_get_allocated_height(w.widget) * w.scale);
     }},
    {"outer_size",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       const GdkRectangle frame = frame_of(w);
       return size_json(frame.width * w.scale, frame.height * w.scale);
     }},
    {"inner_position",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       int x = 0, y = 0;
       // The origin of the window's own area on the screen, where outer_position gives the corner
       // of the frame around it. An unrealized window leaves both values at 0.
       if (w.gdk_window) gdk_window_get_origin(w.gdk_window, &x, &y);
       return point_json(x * w.scale, y * w.scale);
     }},
    {"outer_position",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       const GdkRectangle frame = frame_of(w);
       return point_json(frame.x * w.scale, frame.y * w.scale);
     }},
    {"is_maximized",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return flag(w, GDK_WINDOW_STATE_MAXIMIZED);
     }},
    {"is_minimized",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // GDK's name for a minimized window is iconified.
       return flag(w, GDK_WINDOW_STATE_ICONIFIED);
     }},
    {"is_fullscreen",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return flag(w, GDK_WINDOW_STATE_FULLSCREEN);
     }},
    {"is_always_on_top",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return flag(w, GDK_WINDOW_STATE_ABOVE);
     }},
    {"is_focused",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return nlohmann::json(gtk_window_is_active(w.window) != FALSE);
     }},
    {"is_decorated",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return nlohmann::json(gtk_window_get_decorated(w.window) != FALSE);
     }},
    {"is_resizable",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return nlohmann::json(gtk_window_get_resizable(w.window) != FALSE);
     }},
    {"is_maximizable",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // This answer comes from the configuration and not from GTK; without an entry for the
       // window it is true.
       const WindowConfig* config = w.config.window(k_main_window_label);
       return nlohmann::json(config ? config->maximizable : true);
     }},
    {"is_minimizable",
     [](const WindowState&, const nlohmann::json&) -> Result<nlohmann::json> {
       // A constant: the configuration value is not consulted here.
       return nlohmann::json(true);
     }},
    {"is_closable",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return nlohmann::json(gtk_window_get_deletable(w.window) != FALSE);
     }},
    {"is_visible",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       return nlohmann::json(gtk_widget_get_visible(w.widget) != FALSE);
     }},
    {"is_enabled",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // GTK's counterpart of enabled is the sensitive flag of the window widget.
       return nlohmann::json(gtk_widget_get_sensitive(w.widget) != FALSE);
     }},
    {"theme",
     [](const WindowState&, const nlohmann::json&) -> Result<nlohmann::json> {
       // Reports the preference in GTK's settings for a dark variant; the name of the theme in use
       // is not looked at.
       gboolean dark = FALSE;
       g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                    nullptr);
       return nlohmann::json(dark ? "dark" : "light");
     }},
    {"internal_toggle_maximize",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // Chooses by the state read at the start of this call. GTK passes the request to the window
       // manager, so is_maximized may still give the old answer right after this returns.
       if (w.flags & GDK_WINDOW_STATE_MAXIMIZED) {
         gtk_window_unmaximize(w.window);
       } else {
         gtk_window_maximize(w.window);
       }
       return nlohmann::json(nullptr);
     }},
    {"current_monitor",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // GDK finds the monitor through the realized window, so before that there is none to name.
       if (!w.gdk_window) return nlohmann::json(nullptr);
       return monitor_json(gdk_display_get_monitor_at_window(w.display, w.gdk_window));
     }},
    {"primary_monitor",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // Not every display has a primary monitor, Wayland for one; the first monitor takes its
       // place. With no monitor at all the answer is null.
       GdkMonitor* primary = gdk_display_get_primary_monitor(w.display);
       if (primary == nullptr && gdk_display_get_n_monitors(w.display) > 0) {
         primary = gdk_display_get_monitor(w.display, 0);
       }
       return monitor_json(primary);
     }},
    {"available_monitors",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       nlohmann::json monitors = nlohmann::json::array();
       for (int i = 0; i < gdk_display_get_n_monitors(w.display); ++i) {
         monitors.push_back(monitor_json(gdk_display_get_monitor(w.display, i)));
       }
       return monitors;
     }},
    {"monitor_from_point",
     [](const WindowState& w, const nlohmann::json& args) -> Result<nlohmann::json> {
       // A missing or non-numeric coordinate counts as 0, so the query still answers instead of
       // failing.
       const auto coordinate = [&](const char* key) {
         return args.contains(key) && args[key].is_number() ? args[key].get<double>() : 0.0;
       };
       // The page sends device pixels and GDK wants logical ones: x = 3000 at scale 2 asks for
       // 1500. The cast drops any fraction. For a point outside all monitors GDK returns a nearby
       // one.
       return monitor_json(
           gdk_display_get_monitor_at_point(w.display, static_cast<int>(coordinate("x") / w.scale),
                                            static_cast<int>(coordinate("y") / w.scale)));
     }},
    {"cursor_position",
     [](const WindowState& w, const nlohmann::json&) -> Result<nlohmann::json> {
       // A seat may lack a pointer, for example on a touch-only device, and that is reported as an
       // error rather than as position 0, 0.
       GdkSeat* seat = gdk_display_get_default_seat(w.display);
       GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
       if (pointer == nullptr) return unavailable("there is no pointer");
       int x = 0, y = 0;
       // The position is relative to the whole screen area and not to this window.
       gdk_device_get_position(pointer, nullptr, &x, &y);
       return point_json(x * w.scale, y * w.scale);
     }},
};

using WebViewQuery = Result<nlohmann::json> (*)(WebKitWebView* view, int scale);

// The granted web-view commands that read or change the open web view, by name.
constexpr std::pair<std::string_view, WebViewQuery> k_webview_queries[] = {
    {"webview_size",
     [](WebKitWebView* view, int scale) -> Result<nlohmann::json> {
       GtkWidget* widget = GTK_WIDGET(view);
       return size_json(gtk_widget_get_allocated_width(widget) * scale,
                        gtk_widget_get_allocated_height(widget) * scale);
     }},
    {"webview_position",
     [](WebKitWebView* view, int scale) -> Result<nlohmann::json> {
       // Unlike the window's positions, this one is measured inside the window and not on the
       // screen.
       GtkAllocation allocation{};
       gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
       return point_json(allocation.x * scale, allocation.y * scale);
     }},
    {"internal_toggle_devtools",
     [](WebKitWebView* view, int) -> Result<nlohmann::json> {
       // create_web_view turns developer extras off, and the inspector does not open without them,
       // so they are enabled before it is shown.
       WebKitSettings* settings = webkit_web_view_get_settings(view);
       webkit_settings_set_enable_developer_extras(settings, TRUE);
       WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
       // The inspector has a web view of its own while it is open, which tells the two directions
       // of the toggle apart.
       if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
         webkit_web_inspector_close(inspector);
       } else {
         webkit_web_inspector_show(inspector);
       }
       return nlohmann::json(nullptr);
     }},
};

}  // namespace

// Nothing here touches the window: m_window and m_view are filled in by attach. The engine version
// is put together as major.minor.micro from the WebKit library loaded at run time, not from the
// headers.
GtkServices::GtkServices(const AppConfig& config, TaskRunner& tasks)
    : m_config(config),
      m_tasks(tasks),
      m_dialogs(config.product_name),
      m_portable(config,
                 std::to_string(webkit_get_major_version()) + "." +
                     std::to_string(webkit_get_minor_version()) + "." +
                     std::to_string(webkit_get_micro_version()),
                 m_dialogs) {}

// The handlers carry this object as their data, so they are disconnected before its members are
// released.
GtkServices::~GtkServices() {
  m_connections.clear();
}

// The table's entries keep a pointer to this object, so it has to live for as long as commands can
// be dispatched through the table.
void GtkServices::register_commands(ServiceTable& table) {
  m_portable.register_commands(table);
  // These name mobile scenes; a desktop has none.
  for (const char* command : {"activity_name", "scene_identifier"}) {
    // The lambda can keep the bare pointer because the names are string literals, which live as
    // long as the program.
    table.add_command(
        "window", command,
        [command](const CallContext&, const nlohmann::json&, std::shared_ptr<Reply> reply) {
          settle(*reply, not_supported("window", command));
        });
  }
  table.add_command("window", "get_all_windows",
                    [](const CallContext&, const nlohmann::json&, std::shared_ptr<Reply> reply) {
                      // There is one window, so the list is fixed and does not depend on attach.
                      reply->resolve(nlohmann::json::array({k_main_window_label}));
                    });
  // The handler copies the function pointer by an explicit capture, since a structured binding
  // cannot be captured by name in C++17. The name is copied into a string for the table.
  for (const auto& [name, query] : k_window_queries) {
    table.add_command("window", std::string(name),
                      [this, query = query](const CallContext&, const nlohmann::json& args,
                                            std::shared_ptr<Reply> reply) {
                        // Tested on each call, because the commands are registered before the
                        // window exists.
                        if (m_window == nullptr)
                          return settle(*reply, unavailable("the window is not open yet"));
                        GtkWidget* widget = GTK_WIDGET(m_window);
                        // Null until GTK has realized the window, so the state flags below fall
                        // back to 0 and the queries check the pointer for themselves.
                        GdkWindow* gdk_window = gtk_widget_get_window(widget);
                        const WindowState state{m_config,
                                                m_window,
                                                widget,
                                                gdk_window,
                                                gtk_widget_get_display(widget),
                                                gtk_widget_get_scale_factor(widget),
                                                gdk_window ? gdk_window_get_state(gdk_window)
                                                           : static_cast<GdkWindowState>(0)};
                        settle(*reply, query(state, args));
                      });
  }
  table.add_command("webview", "get_all_webviews",
                    [](const CallContext&, const nlohmann::json&, std::shared_ptr<Reply> reply) {
                      // The inner braces make one object with two keys and the outer ones the
                      // array around it, so the page gets a list with a single entry.
                      reply->resolve(nlohmann::json::array({{{"windowLabel", k_main_window_label},
                                                             {"label", k_main_window_label}}}));
                    });
  for (const auto& [name, query] : k_webview_queries) {
    table.add_command("webview", std::string(name),
                      [this, query = query](const CallContext&, const nlohmann::json&,
                                            std::shared_ptr<Reply> reply) {
                        if (m_view == nullptr)
                          return settle(*reply, unavailable("the web view is not open yet"));
                        // The scale is read anew on each call, as it changes when the window moves
                        // to a monitor with another factor.
                        settle(*reply,
                               query(m_view, gtk_widget_get_scale_factor(GTK_WIDGET(m_view))));
                      });
  }
}

// Takes the credential commands and returns not_handled for other names without touching the
// reply, so the caller can still answer them.
Dispatch GtkServices::shell_command(std::string_view name, const nlohmann::json& args,
                                    std::shared_ptr<Reply> reply) {
  if (!is_credential_command(name)) return Dispatch::not_handled;
  // Runs as a task, so a slow credential store does not hold up the main thread. Store, name and
  // arguments are captured by copy: the view and the reference may be gone when the task runs, and
  // the task does not use this object.
  m_tasks.spawn([store = m_store, command = std::string(name), args, reply] {
    settle(*reply, credential_command(*store, command, args));
  });
  // Handled means that the reply is on its way; the task settles it later with either a result or
  // an error.
  return Dispatch::handled;
}

// Called from build once the window and the view exist and before the page is loaded, so a dialog
// opened by the page's first script already arrives here. From here on the window and web view
// commands work. Both pointers are borrowed.
void GtkServices::attach(GtkWindow* window, WebKitWebView* view) {
  m_window = window;
  m_view = view;
  m_dialogs.set_parent(window);
  m_connections.push_back(connect_signal(view, "script-dialog", on_script_dialog, this));
  m_connections.push_back(connect_signal(view, "drag-motion", on_drag_motion, this));
  m_connections.push_back(connect_signal(view, "drag-drop", on_drag_drop, this));
  m_connections.push_back(connect_signal(view, "drag-data-received", on_drag_data_received, this));
}

// TRUE tells WebKit that the dialog is taken care of, FALSE leaves it to WebKit's own. A dialog
// without a text gets an empty message.
gboolean GtkServices::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkServices*>(data);
  const char* text = webkit_script_dialog_get_message(dialog);
  const std::string message = text ? text : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      // A message box that does not wait: the page's alert returns at once.
      MessageOptions options;
      options.message = message;
      // No reference to the dialog is taken, so WebKit closes it when this handler returns, while
      // the native box is still open.
      self->m_dialogs.show_message(options, [](std::string) {});
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      // The page's confirm stays blocked until the user answers the native box.
      webkit_script_dialog_ref(dialog);
      self->m_dialogs.ask_yes_no(message, [dialog](bool yes) {
        // The answer has to be set before the close, which is what sends it to the page. The
        // reference taken above is given back last, because both calls still use the dialog.
        webkit_script_dialog_confirm_set_confirmed(dialog, yes ? TRUE : FALSE);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    default: return FALSE;  // prompt and before-unload keep WebKit's own dialogs
  }
}

// FALSE passes the drag on to WebKit, which handles drags of text, links and the page's own
// elements.
gboolean GtkServices::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                     gpointer) {
  if (!is_desktop_file_drag(context)) return FALSE;
  // Tells the source that a copy would be accepted here; without a status the desktop would not
  // offer the drop.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // the page sees no drag of desktop files
}

// Only asks for the data, which arrives later in on_drag_data_received. The pending flag connects
// the two, and it is set before the request so that it is in place when the data comes.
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
  // Cleared at once, so the flag covers a single delivery and the next one is judged afresh.
  self->m_drop_pending = false;
  // Keeps the web view's own handler, which would run after this one, from taking the same data as
  // a drop on the page.
  g_signal_stop_emission_by_name(widget, "drag-data-received");

  nlohmann::json paths = nlohmann::json::array();
  // Null when the data holds no list of addresses; the loop then does nothing and the drop is
  // finished as failed.
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Decodes a local file address into a path, so "a%20b.txt" becomes "a b.txt". Addresses that
    // are not local files give null and are skipped, and the rest of the drop still counts.
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.push_back(path.get());
  }
  g_strfreev(uris);
  // The source waits for this call, so it is made for an empty drop too, with success set to
  // false. The FALSE after it says that the source must not delete its files, as this was a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  const int scale = gtk_widget_get_scale_factor(widget);
  // The drop point is relative to the web view and is scaled like the other positions: 100, 50 at
  // scale 2 is sent as 200, 100.
  self->m_portable.events().emit(
      k_file_drop_event, {{"paths", paths}, {"position", point_json(x * scale, y * scale)}});
}

}  // namespace inkmere::gtk
