/*
 * Shows GTK message boxes and file choosers without blocking, and hands each result to a callback.
 * Both kinds build their widget, put it with the callback into a heap-allocated record and pass
 * that to `present`, which connects the response handler and shows the dialog. The handler calls
 * the callback, destroys the widget and frees the record. When an environment variable names a
 * script, a timer plays the user: it works the real widgets, so its answers come back through the
 * same response handler.
 */
#include "shell/gtk/gtk_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/services/path_service.h"
#include "shell/gtk/glib_ptr.h"

namespace inkmere::gtk {
namespace {

// With 100 ticks of 50 ms, a scripted selection has about 5 seconds to show.
constexpr guint k_script_tick_ms = 50;
constexpr int k_script_max_ticks = 100;  // how long a scripted selection may take to show

// One open dialog: what to answer when GTK reports its response, and its scripted user.
struct OpenDialog {
  GtkWidget* dialog = nullptr;
  std::function<void(GtkDialog*, gint response)> on_response;
  std::optional<nlohmann::json> script;
  bool is_picker = false;
  PickerMode mode = PickerMode::open_files;
  // The id of the pending timer source, or 0 when there is none for on_response to remove.
  guint timer = 0;
  // Counts waiting ticks for the whole dialog; it isn't reset between files.
  int ticks = 0;
  // Set once the first scripted name has been given to the chooser, so that later ticks only check
  // on it.
  bool selected = false;
  std::size_t step = 0;           // which scripted file is being selected
  std::vector<std::string> rows;  // their rows in the file list
};

// The one place where an OpenDialog ends. The timer goes first, since a later tick would use the
// freed record. The callback is moved out and run while the widget still exists, and only then are
// the widget and the record released.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (open->timer != 0) g_source_remove(open->timer);
  open->timer = 0;
  auto answer = std::move(open->on_response);
  answer(dialog, response);  // reads the chooser before it goes
  gtk_widget_destroy(open->dialog);
  delete open;
}

// A script error is printed and treated as no answer, so the dialog stays open for a person to
// use.
std::optional<nlohmann::json> next_scripted_answer(const char* script) {
  auto answer = take_scripted_answer(script);
  if (!answer.ok()) {
    g_printerr("dialog script: %s\n", answer.error().message().c_str());
    return std::nullopt;
  }
  return *answer;
}

// Clicking the real button takes the same path as a user's click. Without such a button the dialog
// gets a delete event, which the callbacks treat as a cancel. The response may run before this
// returns, so callers must not touch the OpenDialog afterwards.
void press(GtkDialog* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button != nullptr) {
    gtk_button_clicked(GTK_BUTTON(button));
  } else {
    gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  }
}

// GTK hands over both the list and its strings; they are copied first, then freed together.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

// Both keys may be given, and "path" comes first: {"path": "/a", "paths": ["/b", 3]} gives "/a"
// and "/b". Values that are not strings are skipped.
std::vector<std::string> scripted_paths(const nlohmann::json& script) {
  std::vector<std::string> paths;
  if (script.contains("path") && script["path"].is_string()) {
    paths.push_back(script["path"].get<std::string>());
  }
  if (script.contains("paths") && script["paths"].is_array()) {
    for (const auto& p : script["paths"]) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
  }
  return paths;
}

