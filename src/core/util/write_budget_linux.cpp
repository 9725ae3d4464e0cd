/*
 * Space free to unprivileged users: available blocks times fragment size, computed in 128 bits and
 * capped at UINT64_MAX.
 */
#include <sys/statvfs.h>

#include "core/util/write_budget.h"

namespace orvane {

uint64_t FreeSpaceOf(int fd) {
  struct statvfs st {};
  if (::fstatvfs(fd, &st) != 0) return UINT64_MAX;
  const unsigned __int128 bytes = (unsigned __int128)st.f_bavail * st.f_frsize;
  return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes);
}

}  // namespace orvane
