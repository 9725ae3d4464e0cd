#include "sim/front_end_device.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/history/data_folder.h"
#include "sim/virtual_plug.h"

namespace orvane::sim {

std::string DefaultVirtualImagePath() {
  if (const std::string folder = UserDataFolder(); !folder.empty())
    return folder + kPathSeparator + "virtual-device.img";
  return (std::filesystem::temp_directory_path() / "orvane" / "virtual-device.img").string();
}

std::shared_ptr<CVirtualDevice> OpenFrontEndDevice(const std::string& imagePath, uint32_t latencyUs,
                                                   std::string* error) {
  // The folder by the wide functions on Windows: the name is UTF-8, which
  // std::filesystem would take for the code page's.
  if (const size_t slash = imagePath.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
      slash != std::string::npos && slash > 0)
    MakeFolders(imagePath.substr(0, slash), nullptr);  // a failure shows when the image is opened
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
