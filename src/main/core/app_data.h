// The one shared state of the host, created at start-up and kept for the life of the process.
//
// The database and the service slot each sit behind their own poisonable lock (guarded.h); no
// command takes both, so there is no lock order. `data_dir` is set once and only read after.
#pragma once

#include <filesystem>
#include <optional>

#include "database.h"
#include "database_file.h"
#include "guarded.h"
#include "service_process.h"

namespace inkmere {

struct AppData {
  Guarded<Database> db;
  std::filesystem::path data_dir;
  // The running generation service, when one was started and not stopped. Dropping the state
  // does not end the process.
  Guarded<std::optional<ServiceProcess>> comfy_process;
  // How "data.json" is written. Touched only with `db` locked.
  DataFileState data_file;
};

}  // namespace inkmere
