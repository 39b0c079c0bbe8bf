/*
 * Loads the database file, saves it and moves an unreadable one out of the way. A save writes and
 * flushes a temporary file in the same folder, then renames it over the old one, so readers find
 * either the old text or the new one. Loading tells a missing file from one that exists but cannot
 * be used. Saving and setting aside go through a StoreFileSystem passed by the caller, and the
 * class here implements it with POSIX calls.
 */
#include "database_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "utf8.h"

namespace inkmere {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

// Takes the error number as a parameter because building the message could change errno.
Error io_failure(std::string_view what, const std::filesystem::path& path, int error) {
  std::string message(what);
  message.append(" ").append(path.string()).append(": ").append(errno_text(error));
  return io_error(std::move(message));
}

std::string random_suffix() {
  // One engine per thread, so no lock is needed. Names may still collide; write_new_file() handles
  // that.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char k_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, ' ');
  // The size less one leaves out the terminating zero, so 36 characters can be chosen.
  for (char& c : suffix) c = k_chars[engine() % (sizeof k_chars - 1)];
  return suffix;
}

// Reads a whole regular file.
Result<std::string> read_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_failure("cannot open", file, errno);
  std::string text;
  struct stat info {};
  // The size is only a hint for the allocation. The loop reads until the end, so a wrong size or a
  // failed fstat does no harm.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      return io_failure("cannot read", file, error);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// True when nothing exists under `path` (not even a dangling link).
bool path_missing(const std::filesystem::path& path) {
  struct stat info {};
  // Only ENOENT counts as missing. A permission error, for instance, must not pass for a file that
  // does not exist.
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// "20261231T101500Z"
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(buffer, n);
}

class PosixFileSystem final : public StoreFileSystem {
 public:
  Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir,
                                               std::string_view prefix,
                                               std::string_view bytes) override {
    std::filesystem::path path;
    int fd = -1;
    // O_EXCL refuses a name already in use, and a new suffix is then tried. Attempts run from 0 to
    // 100, so the 101st collision is reported, and any other error ends the loop at once.
    for (int attempt = 0; fd < 0; ++attempt) {
      path = dir / (std::string(prefix) + random_suffix());
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 100))
        return io_failure("cannot create a file in", dir, errno);
    }
    // Keeps the errno of the failed call, then closes and deletes the partial file.
    const auto give_up = [&](std::string_view what) -> Error {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return io_failure(what, path, error);
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      // write() may accept only part of the bytes, so the loop goes on from where it stopped.
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return give_up("cannot write");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (::fsync(fd) != 0) return give_up("cannot flush");
    // The descriptor is not closed again after a failure, because Linux has released it by then.
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(path.c_str());
      return io_failure("cannot close", path, error);
    }
    return path;
  }

  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return io_failure("cannot rename to", to, errno);
    return Ok{};
  }

  // Reports an existing target as `unavailable`, the code on which set_aside_unreadable() tries
  // another name.
  Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return Ok{};
    if (errno == EEXIST) return unavailable(to.string() + " exists");
    if (errno != EINVAL && errno != ENOSYS) return io_failure("cannot rename to", to, errno);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return unavailable(to.string() + " exists");
      return io_failure("cannot link to", to, errno);
    }
    // If this fails, the file is left under both names.
    if (::unlink(from.c_str()) != 0) return io_failure("cannot remove", from, errno);
    return Ok{};
  }

  Status sync_dir(const std::filesystem::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return io_failure("cannot open the folder", dir, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) return io_failure("cannot flush the folder", dir, error);
    return Ok{};
  }

  void remove(const std::filesystem::path& file) override { ::unlink(file.c_str()); }
};

}  // namespace

StoreFileSystem& system_file_system() {
  static PosixFileSystem fs;
  return fs;
}

LoadedDatabase load_database(const std::filesystem::path& file) {
  LoadedDatabase loaded;
  auto text = read_file(file);
  if (!text.ok()) {
    // A missing file is no failure: the default result goes back unchanged.
    if (path_missing(file)) return loaded;
    loaded.outcome = LoadOutcome::unreadable;
    loaded.reason = text.error().message();
    return loaded;
  }
  // Assumed until the text has passed both checks, so each early return below already has the
  // right outcome.
  loaded.outcome = LoadOutcome::unreadable;
  if (!is_valid_utf8(*text)) {
    loaded.reason = "the file is not valid UTF-8 text";
    return loaded;
  }
  auto parsed = parse_database(*text);
  if (!parsed.ok()) {
    loaded.reason = parsed.error().message();
    return loaded;
  }
  loaded.db = std::move(parsed).value();
  loaded.outcome = LoadOutcome::loaded;
  return loaded;
}

Status save_database(const std::filesystem::path& dir, const Database& db, StoreFileSystem& fs) {
  // The buffer is kept between saves: a large database then costs no fresh memory per save.
  thread_local std::string text;
  serialize_database_into(db, text);
  // The temporary file is made in the target's folder, since a rename cannot cross file systems.
  const std::string temp_prefix = std::string(".") + k_database_file_name + ".tmp-";
  ASSIGN_OR_RETURN(const std::filesystem::path temp, fs.write_new_file(dir, temp_prefix, text));
  // On failure the old file is untouched and only the temporary one is removed.
  if (auto replaced = fs.replace(temp, dir / k_database_file_name); !replaced.ok()) {
    fs.remove(temp);
    return replaced;
  }
  // The new file is in place; a folder that cannot be flushed only leaves the rename less
  // durable, which the caller cannot act on.
  (void)fs.sync_dir(dir);
  return Ok{};
}

Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file,
                                                   std::chrono::system_clock::time_point now,
                                                   StoreFileSystem& fs) {
  // An empty path tells the caller that there was nothing to keep.
  if (path_missing(file)) return std::filesystem::path();
  const std::string base = file.string() + ".unreadable-" + utc_stamp(now);
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    // The first try has no number and the next ones end in -2, -3 and so on up to -1000.
    const std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    auto moved = fs.rename_new(file, aside);
    if (moved.ok()) {
      (void)fs.sync_dir(file.parent_path());
      return aside;
    }
    // Only a taken name is worth another try; other errors would repeat.
    if (moved.error().code() != ErrorCode::unavailable) return std::move(moved).take_error();
  }
  return io_error("cannot find a free name to keep " + file.string() + " aside");
}

}  // namespace inkmere
