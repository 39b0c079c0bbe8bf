// The database file "data.json" in the data folder: the start-up load, the atomic save, and the
// keeping aside of a file that could not be read.
//
// A save writes the whole text to a new file in the same folder, flushes it to disk, renames it
// over "data.json" and flushes the folder, so after a crash at any moment "data.json" holds
// either the previous or the new database (write_file_atomically, file_io.h). The file operations
// go through `FileSystem`, the seam that tests replace to make one step fail.
//
//   LoadedDatabase loaded = load_database(dir / k_database_file_name);
//   RETURN_IF_ERROR(save_database(dir, db));
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/file_io.h"
#include "core/base/result.h"
#include "core/store/database.h"

namespace inkmere {

inline constexpr const char* k_database_file_name = "data.json";

// How the start-up read of "data.json" went.
enum class LoadOutcome {
  loaded,      // the file was read and parsed
  missing,     // there is no file: a first start
  unreadable,  // the file exists but could not be read, is not UTF-8 or did not parse
};

struct LoadedDatabase {
  Database db;  // empty unless `loaded`
  LoadOutcome outcome = LoadOutcome::missing;
  std::string reason;  // for `unreadable`: why, for diagnostics only
};

// Reads and parses the database file. Never fails: anything but a good file gives an empty
// database. Does not change the file.
LoadedDatabase load_database(const std::filesystem::path& file);

// Writes `db` to dir/"data.json" atomically. On failure the previous file is unchanged and the
// error is write_file_atomically's: "failed to write `{file}`: {detail}".
Status save_database(const std::filesystem::path& dir, const Database& db,
                     FileSystem& fs = system_file_system());

// Moves an unreadable database file out of the way under "data.json.unreadable-{UTC time}"
// (with "-2", "-3", … added when that name is taken), never replacing another file. Returns the
// new path. A file that no longer exists is no error (the result is then empty). Fails with
// "cannot rename to {new path}: {detail}".
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file,
                                                   std::chrono::system_clock::time_point now,
                                                   FileSystem& fs = system_file_system());

// What the record commands keep about the file between saves. Touched only with the database
// lock held.
struct DataFileState {
  FileSystem* fs = &system_file_system();
  // "data.json" was found unreadable at start-up and is still in place: the first save moves it
  // aside before writing.
  bool unreadable_pending = false;
};

}  // namespace inkmere