// The chooser's list of files: the tree view that allows several rows to be selected.
GtkTreeView* find_file_list(GtkWidget* widget) {
  // The search goes depth first and stops at the first match. A chooser that allows only one
  // selected file may have no such view, so callers must expect null.
  if (GTK_IS_TREE_VIEW(widget) && gtk_tree_selection_get_mode(gtk_tree_view_get_selection(
                                      GTK_TREE_VIEW(widget))) == GTK_SELECTION_MULTIPLE) {
    return GTK_TREE_VIEW(widget);
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkTreeView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_file_list(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// Acts on the message box: presses the button whose label the script names.
void answer_message(OpenDialog& open) {
  GtkDialog* dialog = GTK_DIALOG(open.dialog);
  const nlohmann::json& script = *open.script;
  if (script.value("cancel", false)) return press(dialog, GTK_RESPONSE_CANCEL);
  const std::string label = script.value("button", "");
  // The click runs on_response, which frees `open` and with it `script`, so the function returns
  // at once. Only the two responses that show_message can add are tried.
  for (gint response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (button && label == gtk_button_get_label(GTK_BUTTON(button))) {
      gtk_button_clicked(GTK_BUTTON(button));
      return;
    }
  }
  g_printerr("dialog script: the box has no button \"%s\"\n", label.c_str());
  gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}

// Acts on the chooser: selects (or names) the scripted paths, waits until the chooser reports
// them, then presses the accept button. Answers whether it is done.
bool answer_picker(OpenDialog& open) {
  GtkDialog* dialog = GTK_DIALOG(open.dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open.dialog);
  const nlohmann::json& script = *open.script;
  if (script.value("cancel", false)) {
    press(dialog, GTK_RESPONSE_CANCEL);
    return true;
  }
  std::vector<std::string> wanted = scripted_paths(script);
  // The first tick sets the folder and the name, then leaves the chooser time to take them in;
  // later ticks go on to the comparison below.
  if (open.mode == PickerMode::save) {
    if (!open.selected && !wanted.empty()) {
      open.selected = true;
      const std::filesystem::path path(wanted.front());
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      return false;
    }
    // A save dialog has one result, so further scripted paths are cut off; otherwise the
    // comparison could not match.
    wanted.resize(std::min<std::size_t>(wanted.size(), 1));
  } else if (open.step < wanted.size()) {
    // The chooser selects one named file at a time (naming another replaces the selection), so
    // each file is named in turn and its row remembered; the rows are then selected together,
    // as a user would with Ctrl held.
    const std::vector<std::string> shown = chosen_files(chooser);
    if (!open.selected) {
      open.selected = true;
      gtk_file_chooser_select_filename(chooser, wanted[open.step].c_str());
      return false;
    }
    // The row is read only once the chooser reports exactly the file that was named. Before that,
    // the selection could still belong to the previous file.
    if (shown == std::vector<std::string>{wanted[open.step]}) {
      if (GtkTreeView* view = find_file_list(open.dialog)) {
        GList* rows =
            gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(view), nullptr);
        for (GList* row = rows; row != nullptr; row = row->next) {
          GCharPtr text(gtk_tree_path_to_string(static_cast<GtkTreePath*>(row->data)));
          open.rows.emplace_back(text.get());
        }
        g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
      }
      // With files A and B, this tick names B and waits; once B shows too, `step` is 2 and the
      // branch is not entered again.
      if (++open.step < wanted.size()) {
        gtk_file_chooser_select_filename(chooser, wanted[open.step].c_str());
        return false;
      }
      // A single file is still selected from being named. With several, only the last one is, so
      // the remembered rows are all selected here.
      if (wanted.size() > 1) {
        if (GtkTreeView* view = find_file_list(open.dialog)) {
          for (const std::string& row : open.rows) {
            GtkTreePath* path = gtk_tree_path_new_from_string(row.c_str());
            gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
            gtk_tree_path_free(path);
          }
        }
      }
    } else if (++open.ticks < k_script_max_ticks) {
      return false;
    }
  }
  std::vector<std::string> shown = chosen_files(chooser);
  // The chooser may list files in another order than the script, so both lists are sorted before
  // they are compared.
  std::sort(shown.begin(), shown.end());
  std::sort(wanted.begin(), wanted.end());
  // A tick is counted only when the lists differ. At the limit the button is pressed anyway, so a
  // script cannot wait forever.
  if (shown != wanted && ++open.ticks < k_script_max_ticks) return false;
  press(dialog, GTK_RESPONSE_ACCEPT);
  return true;
}

gboolean on_script_tick(gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (!open->is_picker) {
    // Cleared before the answer because the click leads to on_response; the return value is what
    // removes this source.
    open->timer = 0;
    answer_message(*open);  // may delete `open`
    return G_SOURCE_REMOVE;
  }
  const guint timer = open->timer;
  open->timer = 0;  // a press below reaches on_response, which must not remove this source
  // After true the record may already be freed, so nothing here may read it.
  if (answer_picker(*open)) return G_SOURCE_REMOVE;
  // The dialog is still open, so the id is put back: if a person closes it before the next tick,
  // on_response can remove the timer.
  open->timer = timer;
  return G_SOURCE_CONTINUE;
}

// `shown` is what the dialog shows, for the test hook's record.
void present(OpenDialog* open, const nlohmann::json& shown) {
  // From here the response handler owns `open`.
  g_signal_connect(open->dialog, "response", G_CALLBACK(on_response), open);
  gtk_widget_show_all(open->dialog);
  const char* script = std::getenv("SIVELO_DIALOG_SCRIPT");
  // Without a script, or with an empty name, the dialog is left to the user.
  if (script == nullptr || *script == '\0') return;
  // The dialog is recorded before an answer is taken, so the record is made even when the script
  // has none to give.
  log_scripted_dialog(script, shown);
  open->script = next_scripted_answer(script);
  if (open->script) open->timer = g_timeout_add(k_script_tick_ms, on_script_tick, open);
}

const char* kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return "warning";
    case MessageKind::error: return "error";
    case MessageKind::info: break;
  }
  return "info";
}

