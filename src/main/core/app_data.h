// The one shared state of the host, created at start-up and kept for the life of the process:
// the project store and the generation service's slot.
//
// The database and the service slot each sit behind their own poisonable lock (guarded.h); no
// command takes both, so there is no lock order. Each command is handed only the part it uses.
#pragma once

#include <filesystem>

#include "core/media/service_launcher.h"
#include "core/store/project_store.h"

namespace inkmere {

struct AppData {
  ProjectStore store;
  ServiceSlot service;

  // The per-user data folder: the project database's, and the web view's storage below it.
  const std::filesystem::path& data_dir() const { return store.data_dir; }
};

}  // namespace inkmere
