#include "gui/app/taskbar_button.h"

namespace orvane {

// Linux desktops have no common way to show progress on a task list entry.
void AttachTaskbarProgress(COrvaneDlg&) {}

}  // namespace orvane
