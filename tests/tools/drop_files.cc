// Drags files from a window of its own onto a point of the screen, the way a file manager does,
// with the X test extension moving the pointer. Used by the window tests of file drops.
//
//   drop_files X Y /abs/a.png [/abs/b.png ...]
//
// Exits 0 once the drag ended with a drop the target accepted, 1 otherwise (after 15 s at most).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
  std::vector<std::string> uris;
  int target_x = 0;
  int target_y = 0;
  int source_x = 0;
  int source_y = 0;
  int step = 0;
  bool accepted = false;
  Display* display = nullptr;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  drag->accepted = gdk_drag_context_get_selected_action(context) != 0;
  gtk_main_quit();
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  std::fprintf(stderr, "drop_files: the drag failed (%d)\n", static_cast<int>(result));
  return FALSE;
}

// One pointer step every 30 ms: press on the source, move in steps onto the target, release.
gboolean on_tick(gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  constexpr int k_moves = 20;
  const int step = drag->step++;
  if (step == 0) {
    XTestFakeMotionEvent(drag->display, -1, drag->source_x, drag->source_y, CurrentTime);
  } else if (step == 1) {
    XTestFakeButtonEvent(drag->display, 1, True, CurrentTime);
  } else if (step < 2 + k_moves) {
    const int i = step - 1;
    const int x = drag->source_x + (drag->target_x - drag->source_x) * i / k_moves;
    const int y = drag->source_y + (drag->target_y - drag->source_y) * i / k_moves;
    XTestFakeMotionEvent(drag->display, -1, x, y, CurrentTime);
  } else if (step < 2 + k_moves + 5) {
    // Hover a little so the target sees a few positions before the drop.
    XTestFakeMotionEvent(drag->display, -1, drag->target_x + (step % 2), drag->target_y,
                         CurrentTime);
  } else {
    XTestFakeButtonEvent(drag->display, 1, False, CurrentTime);
    XFlush(drag->display);
    return G_SOURCE_REMOVE;
  }
  XFlush(drag->display);
  return G_SOURCE_CONTINUE;
}

gboolean on_deadline(gpointer) {
  std::fprintf(stderr, "drop_files: no drop within the time limit\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: drop_files X Y FILE...\n");
    return 2;
  }
  Drag drag;
  drag.target_x = std::atoi(argv[1]);
  drag.target_y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) return 2;
    drag.uris.emplace_back(uri);
    g_free(uri);
  }

  GdkRectangle area{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  const int width = area.x + area.width;
  const int height = area.y + area.height;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), width - 160, height - 160);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), source);
  const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), &drag);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), &drag);
  g_signal_connect(source, "drag-failed", G_CALLBACK(on_drag_failed), &drag);
  gtk_widget_show_all(window);

  drag.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  drag.source_x = width - 100;
  drag.source_y = height - 100;
  g_timeout_add(
      300,
      [](gpointer user) -> gboolean {
        g_timeout_add(30, on_tick, user);
        return G_SOURCE_REMOVE;
      },
      &drag);
  g_timeout_add(15000, on_deadline, nullptr);
  gtk_main();
  return drag.accepted ? 0 : 1;
}
