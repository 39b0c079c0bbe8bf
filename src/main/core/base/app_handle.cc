/*
 * Finds the application's folder from the path given at construction, else from the link
 * /proc/self/exe, read anew on each call.
 */
#include "core/base/app_handle.h"

#include <system_error>

namespace inkmere {

Result<std::filesystem::path> AppHandle::exe_dir() const {
  std::filesystem::path exe = m_exe_path;
  if (exe.empty()) {
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return not_found("failed to get exe directory");
  }
  // A bare name such as "app" has no folder part and fails.
  if (!exe.has_parent_path()) return not_found("failed to get exe directory");
  return exe.parent_path();
}

Result<std::filesystem::path> AppHandle::resource_dir() const {
  return exe_dir();
}

}  // namespace inkmere
