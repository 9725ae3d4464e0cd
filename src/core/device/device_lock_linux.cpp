// The lock on Linux: flock(2), the holder from /proc.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "core/device/device_lock.h"

namespace orvane {

namespace {

// /proc/locks lists every lock of the machine; a few thousand lines at most
// in practice. The bound keeps a pathological system from costing memory.
constexpr size_t kMaxProcLocks = 4u << 20;

LockHolder FindHolder(int fd) {
  LockHolder holder;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return holder;
  holder.pid = FindFlockHolder(ReadSmallFile("/proc/locks", kMaxProcLocks), major(st.st_dev),
                               minor(st.st_dev), uint64_t(st.st_ino));
  if (holder.pid > 0) holder.program = ProcessProgramName(holder.pid);
  return holder;
}

}  // namespace

LockResult CDeviceLock::Acquire(const std::string& path) {
  Release();
  m_holder = {};
  m_error = 0;
  // Read access is all a lock needs; a link in the last component is not
  // followed, so a link planted at the path cannot point the lock elsewhere.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    m_error = errno;
    return LockResult::Failed;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      m_fd = fd;
      return LockResult::Locked;
    }
    if (errno != EWOULDBLOCK) {
      m_error = errno;
      ::close(fd);
      return LockResult::Failed;
    }
    m_holder = FindHolder(fd);
    // Not listed: the holder let go between the two looks; one more try.
    if (m_holder.pid != 0) break;
  }
  ::close(fd);
  return LockResult::Busy;
}

void CDeviceLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // closing the only descriptor of the lock releases it
  m_fd = -1;
}

}  // namespace orvane
