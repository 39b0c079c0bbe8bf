/*
 * Turns JSON arguments into typed dialog options, hands them to a `DialogBackend` and settles the
 * page's `Reply` from the backend's callback. `dialog_command` runs the matching reader first, so
 * a bad argument settles the reply before any dialog opens. The callback shares ownership of the
 * reply, which therefore outlives the call that opened the dialog. The two script functions at the
 * end work on files alone: one takes entries off a JSON queue, the other appends to a log beside
 * it.
 */
#include "core/services/dialog_service.h"

#include <fstream>

#include "core/base/file_io.h"
#include "core/base/json_text.h"
#include "core/base/text.h"
#include "core/call/args.h"

namespace inkmere {
namespace {

// Accepts 1 to 32 ASCII characters. The dot is refused, so ".txt" and "tar.gz" both fail, while
// "*" passes.
bool is_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 32) return false;
  for (char c : ext) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '*';
    if (!ok) return false;
  }
  return true;
}

// A missing or null list gives no filters. One bad extension fails the whole call instead of
// dropping that filter, and the error is reported against "filters".
Result<std::vector<FileFilter>> parse_filters(const Args& options) {
  std::vector<FileFilter> filters;
  const nlohmann::json& list = options.value_or_null("filters");
  if (list.is_null()) return filters;
  if (!list.is_array()) return options.error("filters", "expected an array");
  for (const auto& item : list) {
    const Args filter = options.nested(item);
    ASSIGN_OR_RETURN(std::optional<std::string> name, filter.optional_string("name"));
    ASSIGN_OR_RETURN(std::vector<std::string> extensions, filter.strings("extensions"));
    for (const auto& ext : extensions) {
      if (!is_extension(ext)) {
        return options.error(
            "filters", "`" + shown_text(ext, k_described_chars) + "` is not a file extension");
      }
    }
    // A filter without a name is kept, with an empty name.
    filters.push_back({name.value_or(""), std::move(extensions)});
  }
  return filters;
}

}  // namespace

// Arguments are read one by one, so with several bad ones the error names the first in reading
// order.
Result<MessageOptions> parse_message_args(const nlohmann::json& json) {
  const Args args("message", json, ArgDialect::service);
  MessageOptions options;
  ASSIGN_OR_RETURN(options.message, args.string("message"));
  ASSIGN_OR_RETURN(options.title, args.optional_string("title"));
  ASSIGN_OR_RETURN(std::optional<std::string> kind, args.optional_string("kind"));
  // An absent kind counts as "info". The comparison is exact: "Info" ends in the error below.
  if (!kind || *kind == "info") {
    options.kind = MessageKind::info;
  } else if (*kind == "warning") {
    options.kind = MessageKind::warning;
  } else if (*kind == "error") {
    options.kind = MessageKind::error;
  } else {
    return args.error("kind", "expected \"info\", \"warning\" or \"error\"");
  }
  ASSIGN_OR_RETURN(std::optional<std::string> ok, args.optional_string("okLabel"));
  // An empty okLabel leaves the default of `MessageOptions` in place, so the first button always
  // has a text.
  if (ok && !ok->empty()) options.ok_label = *ok;
  ASSIGN_OR_RETURN(options.cancel_label, args.optional_string("cancelLabel"));
  // A set `cancel_label` is what asks for a second button, so an empty one is turned into none
  // here.
  if (options.cancel_label && options.cancel_label->empty()) options.cancel_label.reset();
  return options;
}

Result<PickerOptions> parse_picker_args(std::string_view command, const nlohmann::json& json) {
  const Args args(command, json, ArgDialect::service);
  ASSIGN_OR_RETURN(const nlohmann::json* object, args.optional_object("options"));
  // The picker's fields sit one level down, in `options`, unlike those of a message.
  const Args raw = args.nested(*object);
  PickerOptions options;
  ASSIGN_OR_RETURN(options.title, raw.optional_string("title"));
  ASSIGN_OR_RETURN(options.default_path, raw.optional_path("defaultPath"));
  ASSIGN_OR_RETURN(options.filters, parse_filters(raw));
  // Returns before `directory` and `multiple` are read: a save picker ignores both, even when they
  // have the wrong type, and `multiple` stays false.
  if (command == "save") {
    options.mode = PickerMode::save;
    return options;
  }
  ASSIGN_OR_RETURN(bool directory, raw.optional_bool("directory", false));
  ASSIGN_OR_RETURN(options.multiple, raw.optional_bool("multiple", false));
  options.mode = directory ? PickerMode::open_folder : PickerMode::open_files;
  return options;
}

// `saved` is captured by reference in the picker's callback, so it has to live until the user has
// answered.
void dialog_command(DialogBackend& backend, SavedPaths& saved, std::string_view command,
                    const nlohmann::json& args, std::shared_ptr<Reply> reply) {
  if (command == "message") {
    auto options = parse_message_args(args);
    if (!options.ok()) return settle(*reply, options.error());
    backend.show_message(*options, [reply](std::string label) { reply->resolve(label); });
    return;
  }
  if (command == "open" || command == "save") {
    auto options = parse_picker_args(command, args);
    if (!options.ok()) return settle(*reply, options.error());
    // Copied out because `options` is a local that is gone by the time the callback runs.
    const PickerMode mode = options->mode;
    const bool multiple = options->multiple;
    backend.show_picker(
        *options, [reply, mode, multiple, &saved](std::optional<std::vector<std::string>> paths) {
          // A cancel and an empty selection both answer null, which also guarantees that front()
          // below has an element.
          if (!paths || paths->empty()) return reply->resolve(nullptr);
          if (mode == PickerMode::save) {
            saved.remember(paths->front());
            return reply->resolve(paths->front());
          }
          // With `multiple` the answer is an array even for a single file: ["/a.txt"], not
          // "/a.txt".
          if (multiple) return reply->resolve(*paths);
          reply->resolve(paths->front());
        });
    return;
  }
  reply->reject("Command plugin:dialog|" + std::string(command) + " not found");
}

// Each call uses up one entry: a file holding [{"cancel":true},{"button":"OK"}] answers the first
// and is left holding [{"button":"OK"}].
Result<std::optional<nlohmann::json>> take_scripted_answer(const std::filesystem::path& script) {
  ASSIGN_OR_RETURN(std::optional<std::string> text, read_file_if_present(script, k_max_read_bytes));
  if (!text) return std::optional<nlohmann::json>();
  // Parsing without exceptions yields a discarded value for malformed text. That is no array
  // either, so both cases end in the same error.
  nlohmann::json queue = nlohmann::json::parse(*text, nullptr, false);
  if (!queue.is_array()) {
    return invalid_argument("the dialog script " + script.string() + " holds no JSON array");
  }
  if (queue.empty()) return std::optional<nlohmann::json>();
  // Copied before the erase, which would invalidate a reference to the front element.
  nlohmann::json first = queue.front();
  queue.erase(queue.begin());
  std::ofstream out(script, std::ios::binary | std::ios::trunc);
  out << queue.dump();
  if (!out) return io_error("the dialog script " + script.string() + " could not be written");
  return std::optional<nlohmann::json>(std::move(first));
}

void log_scripted_dialog(const std::filesystem::path& script, const nlohmann::json& shown) {
  std::filesystem::path log = script;
  // `+=` extends the file name itself, "d.json" to "d.json.log"; `/=` would name a file inside a
  // folder "d.json".
  log += ".log";
  std::ofstream out(log, std::ios::binary | std::ios::app);
  // Indent -1 keeps the record on one line, and the replace handler substitutes invalid UTF-8
  // where dump would otherwise throw.
  out << shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace inkmere
