// The shell's dialog service: message boxes and the open and save pickers, as portable argument
// readers and answers over a backend that shows the real dialogs.
//
//   message {message, title?, kind?, okLabel?, cancelLabel?} → the label of the button pressed.
//     `kind` is "info" (default), "warning" or "error". The box shows okLabel (default "OK")
//     and, when cancelLabel is given, a second button with it; closing the box without pressing
//     a button answers cancelLabel when there is one, else okLabel.
//   open {options: {title?, defaultPath?, directory?, multiple?, filters?}} → null on cancel,
//     else one absolute path, or an array of them when `multiple`.
//   save {options: {title?, defaultPath?, filters?}} → null on cancel, else the absolute path.
//     Each chosen path is remembered in `SavedPaths` (text_file_write.h) before the page hears
//     of it, so the page may then write it.
//   filters: [{name, extensions: ["txt", "md"]}], extensions without the dot.
//
// Test hook: when `SIVELO_DIALOG_SCRIPT` names a file, each dialog the backend opens takes the
// first entry of the JSON array in that file (and writes the rest back) and answers as a user
// would by acting on the real dialog: {"button": label} presses a button of a message box,
// {"paths": [...]} selects files in an open picker, {"path": p} types a name into a save picker,
// {"cancel": true} closes it. Every dialog opened while the variable is set is also recorded, as
// one JSON line in the file of the script's path followed by ".log" (`log_scripted_dialog`), so
// that a test can read what the user was shown.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/call/call.h"
#include "core/services/text_file_write.h"

namespace inkmere {

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::info;
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

enum class PickerMode { open_files, open_folder, save };

struct PickerOptions {
  PickerMode mode = PickerMode::open_files;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

Result<MessageOptions> parse_message_args(const nlohmann::json& args);
// `command` is "open" or "save".
Result<PickerOptions> parse_picker_args(std::string_view command, const nlohmann::json& args);

// Shows the real dialogs. Each `show_*` returns at once and calls `done` exactly once on the
// main thread when the user has answered. Main thread only.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // `done` gets the label of the button pressed.
  virtual void show_message(const MessageOptions& options,
                            std::function<void(std::string label)> done) = 0;
  // `done` gets the chosen absolute paths, or nothing on cancel.
  virtual void show_picker(const PickerOptions& options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

// Runs "message", "open" or "save": reads the arguments (a bad one rejects at once), opens the
// dialog and answers `reply` when the user has. Main thread.
void dialog_command(DialogBackend& backend, SavedPaths& saved, std::string_view command,
                    const nlohmann::json& args, std::shared_ptr<Reply> reply);

// The test hook's next entry: nothing when the file does not exist or its array is empty.
// Fails when the file holds no JSON array.
Result<std::optional<nlohmann::json>> take_scripted_answer(const std::filesystem::path& script);

// Appends `shown` (what a dialog showed: its kind, title, message or default path) as one JSON
// line to `script` + ".log". A failed write is ignored: the record never changes a dialog.
void log_scripted_dialog(const std::filesystem::path& script, const nlohmann::json& shown);

}  // namespace inkmere
