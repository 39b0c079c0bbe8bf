/*
 * Turns each posted closure into a one-shot source of the GLib main loop.
 */
#include "shell/gtk/gtk_main_thread.h"

#include <glib.h>

#include <memory>

namespace inkmere::gtk {

void GtkMainThread::post(std::function<void()> work) {
  // The source owns this heap copy; its destroy callback frees the task after the run or when the
  // source is dropped.
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace inkmere::gtk
