// The eject scan of Windows behind a seam: the drive type, the disk under a
// volume and the disk's storage descriptor come from a probe, so tests run
// the scan on made-up drives (Wine cannot eject anything).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/device/eject.h"

namespace orvane::win {

class IVolumeProbe {
 public:
  virtual ~IVolumeProbe() = default;
  // GetDriveTypeW of "X:\" (2: removable).
  virtual unsigned DriveType(wchar_t letter) = 0;
  // The disk number of the volume's one extent; nullopt when the volume
  // cannot be opened or asked, or spans more than one disk.
  virtual std::optional<uint32_t> DiskNumber(wchar_t letter) = 0;
  // The disk's storage device descriptor (at most 1024 bytes); nullopt when
  // the disk cannot be opened or asked.
  virtual std::optional<std::vector<uint8_t>> Descriptor(uint32_t disk) = 0;
};

// Drive letters z down to c: every removable volume whose disk's vendor
// identification decodes to "vorthel" in any case goes to `eject`, as
// "X:" with the volume path "\\.\X:" and the disk number. Returns them.
std::vector<EjectCandidate> ScanVolumes(IVolumeProbe& probe, const EjectAction& eject);

// The machine's probe.
IVolumeProbe& SystemVolumeProbe();

}  // namespace orvane::win
