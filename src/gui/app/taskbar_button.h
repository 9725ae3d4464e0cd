// The window's taskbar button shows how far a job is (Windows: the button's
// progress, ITaskbarList3), also while the window is minimised; elsewhere
// nothing is attached.
#pragma once

namespace orvane {

class COrvaneDlg;

// For the life of `dialog`.
void AttachTaskbarProgress(COrvaneDlg& dialog);

}  // namespace orvane
