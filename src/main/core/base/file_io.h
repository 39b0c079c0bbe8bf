// Whole-file reads and writes: the bounded read of a regular file, the write of a new file,
// and the host's one atomic replace of a file, which the project store and the text-file write
// both use.
//
// Failures carry only the detail (a system error as os_error_text gives it, or one of the texts
// below); each caller puts its own prefix before it. The atomic replace is the exception: its
// errors already name the file ("failed to write `{path}`: {detail}").
//
//   auto bytes = read_regular_file(path, k_max_read_bytes);
//   if (!bytes.ok()) return io_error("读取文件失败 " + shown + ": " + bytes.error().message());
//   RETURN_IF_ERROR(write_file_atomically(dir / "data.json", text));
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace inkmere {

// The most a whole-file read takes into memory: 512 MiB.
inline constexpr std::uint64_t k_max_read_bytes = std::uint64_t{512} << 20;
// No limit but the memory's.
inline constexpr std::uint64_t k_unlimited_read = std::numeric_limits<std::uint64_t>::max();

// Detail of a read of something that is not a regular file (a folder, a device, a pipe).
inline constexpr const char* k_not_regular_file = "不是普通文件";
// Detail of a read of a file larger than the limit; "512 MiB" for k_max_read_bytes.
std::string too_large_text(std::uint64_t limit);

// Reads the regular file at `path` whole. Anything else fails without being read or waited for
// (a pipe without a writer does not block the call), and so does a file of more than `limit`
// bytes, also one that grows past it while it is read.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// True when nothing exists under `path`, not even a dangling link.
bool path_missing(const std::filesystem::path& path);

// read_regular_file, except that nothing at `path` is no error but nothing.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::uint64_t limit);

// Writes `bytes` to a new file at `path` and flushes them to the disk. Whatever is already at
// `path` (a file, a link to elsewhere) is refused with the system's "File exists", never emptied
// or followed. On failure the new file is removed again, so no partial file is left behind.
Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes);

// The system calls an atomic replace (and the store's keeping aside of a file) is made of: the
// seam that tests replace to make one step fail. A failure's message is the detail alone, the
// system's reason as os_error_text gives it. Used by one writer at a time (the store calls it with
// its lock held); implementations need not be thread-safe beyond that.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates a new file in `dir` whose name is `prefix` and a random suffix, writes `bytes` to it,
  // gives it the permission bits `mode` (none: those of any new file), flushes it to disk and
  // closes it. Returns its path; on failure nothing is left behind.
  virtual Result<std::filesystem::path> write_new_file(
      const std::filesystem::path& dir, std::string_view prefix, std::string_view bytes,
      std::optional<std::filesystem::perms> mode) = 0;
  // Renames `from` to `to`, replacing `to`.
  virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames `from` to `to` unless `to` exists, which fails with code `unavailable`.
  virtual Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Flushes the folder's entries to disk.
  virtual Status sync_dir(const std::filesystem::path& dir) = 0;
  // Removes a file; a failure is ignored.
  virtual void remove(const std::filesystem::path& file) = 0;
};

// The real file system. One instance for the process.
FileSystem& system_file_system();

// Replaces the file at `path` with `bytes` so that, after a crash at any moment, it holds either
// the old or the new bytes: the bytes go to a new file beside it ("." + name + ".tmp-" + random),
// which is flushed, renamed over `path`, and the folder is flushed. A file already at `path`
// keeps its permission bits; anything there but a regular file is refused. On failure `path` is
// unchanged, no temporary is left, and the error is io "failed to write `{path}`: {detail}". A
// folder that cannot be flushed after the rename is not reported: the new file is then in place.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileSystem& fs = system_file_system());

}  // namespace inkmere
