// Texts of the main window that are more than a line of code to make: the
// version item, the test on dropped files, and how texts from the network,
// files or the device are made safe to show.
#pragma once

#include <QString>

#include <string_view>

#include "core/device/device_lock.h"
#include "core/session/connection_monitor.h"

namespace orvane {

// `text` as one line of plain text: line ends at its end dropped, every other
// control character written as "\xNN", and the bidirectional controls (which
// could make a text read backwards) as "\uNNNN". Printable text, Chinese
// included, stays as it is.
QString VisibleControls(const QString& text);

// The version item of the window's menu: the build brand's display name,
// "版本" and the number 100. A build of brand 7 shows no name; a build of
// brand 1 shows its short form.
QString VersionItemText(std::string_view buildBrand);

// The status line's note on a device that is there but does not connect
// (held by another program: which one; not ours to open; not answering); empty
// for the states that need none. The note says first what matters, since the
// line shortens it at the end.
QString DeviceNoteText(DeviceState state, const LockHolder& holder);

// Whether a dropped path is an update file: the text after its last "." (the
// whole path when it has none) is "qzv" in any case.
bool IsUpdateFileName(const QString& path);

}  // namespace orvane