// File patterns are case-sensitive, so "png" adds both "*.png" and "*.PNG"; an extension already
// in upper case is added once. The extension "*" becomes the plain pattern "*", which also matches
// names without a dot.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string name = filter.name;
    for (const std::string& ext : filter.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
      gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
      if (upper != ext) gtk_file_filter_add_pattern(gtk_filter, ("*." + upper).c_str());
      // A filter without a name is labelled by its extensions: "png" and "jpg" give "*.png *.jpg".
      if (filter.name.empty()) name += (name.empty() ? "*." : " *.") + ext;
    }
    gtk_file_filter_set_name(gtk_filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// For saving, an existing folder is simply opened, while "/home/u/a.txt" opens "/home/u" and fills
// in "a.txt". A relative "a.txt" fills in the name alone. The open modes ignore relative paths.
void apply_default_path(GtkFileChooser* chooser, PickerMode mode, const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  if (mode == PickerMode::save) {
    const std::filesystem::path p(path);
    if (absolute && std::filesystem::is_directory(p)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
      return;
    }
    if (absolute) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (!p.filename().empty()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    return;
  }
  if (!absolute) return;
  if (std::filesystem::is_directory(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

}  // namespace

// Returns once the box is shown; `done` gets the label of the chosen button later, from the
// response handler.
void GtkDialogs::show_message(const MessageOptions& options,
                              std::function<void(std::string label)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options.kind == MessageKind::warning) type = GTK_MESSAGE_WARNING;
  if (options.kind == MessageKind::error) type = GTK_MESSAGE_ERROR;
  // The message is passed as an argument to "%s", so a percent sign in it is shown as it is and
  // not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(m_parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or(m_default_title).c_str());
  if (options.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* open = new OpenDialog;
  open->dialog = dialog;
  // The options are copied into the callback because the caller's object may be gone by the time
  // the user answers.
  open->on_response = [options, done = std::move(done)](GtkDialog*, gint response) {
    if (response == GTK_RESPONSE_OK) return done(options.ok_label);
    // Cancel, Escape or the window's close button.
    done(options.cancel_label.value_or(options.ok_label));
  };
  nlohmann::json buttons = nlohmann::json::array();
  if (options.cancel_label) buttons.push_back(*options.cancel_label);
  buttons.push_back(options.ok_label);
  present(open, {{"dialog", "message"},
                 {"title", options.title.value_or(m_default_title)},
                 {"kind", kind_name(options.kind)},
                 {"message", options.message},
                 {"buttons", std::move(buttons)}});
}

// `done` gets the chosen paths, or nothing when the user cancels or no usable path is left; it
// never gets an empty list.
void GtkDialogs::show_picker(const PickerOptions& options,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "打开";
  if (options.mode == PickerMode::open_folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "选择";
  } else if (options.mode == PickerMode::save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "保存";
  }
  const std::string title = options.title.value_or(m_default_title);
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), m_parent, action, "取消", GTK_RESPONSE_CANCEL,
                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Limits the chooser to local files, since the result is handed on as file system paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.mode == PickerMode::save) {
    // GTK itself asks before an existing file is chosen for saving, so the accept response comes
    // only after the user agrees.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  }
  add_filters(chooser, options.filters);
  if (options.default_path) apply_default_path(chooser, options.mode, *options.default_path);

  auto* open = new OpenDialog;
  open->dialog = dialog;
  open->is_picker = true;
  open->mode = options.mode;
  open->on_response = [done = std::move(done)](GtkDialog* d, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    std::vector<std::string> paths;
    for (const std::string& path : chosen_files(GTK_FILE_CHOOSER(d))) {
      // Only absolute paths are kept, in the form normalize_path gives.
      if (!path.empty() && path.front() == '/') paths.push_back(normalize_path(path));
    }
    if (paths.empty()) return done(std::nullopt);
    done(std::move(paths));
  };
  const char* dialog_name = options.mode == PickerMode::save          ? "save"
                            : options.mode == PickerMode::open_folder ? "folder"
                                                                      : "open";
  present(open, {{"dialog", dialog_name},
                 {"title", title},
                 {"defaultPath", options.default_path.value_or("")}});
}

// Built on show_message, which answers with a label. Cancel, Escape and closing the box all give
// the cancel label, so they count as no. The two labels must stay different, or a cancel would
// count as yes.
void GtkDialogs::ask_yes_no(const std::string& message, std::function<void(bool)> done) {
  MessageOptions options;
  options.message = message;
  options.kind = MessageKind::warning;
  options.ok_label = "确定";
  options.cancel_label = "取消";
  show_message(options, [ok = options.ok_label, done = std::move(done)](std::string label) {
    done(label == ok);
  });
}

}  // namespace inkmere::gtk
