/*
 * Turns the JSON arguments of the dialog commands "message", "open" and "save" into typed options,
 * hands them to a `DialogBackend` and answers the call from the backend's callback.
 * `dialog_command` picks the parser by command name; a parse error rejects the reply before the
 * backend is touched, and a chosen save path is recorded in `SavedPaths` before it is returned.
 * `take_scripted_answer` stands apart from that path: it takes one prepared answer at a time from
 * a JSON array kept in a file.
 */
#include "dialog_service.h"

#include <fstream>

#include "service_args.h"

namespace inkmere {
namespace {

// Accepts 1 to 32 ASCII letters, digits, `_`, `-` or `*`. A dot is refused, so "png" and "*" pass
// while ".png" and "tar.gz" do not.
bool is_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 32) return false;
  for (char c : ext) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '*';
    if (!ok) return false;
  }
  return true;
}

// Missing or null `filters` gives an empty list, but one bad entry fails the whole call, so no
// filter is dropped silently.
Result<std::vector<FileFilter>> parse_filters(std::string_view command,
                                              const nlohmann::json& options) {
  std::vector<FileFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return invalid_args(command, "filters", "expected an array");
  for (const auto& item : *it) {
    ASSIGN_OR_RETURN(std::optional<std::string> name, optional_string(item, command, "name"));
    ASSIGN_OR_RETURN(std::vector<std::string> extensions,
                     required_strings(item, command, "extensions"));
    for (const auto& ext : extensions) {
      if (!is_extension(ext)) {
        return invalid_args(command, "filters", "`" + ext + "` is not a file extension");
      }
    }
    // The extensions are moved only after the loop above has checked them all; a filter without a
    // name gets an empty one.
    filters.push_back({name.value_or(""), std::move(extensions)});
  }
  return filters;
}

}  // namespace

Result<MessageOptions> parse_message_args(const nlohmann::json& args) {
  constexpr std::string_view command = "message";
  MessageOptions options;
  ASSIGN_OR_RETURN(options.message, required_string(args, command, "message"));
  ASSIGN_OR_RETURN(options.title, optional_string(args, command, "title"));
  ASSIGN_OR_RETURN(std::optional<std::string> kind, optional_string(args, command, "kind"));
  // The comparison is case-sensitive: a missing kind means info, while "Warning" is an error.
  if (!kind || *kind == "info") {
    options.kind = MessageKind::info;
  } else if (*kind == "warning") {
    options.kind = MessageKind::warning;
  } else if (*kind == "error") {
    options.kind = MessageKind::error;
  } else {
    return invalid_args(command, "kind", "expected \"info\", \"warning\" or \"error\"");
  }
  ASSIGN_OR_RETURN(std::optional<std::string> ok, optional_string(args, command, "okLabel"));
  // An empty label counts as not given, so the default in `MessageOptions` stays.
  if (ok && !ok->empty()) options.ok_label = *ok;
  ASSIGN_OR_RETURN(options.cancel_label, optional_string(args, command, "cancelLabel"));
  // An empty cancel label is reset to no label, so the backend sees one form of "not given".
  if (options.cancel_label && options.cancel_label->empty()) options.cancel_label.reset();
  return options;
}

Result<PickerOptions> parse_picker_args(std::string_view command, const nlohmann::json& args) {
  ASSIGN_OR_RETURN(nlohmann::json raw, optional_object(args, command, "options"));
  PickerOptions options;
  ASSIGN_OR_RETURN(options.title, optional_string(raw, command, "title"));
  ASSIGN_OR_RETURN(options.default_path, optional_string(raw, command, "defaultPath"));
  ASSIGN_OR_RETURN(options.filters, parse_filters(command, raw));
  // Saving returns before `directory` and `multiple` are read, so wrongly typed values for them do
  // not fail a save.
  if (command == "save") {
    options.mode = PickerMode::save;
    return options;
  }
  ASSIGN_OR_RETURN(bool directory, optional_bool(raw, command, "directory", false));
  ASSIGN_OR_RETURN(options.multiple, optional_bool(raw, command, "multiple", false));
  // `multiple` is independent of this choice and can be set for folders as well as files.
  options.mode = directory ? PickerMode::open_folder : PickerMode::open_files;
  return options;
}

// The callbacks share ownership of `reply`, so it stays alive until the backend answers. `saved`
// is captured by reference and must outlive an open picker.
void dialog_command(DialogBackend& backend, SavedPaths& saved, std::string_view command,
                    const nlohmann::json& args, std::shared_ptr<Reply> reply) {
  if (command == "message") {
    auto options = parse_message_args(args);
    if (!options.ok()) return reply->reject(options.error().message());
    backend.show_message(*options, [reply](std::string label) { reply->resolve(label); });
    return;
  }
  if (command == "open" || command == "save") {
    auto options = parse_picker_args(command, args);
    if (!options.ok()) return reply->reject(options.error().message());
    // Copied out because `options` is a local that may be gone when the callback runs.
    const PickerMode mode = options->mode;
    const bool multiple = options->multiple;
    backend.show_picker(
        *options, [reply, mode, multiple, &saved](std::optional<std::vector<std::string>> paths) {
          // No list and an empty list both resolve to null, which also keeps `front()` below
          // valid.
          if (!paths || paths->empty()) return reply->resolve(nullptr);
          if (mode == PickerMode::save) {
            // Remembered before resolving, so the path is already recorded when the caller
            // receives it.
            saved.remember(paths->front());
            return reply->resolve(paths->front());
          }
          // With `multiple` the answer is an array even for one path; otherwise it is the first
          // path as a plain string.
          if (multiple) return reply->resolve(*paths);
          reply->resolve(paths->front());
        });
    return;
  }
  reply->reject("Command plugin:dialog|" + std::string(command) + " not found");
}

// Removes the first element of the array and returns it: `[a, b]` yields `a` and leaves `[b]`. A
// missing file and an empty array both give an empty optional, which differs from a JSON null
// stored as an answer.
Result<std::optional<nlohmann::json>> take_scripted_answer(const std::filesystem::path& script) {
  ASSIGN_OR_RETURN(std::optional<std::string> text, read_whole_file(script));
  if (!text) return std::optional<nlohmann::json>();
  // With exceptions turned off, malformed text gives a discarded value that is not an array, so it
  // ends in the same error as valid JSON of another type.
  nlohmann::json queue = nlohmann::json::parse(*text, nullptr, false);
  if (!queue.is_array()) {
    return invalid_argument("the dialog script " + script.string() + " holds no JSON array");
  }
  if (queue.empty()) return std::optional<nlohmann::json>();
  // Copied before the erase, which would invalidate a reference to the element.
  nlohmann::json first = queue.front();
  queue.erase(queue.begin());
  std::ofstream out(script, std::ios::binary | std::ios::trunc);
  out << queue.dump();
  if (!out) return io_error("the dialog script " + script.string() + " could not be written");
  return std::optional<nlohmann::json>(std::move(first));
}

}  // namespace inkmere
