/*
 * Picks the folder for the program's data and creates it on request. Environment variables are
 * tried in a fixed order, and one that is unset, empty or not valid UTF-8 counts as absent; the
 * current directory is the last resort. Choosing the path does not touch the disk, only
 * ensure_data_dir does.
 */
#include "data_dir.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace inkmere {
namespace {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    char32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (i + extra >= s.size()) return false;
    // Keeps the lead byte's payload bits: 0x1F for one extra byte, 0x0F for two, 0x07 for three.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), surrogates and values past
    // U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The variable's value when it is set, non-empty and valid text.
const char* usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return nullptr;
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
  if (!std::filesystem::is_directory(dir, ec))
    return io_error("Failed to create data directory: " + dir.string() + " is not a folder");
  return dir;
}

}  // namespace inkmere
