/*
 * Reads whole regular files under a size limit, and replaces files by renaming a finished
 * temporary file over them. The atomic write does its changes through the FileSystem passed in:
 * write the temporary file, rename it, flush the folder. Reading and fresh-file writing bypass
 * that interface and call the system directly. `_WIN32` selects between two sets of the same
 * functions, one on POSIX descriptors and one on the standard library. Failures come back as
 * io_error, except that rename_new answers unavailable when the destination exists.
 */
#include "core/base/file_io.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "core/base/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#endif

namespace inkmere {

namespace {

std::string random_suffix() {
  // One engine per thread, so concurrent writers need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char k_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, ' ');
  // The subtraction leaves out the terminating NUL, so the index stays within the 36 letters and
  // digits.
  for (char& c : suffix) c = k_chars[engine() % (sizeof k_chars - 1)];
  return suffix;
}

}  // namespace

std::string too_large_text(std::uint64_t limit) {
  // The shift turns bytes into whole MiB, dropping any remainder: 67108864 becomes 64.
  return "文件超过 " + std::to_string(limit >> 20) + " MiB 的读取上限";
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
  // A missing file gives an empty optional, while an empty file gives an empty string; callers can
  // tell the two apart.
  if (path_missing(path)) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string bytes, read_regular_file(path, limit));
  return std::optional<std::string>(std::move(bytes));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileSystem& fs) {
  const auto fail = [&](const Error& error) {
    return io_error("failed to write `" + path.string() + "`: " + error.message());
  };
  std::error_code ec;
  const std::filesystem::file_status existing = std::filesystem::status(path, ec);
  std::optional<std::filesystem::perms> mode;
  // For a new file `mode` stays empty and the permissions set at creation stand.
  if (std::filesystem::exists(existing)) {
    if (!std::filesystem::is_regular_file(existing)) return fail(io_error("not a regular file"));
    // Handed to the temporary file, because the rename puts that file, with its own permissions,
    // in place of the old one.
    mode = existing.permissions();
  }
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "a.json" has an empty parent path, which could not be opened as a folder.
  if (folder.empty()) folder = ".";
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  // For "a.json" its name is ".a.json.tmp-" and a random suffix. On failure write_new_file has
  // already tried to delete it, so there is nothing to clean up here.
  auto temp = fs.write_new_file(folder, "." + path.filename().string() + ".tmp-", bytes, mode);
  if (!temp.ok()) return fail(temp.error());
  if (Status replaced = fs.replace(*temp, path); !replaced.ok()) {
    // The target is untouched at this point; only the temporary file has to go.
    fs.remove(*temp);
    return fail(replaced.error());
  }
  // The new file is in place; a folder that cannot be flushed only leaves the rename less
  // durable, which the caller cannot act on.
  (void)fs.sync_dir(folder);
  return Ok{};
}

#ifndef _WIN32

