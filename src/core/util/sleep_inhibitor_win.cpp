// Windows: SetThreadExecutionState keeps the system awake while the thread
// that asked is alive and has not said otherwise. The lock is therefore the
// acquiring thread's: front ends take and release it on the thread that
// waits for the job (the system forgets it when that thread ends, so a
// crashed process holds nothing). The bus of the Linux side has no meaning
// here and is ignored.
#include <windows.h>

#include <utility>

#include "core/util/sleep_inhibitor.h"

namespace orvane {

bool CSleepInhibitor::Acquire(const std::string&, const std::string&) {
  if (Held()) return true;
  if (::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) return false;
  m_fd = int(::GetCurrentThreadId() & 0x7FFFFFFF);
  return true;
}

void CSleepInhibitor::Release() {
  if (m_fd < 0) return;
  m_fd = -1;
  ::SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace orvane
