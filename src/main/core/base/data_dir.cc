/*
 * Picks the base folder from the environment on each call, caching nothing, and appends the fixed
 * folder name; only ensure_data_dir touches the disk.
 */
#include "core/base/data_dir.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/base/text.h"

namespace inkmere {
namespace {

// The variable's value when it is set, non-empty and valid text.
const char* usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return nullptr;
  // Points into the environment's own storage; the callers turn it into a path at once.
  return value;
}

}  // namespace

std::filesystem::path local_app_data_base() {
  if (const char* v = usable_env("LOCALAPPDATA")) return v;
#ifndef _WIN32
  if (const char* v = usable_env("XDG_DATA_HOME")) return v;
  if (const char* v = usable_env("HOME")) return std::filesystem::path(v) / ".local" / "share";
#endif
  return ".";
}

std::filesystem::path data_dir_path() {
  return local_app_data_base() / k_data_folder_name;
}

Result<std::filesystem::path> ensure_data_dir() {
  const auto dir = data_dir_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return io_error("Failed to create data directory: " + ec.message());
  // Rejects a file of that name even where create_directories sets no error for it.
  if (!std::filesystem::is_directory(dir, ec))
    return io_error("Failed to create data directory: " + dir.string() + " is not a folder");
  return dir;
}

}  // namespace inkmere