namespace {

// Closes the descriptor when it leaves scope.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  // A copy would close the same descriptor twice, perhaps after its number had been reused.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  // Closes now and reports the error of close itself (0 when none).
  int close_now() {
    const int result = ::close(m_fd);
    // Cleared even when close fails, so the destructor does not close the number again.
    m_fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; it does not change reads of a
  // regular file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return io_error(os_error_text(errno));
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks concern the very file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return io_error(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return io_error(k_not_regular_file);
  // Checked before the reserve below, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return io_error(too_large_text(limit));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_error(os_error_text(errno));
    }
    if (got == 0) break;
    // The size above may be out of date if the file grows while being read, so the limit is
    // checked again before each append. Exactly `limit` bytes still pass: with a limit of 10 and 8
    // held, 2 more are accepted and 3 are refused.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit)
      return io_error(too_large_text(limit));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the open fail when the name exists, even as a dangling link. `fail` is therefore
  // reached only after this call has created the file, and does not delete one that was there
  // before.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) return io_error(os_error_text(errno));
  const auto fail = [&](int error_number) {
    ::unlink(path.c_str());
    return io_error(os_error_text(error_number));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from `done`; an interrupted
    // one is simply repeated.
    const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Write errors can surface as late as the flush or the close, so both are checked before success
  // is reported.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (const int error_number = fd.close_now(); error_number != 0) return fail(error_number);
  return Ok{};
}

bool path_missing(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as present. So does a path that fails
  // for another reason, such as a denied folder; read_file_if_present then goes on to the read,
  // which reports the error.
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

namespace {

Error errno_error() {
  return io_error(os_error_text(errno));
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::filesystem::path> write_new_file(
      const std::filesystem::path& dir, std::string_view prefix, std::string_view bytes,
      std::optional<std::filesystem::perms> mode) override {
    std::filesystem::path path;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      path = dir / (std::string(prefix) + random_suffix());
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      // Only a name already taken is worth another suffix; other errors return at once, and so
      // does the 101st collision (attempts 0 to 100).
      if (fd < 0 && (errno != EEXIST || attempt == 100)) return errno_error();
    }
    Fd file(fd);
    const auto give_up = [&](int error_number) -> Error {
      ::unlink(path.c_str());
      return io_error(os_error_text(error_number));
    };
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return give_up(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    // The mode given to open is cut down by the umask; fchmod is not, so the old file's
    // permissions are restored in full.
    if (mode && ::fchmod(file.get(), static_cast<mode_t>(*mode) & 07777) != 0)
      return give_up(errno);
    // The bytes must be on disk before the caller renames the file; otherwise a crash could leave
    // the final name on incomplete content.
    if (::fsync(file.get()) != 0) return give_up(errno);
    if (const int error_number = file.close_now(); error_number != 0) return give_up(error_number);
    return path;
  }

  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Replaces an existing target in one step, so whoever opens the name gets either the old file
    // or the new one.
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return Ok{};
  }

  Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
    // Kept distinct from io_error so that a caller can tell a taken name from a failing disk.
    if (errno == EEXIST) return unavailable(to.string() + " exists");
    // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call;
    // other errors are final.
    if (errno != EINVAL && errno != ENOSYS) return errno_error();
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return unavailable(to.string() + " exists");
      return errno_error();
    }
    // The link gave the file a second name; dropping the first completes the move.
    if (::unlink(from.c_str()) != 0) return errno_error();
    return Ok{};
  }

  Status sync_dir(const std::filesystem::path& dir) override {
    // A rename is recorded in the folder, so flushing the file alone does not make it durable.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return errno_error();
    if (::fsync(folder.get()) != 0) return errno_error();
    return Ok{};
  }

  void remove(const std::filesystem::path& file) override { ::unlink(file.c_str()); }
};

}  // namespace

FileSystem& system_file_system() {
  // Built on first use, which the language makes thread-safe; it has no fields, so callers can
  // share it freely.
  static PosixFileSystem fs;
  return fs;
}

#else

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return io_error(os_error_text(ec));
  if (!std::filesystem::is_regular_file(status)) return io_error(k_not_regular_file);
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return io_error(os_error_text(ec));
  if (size > limit) return io_error(too_large_text(limit));
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Asks for exactly `size` bytes, so a file that has shrunk since, or could not be opened, fails
  // here.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return io_error(os_error_text(std::make_error_code(std::errc::io_error)));
  }
  return bytes;
}

Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored_status;
  // symlink_status looks at the link itself, so a dangling link also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored_status)))
    return io_error(os_error_text(std::make_error_code(std::errc::file_exists)));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Each step runs only while the stream is good, so the one test before the return covers
  // opening, writing and flushing.
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.flush();
  if (out) return Ok{};
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return io_error(os_error_text(std::make_error_code(std::errc::io_error)));
}

bool path_missing(const std::filesystem::path& path) {
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
}

namespace {

class StdFileSystem final : public FileSystem {
 public:
  Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir,
                                               std::string_view prefix, std::string_view bytes,
                                               std::optional<std::filesystem::perms>) override {
    const std::filesystem::path path = dir / (std::string(prefix) + random_suffix());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.flush();
    if (out) return path;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return io_error(os_error_text(std::make_error_code(std::errc::io_error)));
  }
  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return io_error(os_error_text(ec));
    return Ok{};
  }
  Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::error_code ec;
    if (std::filesystem::exists(to, ec)) return unavailable(to.string() + " exists");
    return replace(from, to);
  }
  // The standard library offers no folder flush, so this reports success without doing anything.
  Status sync_dir(const std::filesystem::path&) override { return Ok{}; }
  void remove(const std::filesystem::path& file) override {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
};

}  // namespace

FileSystem& system_file_system() {
  static StdFileSystem fs;
  return fs;
}

#endif

}  // namespace inkmere
