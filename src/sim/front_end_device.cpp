#include "sim/front_end_device.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/history/data_folder.h"
#include "sim/virtual_plug.h"

namespace orvane::sim {

std::string DefaultVirtualImagePath() {
  if (const std::string portable = PortableDataFolder(); !portable.empty()) {
#ifdef _WIN32
    return portable + "\\virtual-device.img";
#else
    return portable + "/virtual-device.img";
#endif
  }
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "share";
  else
    base = std::filesystem::temp_directory_path();
  return (base / "orvane" / "virtual-device.img").string();
}

std::shared_ptr<CVirtualDevice> OpenFrontEndDevice(const std::string& imagePath, uint32_t latencyUs,
                                                   std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(imagePath).parent_path(), ec);
  // A new image is a factory-fresh device. From here on every change the
  // device takes is in the image at once.
  std::shared_ptr<CVirtualDevice> device =
      CVirtualDevice::OpenImage(imagePath, error, [] { return MakeFactoryDevice(); });
  if (!device) return nullptr;
  // Unplugged from another process (orvane-cli unplug).
  if (!ImageIsPlugged(imagePath)) device->Unplug();
  // Faults for a harness that drives this process from outside (kill-host@N
  // ends it half-way through an update, as a user's kill would).
  if (const char* text = std::getenv("ORVANE_VIRTUAL_FAULTS"); text && *text) {
    std::vector<Fault> faults;
    std::string why;
    if (!ParseFaults(text, faults, &why)) {
      if (error) *error = "ORVANE_VIRTUAL_FAULTS: " + why;
      return nullptr;
    }
    for (const Fault& f : faults) device->AddFault(f);
  }
  if (latencyUs) device->SetLatency(std::chrono::microseconds(latencyUs));
  return device;
}

}  // namespace orvane::sim
