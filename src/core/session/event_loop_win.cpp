// The device event loop on Windows: waits on a wake event and the thread's
// message queue, so a notification window created on this thread gets its
// messages, and dispatches them before asking the source.
#include <windows.h>

#include <algorithm>

#include "core/session/connection_monitor.h"

namespace orvane {

CDeviceEventLoop::CDeviceEventLoop(IDeviceEventSource& source, CConnectionMonitor& monitor, const IClock& clock)
    : m_source(source), m_monitor(monitor), m_clock(clock) {
  m_wakeEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CDeviceEventLoop::~CDeviceEventLoop() {
  if (m_wakeEvent) ::CloseHandle(static_cast<HANDLE>(m_wakeEvent));
}

void CDeviceEventLoop::Stop() {
  m_stop = true;
  if (m_wakeEvent) ::SetEvent(static_cast<HANDLE>(m_wakeEvent));
}

bool CDeviceEventLoop::RunOnce(std::chrono::milliseconds maxWait) {
  if (m_stop) return false;
  const MonoTime now = m_clock.Now();
  MonoTime until = now + std::max(maxWait, std::chrono::milliseconds(0));
  if (auto t = m_monitor.NextDeadline()) until = std::min(until, *t);
  if (auto t = m_source.NextPoll()) until = std::min(until, *t);
  // Round up, so a timer is not found a little early and waited for again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, MonoClock::duration(0)));
  const DWORD ms = DWORD(std::min<int64_t>(wait.count(), 60000));
  if (m_wakeEvent) {
    HANDLE event = static_cast<HANDLE>(m_wakeEvent);
    ::MsgWaitForMultipleObjects(1, &event, FALSE, ms, QS_ALLINPUT);
  } else {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
  }
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (m_stop) return false;
  for (const DeviceChangeRecord& record : m_source.Collect()) m_monitor.OnDeviceChange(record);
  m_monitor.OnTimer();
  return !m_stop;
}

}  // namespace orvane
