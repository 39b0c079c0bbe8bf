// The database file "data.json" in the data folder: the start-up load, the atomic save, and the
// keeping aside of a file that could not be read.
//
// A save writes the whole text to a new file in the same folder, flushes it to disk, renames it
// over "data.json" and flushes the folder, so after a crash at any moment "data.json" holds
// either the previous or the new database. The file operations go through `StoreFileSystem`, a
// seam that tests replace to make one step fail.
//
//   LoadedDatabase loaded = load_database(dir / k_database_file_name);
//   RETURN_IF_ERROR(save_database(dir, db));
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "database.h"
#include "result.h"

namespace inkmere {

inline constexpr const char* k_database_file_name = "data.json";

// The system calls a save is made of. Implementations are used with the database lock held and
// need not be thread-safe beyond that.
class StoreFileSystem {
 public:
  virtual ~StoreFileSystem() = default;
  // Creates a new file in `dir` whose name starts with `prefix`, writes `bytes` to it, flushes it
  // to disk and closes it. Returns its path; on failure nothing is left behind.
  virtual Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir,
                                                       std::string_view prefix,
                                                       std::string_view bytes) = 0;
  // Renames `from` to `to`, replacing `to`.
  virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames `from` to `to` unless `to` exists, which fails with code `unavailable`.
  virtual Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Flushes the folder's entries to disk.
  virtual Status sync_dir(const std::filesystem::path& dir) = 0;
  // Removes a file; a failure is ignored.
  virtual void remove(const std::filesystem::path& file) = 0;
};

// The real file system (POSIX calls). One instance for the process.
StoreFileSystem& system_file_system();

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
// error says which step failed. A failed flush of the folder after the rename is not reported:
// the new file is then already in place.
Status save_database(const std::filesystem::path& dir, const Database& db,
                     StoreFileSystem& fs = system_file_system());

// Moves an unreadable database file out of the way under "data.json.unreadable-{UTC time}"
// (with "-2", "-3", … added when that name is taken), never replacing another file. Returns the
// new path. A file that no longer exists is no error (the result is then empty).
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file,
                                                   std::chrono::system_clock::time_point now,
                                                   StoreFileSystem& fs = system_file_system());

// What the record commands keep about the file between saves. Touched only with the database
// lock held.
struct DataFileState {
  StoreFileSystem* fs = &system_file_system();
  // "data.json" was found unreadable at start-up and is still in place: the first save moves it
  // aside before writing.
  bool unreadable_pending = false;
};

}  // namespace inkmere
