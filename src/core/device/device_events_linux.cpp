// Linux sources of device events: sysfs enumeration for the polling source,
// and the choice between the libudev monitor and polling.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/device/device_events.h"
#include "core/device/sysfs.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

void EnumerateClass(const fs::path& dir, int position, bool hid, std::vector<PresentInterface>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0) continue;  // gone meanwhile
    PresentInterface p;
    p.position = position;
    p.path = DevNodeOf(entry);
    // A device removed and added again gets a new sysfs node.
    p.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (hid) p.isTarget = HidIdIsTarget(UeventValue(entry / "device" / "uevent", "HID_ID"));
    out.push_back(std::move(p));
  }
}

}  // namespace

std::vector<PresentInterface> EnumerateSysfs(const std::string& root) {
  std::vector<PresentInterface> out;
  EnumerateClass(fs::path(root) / "class" / "hidraw", kGuidHid, true, out);
  EnumerateClass(fs::path(root) / "class" / "block", kGuidDiskVolume, false, out);
  return out;
}

std::unique_ptr<IDeviceEventSource> MakeSystemEventSource(const EventSourceOptions& options, const IClock& clock,
                                                          std::string* why) {
  std::string reason;
  if (::access(options.udevControl.c_str(), F_OK) == 0) {
    if (auto udev = MakeUdevEventSource(&reason)) return udev;
  } else {
    reason = "udev is not running";
  }
  if (why) *why = reason;
  const std::string root = options.sysfsRoot;
  return std::make_unique<CPollingEventSource>([root] { return EnumerateSysfs(root); }, options.pollPeriod,
                                               clock);
}

}  // namespace orvane
