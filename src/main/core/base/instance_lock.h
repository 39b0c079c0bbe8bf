// The claim of one process on the data folder: only one instance of the host may keep the project
// database of a folder in memory, or each would save over the other's changes.
//
//   auto lock = lock_data_folder(dir);
//   if (!lock.ok()) return fail(lock.error().message());   // another instance has the folder
//
// The lock is an advisory lock on the file ".instance.lock" in the folder, held until the
// process ends (the system releases it then, also after a crash).
#pragma once

#include <filesystem>
#include <memory>

#include "core/base/result.h"

namespace inkmere {

inline constexpr const char* k_instance_lock_file = ".instance.lock";

// Holds the claim until destroyed. Not copyable.
class DataFolderLock {
 public:
  ~DataFolderLock();
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&&) = delete;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  friend Result<DataFolderLock> lock_data_folder(const std::filesystem::path& dir);
  explicit DataFolderLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// Claims `dir` for this process. Fails with code `unavailable` and "another instance of the
// application is already using the data folder {dir}" while another process (or another claim in
// this one) holds it, and with `io` when the lock file cannot be opened.
Result<DataFolderLock> lock_data_folder(const std::filesystem::path& dir);

}  // namespace inkmere
