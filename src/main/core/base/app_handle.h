// The running application as the commands that resolve application folders see it.
#pragma once

#include <filesystem>

#include "core/base/result.h"

namespace inkmere {

class AppHandle {
 public:
  // Uses the executable's own path (/proc/self/exe on Linux).
  AppHandle() = default;
  // For tests: the executable's path as given.
  explicit AppHandle(std::filesystem::path exe_path) : m_exe_path(std::move(exe_path)) {}

  // The folder that holds the executable. Fails with "failed to get exe directory".
  Result<std::filesystem::path> resource_dir() const;
  // The executable's folder (the same folder as resource_dir on every platform we build for).
  Result<std::filesystem::path> exe_dir() const;

 private:
  std::filesystem::path m_exe_path;  // empty: ask the system
};

}  // namespace inkmere
