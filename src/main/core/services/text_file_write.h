// The shell's file service: `write_text_file`, the one file command the page is granted, and the
// guard that limits it to files the user picked.
//
// The page may write a text file only to a path that the user chose in a save dialog since the
// application started; any other path is refused with permission_denied, before anything on
// disk is touched. The save dialog records each chosen path here. Writes are atomic
// (write_file_atomically, file_io.h), so a failed write leaves the old file as it was.
//
//   SavedPaths saved;
//   saved.remember("/home/u/第一章.txt");                 // from the save dialog
//   Result<nlohmann::json> r = write_text_file(saved, args);  // {path, contents, options?}
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace inkmere {

// The paths chosen in save dialogs, kept for the life of the process. Thread-safe.
class SavedPaths {
 public:
  // Records an absolute path; a relative one is ignored (a dialog never answers one).
  void remember(std::string_view path);
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string, std::less<>> m_paths;  // lexically normalized
};

// The command: args {path, contents, options?}. `options` may hold `append` (add to the end of
// the file instead of replacing it); any other option is refused as not supported. Answers null.
Result<nlohmann::json> write_text_file(const SavedPaths& saved, const nlohmann::json& args);

}  // namespace inkmere
