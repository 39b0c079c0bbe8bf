// The project database as the record commands use it: the records in memory behind their lock,
// and the folder and state of the file they are saved to. Created once at start-up and kept for
// the life of the process.
//
//   ProjectStore store;
//   store.data_dir = dir;
//   **store.db.lock() = load_database(dir / k_database_file_name).db;
#pragma once

#include <filesystem>

#include "core/base/guarded.h"
#include "core/store/database.h"
#include "core/store/database_file.h"

namespace inkmere {

struct ProjectStore {
  Guarded<Database> db;
  // The folder of "data.json". Set before the first command and only read after.
  std::filesystem::path data_dir;
  // How "data.json" is written. Touched only with `db` locked.
  DataFileState data_file;
};

}  // namespace inkmere
