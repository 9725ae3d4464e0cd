/*
 * Keeps the virtual device's plug state on Linux as the mere presence of the marker file: any
 * failure of access, including a missing file, reads as plugged.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/virtual_plug.h"

namespace orvane::sim {

bool ImageIsPlugged(const std::string& imagePath) {
  return ::access(UnpluggedMarkerPath(imagePath).c_str(), F_OK) != 0;
}

bool SetImagePlugged(const std::string& imagePath, bool plugged, std::string* error) {
  const std::string marker = UnpluggedMarkerPath(imagePath);
  if (plugged) {
    // Removing a marker that is already gone still counts as success.
    if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return true;
  } else {
    // O_NOFOLLOW refuses a link at the marker's name; an existing marker is opened as it is, not
    // truncated.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  if (error) *error = marker + ": " + std::strerror(errno);
  return false;
}

}  // namespace orvane::sim
