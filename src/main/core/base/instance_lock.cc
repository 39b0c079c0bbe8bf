/*
 * Opens or creates the lock file in the folder and takes an exclusive flock on it without waiting.
 * The open descriptor is the claim: it moves with the returned object, whose destructor closes it.
 */
#include "core/base/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/base/text.h"

namespace inkmere {

DataFolderLock::~DataFolderLock() {
  if (m_fd >= 0) ::close(m_fd);
}

// The source keeps -1, so its destructor does not close the descriptor that moved here.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

Result<DataFolderLock> lock_data_folder(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / k_instance_lock_file;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return io_error("cannot open `" + path_text(file) + "`: " + os_error_text(errno));
  // Takes ownership before flock is tried, so both error returns below close the descriptor.
  DataFolderLock lock(fd);
  // A lock of its own open file: a second claim in the same process fails as well.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return unavailable("another instance of the application is already using the data folder " +
                         path_text(dir));
    return io_error("cannot lock `" + path_text(file) + "`: " + os_error_text(errno));
  }
  return lock;
}

}  // namespace inkmere
