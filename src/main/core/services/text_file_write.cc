/*
 * Limits the page's text writes to paths recorded earlier through remember. Recording and checking
 * both normalize the path, so two spellings of one path match as text. A write passes argument
 * checks first, then the lookup, and only then touches the disk.
 */
#include "core/services/text_file_write.h"

#include "core/base/file_io.h"
#include "core/base/json_text.h"
#include "core/base/text.h"
#include "core/call/args.h"
#include "core/services/path_service.h"

namespace inkmere {

void SavedPaths::remember(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  std::lock_guard lock(m_mutex);
  m_paths.insert(normalize_path(path));
}

bool SavedPaths::contains(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  std::lock_guard lock(m_mutex);
  return m_paths.count(normalize_path(path)) > 0;
}

Result<nlohmann::json> write_text_file(const SavedPaths& saved, const nlohmann::json& json) {
  const Args args("write_text_file", json, ArgDialect::service);
  ASSIGN_OR_RETURN(std::string path, args.path("path"));
  ASSIGN_OR_RETURN(std::string contents, args.string("contents"));
  ASSIGN_OR_RETURN(const nlohmann::json* object, args.optional_object("options"));
  ASSIGN_OR_RETURN(bool append, args.nested(*object).optional_bool("append", false));
  for (const auto& [key, value] : object->items()) {
    // A null option counts as absent: {"mode": null} passes, while {"mode": 0} is refused.
    if (key != "append" && !value.is_null()) {
      return args.error("options",
                        "the option `" + shown_text(key, k_described_chars) + "` is not supported");
    }
  }
  if (path.empty() || path.front() != '/') {
    return args.error("path", "expected an absolute path");
  }
  if (!saved.contains(path)) {
    return permission_denied("writing `" + shown_text(path, k_described_chars) +
                             "` is refused: only a file chosen in the save dialog may be written");
  }
  // Writes to the form that was looked up: `/a/x/../b.txt` becomes `/a/b.txt`, whereas the raw
  // text could lead elsewhere if `x` is a symbolic link.
  const std::filesystem::path target(normalize_path(path));
  if (append) {
    auto old = read_file_if_present(target, k_max_read_bytes);
    if (!old.ok()) {
      return io_error("failed to write `" + target.string() + "`: " + old.error().message());
    }
    // The write replaces the whole file, so appending means putting the old text in front; an
    // absent file adds nothing.
    if (*old) contents = **old + contents;
  }
  RETURN_IF_ERROR(write_file_atomically(target, contents));
  return nlohmann::json(nullptr);
}

}  // namespace inkmere
