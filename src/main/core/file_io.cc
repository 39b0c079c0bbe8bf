/*
 * Reads and writes whole files, through POSIX descriptors or, on Windows, through standard
 * streams. Both readers check the file's type and size before they reserve memory for it. Both
 * writers empty an existing file on opening and try to remove the path when a later step fails, so
 * the earlier content does not survive a failed write.
 */
#include "file_io.h"

#include <cerrno>
#include <system_error>

#include "host_text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#endif

namespace inkmere {

std::string too_large_text(std::uint64_t limit) {
  // The shift divides by 1048576 and rounds down, so a limit of 1.5 MiB would be shown as 1.
  return "文件超过 " + std::to_string(limit >> 20) + " MiB 的读取上限";
}

#ifndef _WIN32

namespace {

// Closes the descriptor when it leaves scope.
class Fd {
 public:
  // Takes ownership of the descriptor; the -1 of a failed open is allowed and is skipped by the
  // destructor. Copying is deleted because two owners would close the same number twice.
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  // Closes now and reports the error of close itself (0 when none).
  int close_now() {
    const int result = ::close(m_fd);
    // Cleared even when close fails, so that the destructor does not close a number that may
    // already belong to another file.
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
  // Asks the open descriptor, not the path, so the file checked is the file read even if the path
  // is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return io_error(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return io_error(k_not_regular_file);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return io_error(too_large_text(limit));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  // read may return fewer bytes than asked for, so only a result of 0 ends the file; the size from
  // fstat merely sets the reservation.
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_error(os_error_text(errno));
    }
    if (got == 0) break;
    // Checked before appending: with a limit of 100 and 90 bytes held, a read of 20 fails, while
    // one of 10 reaches the limit exactly and passes.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit)
      return io_error(too_large_text(limit));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) return io_error(os_error_text(errno));
  // The error number is passed in, so it is taken from errno before unlink can overwrite it.
  const auto fail = [&](int error_number) {
    ::unlink(path.c_str());
    return io_error(os_error_text(error_number));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may be partial: if 10 of 25 bytes went out, the next round starts at offset 10 and
    // asks for 15.
    const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closed explicitly because close can still report a write error, which the destructor would
  // drop.
  if (const int error_number = fd.close_now(); error_number != 0) return fail(error_number);
  return Ok{};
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
  // Also catches a failed open, as a read on a failed stream fails even for size 0. A file that
  // shrank since file_size fails too; one that grew yields its first `size` bytes.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return io_error(os_error_text(std::make_error_code(std::errc::io_error)));
  }
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Each step runs only while the stream is good, so the last test covers open, write and flush
  // together.
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.flush();
  if (out) return Ok{};
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return io_error(os_error_text(std::make_error_code(std::errc::io_error)));
}

#endif

}  // namespace inkmere
