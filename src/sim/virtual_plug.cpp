/*
 * Builds the polling event source that keeps a shared virtual device's plugged state in line with
 * the unplugged marker beside its image. Each poll reads the marker, plugs or unplugs the device
 * to match, and reports a single HID interface at the virtual path only while plugged.
 */
#include "sim/virtual_plug.h"

#include "sim/virtual_hid_io.h"

namespace orvane::sim {

std::string UnpluggedMarkerPath(const std::string& imagePath) { return imagePath + ".unplugged"; }

std::unique_ptr<IDeviceEventSource> MakeVirtualPlugSource(std::shared_ptr<CVirtualDevice> device,
                                                          const std::string& imagePath,
                                                          std::chrono::milliseconds period, const IClock& clock) {
  // The lambda captures the shared pointer and path by value, so the device stays alive as long as
  // the source polls.
  auto enumerate = [device, imagePath]() -> std::vector<PresentInterface> {
    const bool plugged = ImageIsPlugged(imagePath);
    if (plugged && !device->IsPlugged()) device->Plug();
    if (!plugged && device->IsPlugged()) device->Unplug();
    if (!plugged) return {};
    PresentInterface hid;
    hid.position = kGuidHid;
    hid.path = CVirtualHidIO::kPath;
    hid.identity = std::to_string(device->Generation());  // a new one after every unplug
    hid.isTarget = IsTargetDevicePath(hid.path);
    return {hid};
  };
  return std::make_unique<CPollingEventSource>(enumerate, period, clock);
}

}  // namespace orvane::sim
