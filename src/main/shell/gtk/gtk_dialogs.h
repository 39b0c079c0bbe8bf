// The dialog backend of the GTK shell: GTK's own message box and file chooser dialogs, modal to
// the main window.
//
// With `SIVELO_DIALOG_SCRIPT` set (dialog_service.h), each dialog takes its scripted answer when
// it opens and acts on the real dialog as a user would: it presses the button with the scripted
// label, or selects the scripted files (waiting until the chooser shows them selected) and
// presses the accept button, or presses cancel. The answer then comes back through the same
// response handler a click would reach.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "core/services/dialog_service.h"

namespace inkmere::gtk {

class GtkDialogs final : public DialogBackend {
 public:
  // `default_title` is used when a call names no title (the product name).
  explicit GtkDialogs(std::string default_title) : m_default_title(std::move(default_title)) {}

  // The window the dialogs are modal to; null before the window exists. Not owned.
  void set_parent(GtkWindow* parent) { m_parent = parent; }

  void show_message(const MessageOptions& options,
                    std::function<void(std::string label)> done) override;
  void show_picker(const PickerOptions& options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;

  // A yes-or-no box for the page's `confirm`: `done(true)` only when the user pressed OK.
  void ask_yes_no(const std::string& message, std::function<void(bool)> done);

 private:
  std::string m_default_title;
  GtkWindow* m_parent = nullptr;
};

}  // namespace inkmere::gtk
