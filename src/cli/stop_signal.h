// Ctrl-C and termination end a device event loop, so the device is closed
// and the virtual image stored on the way out. While an object lives, those
// signals (on Windows: the console's control events) stop `loop`.
#pragma once

#include "core/session/connection_monitor.h"

namespace orvane::cli {

class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(CDeviceEventLoop& loop);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  struct Saved;
  Saved* m_saved;
};

}  // namespace orvane::cli
