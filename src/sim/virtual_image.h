// The virtual device's image file, shared by the platform sides: a 64-byte
// header (magic, format, boot version, capacity, little-endian), then both
// areas. The same bytes on every system, so an image moves between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/device/hid_cmd.h"
#include "sim/virtual_device.h"

namespace orvane::sim {

inline constexpr char kImageMagic[8] = {'O', 'R', 'V', 'A', 'N', 'E', 'V', 'D'};
inline constexpr uint32_t kImageFormat = 1;
inline constexpr size_t kImageHeaderSize = 64;
inline constexpr uint32_t kMaxCapacity = 256u << 20;

inline bool ValidCapacity(uint32_t capacity) {
  return capacity >= kSectorSize && capacity <= kMaxCapacity && capacity % kSectorSize == 0;
}

// The size of an image of a device of `capacity` bytes per area.
inline uint64_t ImageFileSize(uint32_t capacity) { return kImageHeaderSize + 2 * uint64_t(capacity); }

// The header of an image of a device configured so.
std::array<uint8_t, kImageHeaderSize> ImageHeader(const VirtualDeviceConfig& config);

// What a file whose first bytes are `header` (fewer than a header when the
// file is shorter or could not be read) and whose size is `fileSize` holds:
// the configuration of its device, or nullopt with the reason in `why`.
// Every platform opens an image only when this says it is one.
std::optional<VirtualDeviceConfig> CheckImage(std::span<const uint8_t> header, uint64_t fileSize, std::string* why);

// Ends this process at once, as a kill from outside would (the kill-host fault).
[[noreturn]] void KillThisProcess();

}  // namespace orvane::sim
