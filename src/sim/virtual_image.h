// The virtual device's image file, shared by the platform sides: a 64-byte
// header (magic, format, boot version, capacity, little-endian), then both
// areas. The same bytes on every system, so an image moves between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/device/hid_cmd.h"

namespace orvane::sim {

inline constexpr char kImageMagic[8] = {'O', 'R', 'V', 'A', 'N', 'E', 'V', 'D'};
inline constexpr uint32_t kImageFormat = 1;
inline constexpr size_t kImageHeaderSize = 64;
inline constexpr uint32_t kMaxCapacity = 256u << 20;

inline bool ValidCapacity(uint32_t capacity) {
  return capacity >= kSectorSize && capacity <= kMaxCapacity && capacity % kSectorSize == 0;
}

// Ends this process at once, as a kill from outside would (the kill-host fault).
[[noreturn]] void KillThisProcess();

}  // namespace orvane::sim
