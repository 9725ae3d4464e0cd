// The image format, the same on every system: what the platform sides
// write into a new image and accept from an existing one.
#include "sim/virtual_image.h"

#include <cstring>

#include "core/util/bytes.h"

namespace orvane::sim {

std::array<uint8_t, kImageHeaderSize> ImageHeader(const VirtualDeviceConfig& config) {
  std::array<uint8_t, kImageHeaderSize> header{};
  std::memcpy(header.data(), kImageMagic, sizeof kImageMagic);
  StoreLE32<8>(header, kImageFormat);
  StoreLE32<12>(header, config.bootVersion);
  StoreLE32<16>(header, config.capacity);
  return header;
}

std::optional<VirtualDeviceConfig> CheckImage(std::span<const uint8_t> header, uint64_t fileSize, std::string* why) {
  auto refuse = [&](const char* text) -> std::optional<VirtualDeviceConfig> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (header.size() < kImageHeaderSize || std::memcmp(header.data(), kImageMagic, sizeof kImageMagic) != 0 ||
      TryLoadLE32(header, 8) != kImageFormat)
    return refuse("not a virtual device image");
  VirtualDeviceConfig config;
  config.bootVersion = TryLoadLE32(header, 12).value_or(0);
  config.capacity = TryLoadLE32(header, 16).value_or(0);
  if (!ValidCapacity(config.capacity) || fileSize != ImageFileSize(config.capacity))
    return refuse("virtual device image has a bad size or capacity");
  return config;
}

}  // namespace orvane::sim
