#include "gui/app/desktop_notify.h"

namespace orvane {

// No notification on Windows yet: the window's own verdict box still says
// what happened.
void NotifyDesktop(const QString&, const QString&, bool) {}

}  // namespace orvane
