// One Orvane process per device. Whoever opens the device holds an exclusive
// lock on it (the hidraw node, or the virtual device's image) until it closes
// it; a second opener is refused at once and told who holds it.
//
// The lock is flock(2) on a descriptor of its own: the kernel drops it when
// the holder closes it, exits or crashes, so a dead holder never blocks. The
// holder is found in /proc/locks (its process id) and /proc/PID (its name),
// so nothing is written anywhere and nothing can go stale.
//
// On Windows the lock is LockFileEx on a byte far beyond the file's end (so
// no data is ever locked against another reader), and the holder leaves its
// process id and program name in a named shared-memory record that the
// system removes with the holder's last handle: nothing can go stale there
// either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct LockHolder {
  int pid = 0;          // 0: not known (another namespace, or gone meanwhile)
  std::string program;  // base name of its program, control characters replaced; may be empty
};

enum class LockResult { Locked, Busy, Failed };

class CDeviceLock {
 public:
  CDeviceLock() = default;
  ~CDeviceLock() { Release(); }
  CDeviceLock(const CDeviceLock&) = delete;
  CDeviceLock& operator=(const CDeviceLock&) = delete;

  // Opens `path` for reading, never through a link, and takes the lock
  // without waiting. Busy: Holder() names who has it. Failed: Error() is the
  // errno of the open. A lock already held is released first.
  LockResult Acquire(const std::string& path);
  void Release();
  bool Held() const { return m_fd >= 0; }
  // The locked descriptor while held, so the caller can check it is the file it means.
  int Fd() const { return m_fd; }
  const LockHolder& Holder() const { return m_holder; }
  int Error() const { return m_error; }

 private:
  int m_fd = -1;
  LockHolder m_holder;
  int m_error = 0;
#ifdef _WIN32
  void* m_record = nullptr;  // the holder record's mapping
#endif
};

// The process id of the flock lock on the file (`devMajor`:`devMinor`, inode
// `inode`) in the text of /proc/locks; 0 when none is listed. A file on an
// overlay is listed under the device of the layer below, so a lone entry for
// the inode counts when none carries the device.
int FindFlockHolder(std::string_view procLocks, uint32_t devMajor, uint32_t devMinor, uint64_t inode);

// The base name of the program process `pid` runs (argv[0], else its comm),
// with control characters replaced by '?'; empty when /proc does not tell.
std::string ProcessProgramName(int pid, const std::string& procRoot = "/proc");

// The first `limit` bytes of a small file (/proc's); empty when unreadable.
std::string ReadSmallFile(const std::string& path, size_t limit);

// What a user is told when another program holds the device:
// "the device is in use by orvane-cli (process 4242)".
std::string DeviceBusyText(const LockHolder& holder);

}  // namespace orvane
