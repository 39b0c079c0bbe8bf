// MainThread for the GTK backend: work posted from any thread runs from the GLib main loop of
// the default main context, in the order posted.
#pragma once

#include "core/base/threads.h"

namespace inkmere::gtk {

class GtkMainThread final : public MainThread {
 public:
  // Any thread. Runs at default priority, so that deliveries keep up with drawing and input.
  void post(std::function<void()> work) override;
};

}  // namespace inkmere::gtk
