// The virtual device as a front end opens it for --virtual-device[=IMAGE]:
// the same for orvane-cli and the desktop tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/virtual_device.h"

namespace orvane::sim {

// The image used when none is named: virtual-device.img in the tool's folder
// for this user, $XDG_DATA_HOME/orvane (~/.local/share/orvane without it;
// %LOCALAPPDATA%\orvane on Windows; orvane-data beside the program in
// portable mode: core/history/data_folder.h).
std::string DefaultVirtualImagePath();

// Opens the image at `imagePath`, creating a factory-fresh device there when
// there is none; follows its plug file (unplugged from another process),
// arms the faults of ORVANE_VIRTUAL_FAULTS (a harness driving this process
// from outside) and paces it at `latencyUs` per report. Null, with `error`,
// when the image or the faults cannot be used.
std::shared_ptr<CVirtualDevice> OpenFrontEndDevice(const std::string& imagePath, uint32_t latencyUs,
                                                   std::string* error);

}  // namespace orvane::sim
