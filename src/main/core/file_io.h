// Whole-file reads and writes for the commands that hand files to the interface.
//
// Failures carry only the detail (a system error as os_error_text gives it, or one of the texts
// below); each caller puts its own prefix before it.
//
//   auto bytes = read_regular_file(path, k_max_read_bytes);
//   if (!bytes.ok()) return io_error("读取文件失败 " + shown + ": " + bytes.error().message());
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace inkmere {

// The most a whole-file read takes into memory: 512 MiB.
inline constexpr std::uint64_t k_max_read_bytes = std::uint64_t{512} << 20;

// Detail of a read of something that is not a regular file (a folder, a device, a pipe).
inline constexpr const char* k_not_regular_file = "不是普通文件";
// Detail of a read of a file larger than the limit; "512 MiB" for k_max_read_bytes.
std::string too_large_text(std::uint64_t limit);

// Reads the regular file at `path` whole. Anything else fails without being read or waited for
// (a pipe without a writer does not block the call), and so does a file of more than `limit`
// bytes, also one that grows past it while it is read.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// Writes `bytes` to `path` (created, or emptied when it exists) and flushes them to the disk. On
// failure the file is removed again, so no partial file is left behind.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace inkmere
