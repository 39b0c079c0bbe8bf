/*
 * Writes text files for a command, and only to absolute paths that were remembered beforehand as
 * chosen by the user. The command checks its arguments and the path first, then, for an append,
 * joins the old contents in memory with the new ones. The result goes to a temporary file next to
 * the target, which takes the target's place by a rename, so a reader finds the old text or the
 * new, not a half-written mix. The set of remembered paths has its own mutex.
 */
#include "text_file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "path_service.h"
#include "service_args.h"

namespace inkmere {
namespace {

constexpr std::string_view k_command = "write_text_file";

Error write_error(const std::filesystem::path& path, std::string_view reason) {
  return io_error("failed to write `" + path.string() + "`: " + std::string(reason));
}

// The array holds 36 characters plus the closing NUL, so sizeof is 37 and the largest index is 35,
// the "9". Without the minus 2 the NUL could end up in a file name.
std::string temp_suffix() {
  static const char k_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(k_chars)) - 2);
  std::string out = ".tmp-";
  for (int i = 0; i < 10; ++i) out += k_chars[pick(device)];
  return out;
}

#ifndef _WIN32
std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// One write may take only part of the data, so the part taken is cut off the front and the loop
// goes on until nothing is left. A call interrupted by a signal is simply repeated. Empty data
// succeeds without a write.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}
#endif

}  // namespace

// Empty and relative paths are dropped silently. The set holds what normalize_path returns, and
// `contains` looks up the same form, so both must keep using it.
void SavedPaths::remember(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  std::lock_guard lock(m_mutex);
  m_paths.insert(normalize_path(path));
}

bool SavedPaths::contains(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  std::lock_guard lock(m_mutex);
  return m_paths.count(normalize_path(path)) > 0;
}

// A missing file gives an empty optional, not an error, which keeps it apart from an existing file
// of zero bytes.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::optional<std::string>();
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("the file could not be opened");
  std::string text;
  char buffer[16384];
  // The last block is usually short and makes the read fail, so the byte count decides too. A file
  // of 20000 bytes gives 16384, then 3616 from a failed read, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return io_error("the file could not be read");
  return std::optional<std::string>(std::move(text));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  return write_file_atomically(path, contents, &::rename);
}

// The temporary file lies in the target's own folder because a rename cannot cross file systems.
// Each step runs only while the status is still good, and a failure before or in the rename
// removes the temporary file. `rename_file` is a parameter so that a caller can put another
// function in place of the system's.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             [[maybe_unused]] RenameFile rename_file) {
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path temp = folder / (path.filename().string() + temp_suffix());
#ifndef _WIN32
  struct stat existing {};
  const bool replacing = ::stat(path.c_str(), &existing) == 0;
  if (replacing && !S_ISREG(existing.st_mode)) return write_error(path, "not a regular file");

  // O_EXCL makes the open fail when the name already exists, so another file is never overwritten
  // by the temporary one.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return write_error(path, errno_text(errno));
  Status status = write_all(fd, contents);
  // The new file would otherwise get default permissions: a target with mode 0600 keeps 0600. The
  // mask drops the file type bits from the mode.
  if (status.ok() && replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    status = io_error(errno_text(errno));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file with missing contents.
  if (status.ok() && ::fsync(fd) != 0) status = io_error(errno_text(errno));
  // The descriptor is closed after a failure too, but then the earlier error is the one reported.
  if (::close(fd) != 0 && status.ok()) status = io_error(errno_text(errno));
  if (status.ok() && rename_file(temp.c_str(), path.c_str()) != 0) {
    status = io_error(errno_text(errno));
  }
  if (!status.ok()) {
    ::unlink(temp.c_str());
    return write_error(path, status.error().message());
  }
  // The rename is an entry in the folder, so the folder is flushed as well. A bare name such as
  // "a.txt" has an empty parent path, hence the ".".
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename is done; a folder that cannot be flushed loses nothing now
    ::close(dir);
  }
  return Ok{};
#else
  {
    // The inner block ends the stream's life, and so closes the file, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return write_error(path, "the temporary file could not be written");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return write_error(path, ec.message());
  }
  return Ok{};
#endif
}

Result<nlohmann::json> write_text_file(const SavedPaths& saved, const nlohmann::json& args) {
  ASSIGN_OR_RETURN(std::string path, required_string(args, k_command, "path"));
  ASSIGN_OR_RETURN(std::string contents, required_string(args, k_command, "contents"));
  ASSIGN_OR_RETURN(nlohmann::json options, optional_object(args, k_command, "options"));
  ASSIGN_OR_RETURN(bool append, optional_bool(options, k_command, "append", false));
  // Unknown options are refused unless null: {"mode": null} passes, {"mode": 1} fails.
  for (const auto& [key, value] : options.items()) {
    if (key != "append" && !value.is_null()) {
      return invalid_args(k_command, "options", "the option `" + key + "` is not supported");
    }
  }
  if (path.empty() || path.front() != '/') {
    return invalid_args(k_command, "path", "expected an absolute path");
  }
  if (!saved.contains(path)) {
    return permission_denied("writing `" + path +
                             "` is refused: only a file chosen in the save dialog may be written");
  }
  const std::filesystem::path target(normalize_path(path));
  if (append) {
    // An append rewrites the whole file, so it is as atomic as a plain write. Old "ab" and new
    // "cd" are written as "abcd"; a missing file counts as empty.
    auto old = read_whole_file(target);
    if (!old.ok()) return write_error(target, old.error().message());
    if (*old) contents = **old + contents;
  }
  RETURN_IF_ERROR(write_file_atomically(target, contents));
  return nlohmann::json(nullptr);
}

}  // namespace inkmere
