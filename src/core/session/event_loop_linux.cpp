// The device event loop on Linux: poll(2) on the source's descriptor and a
// wake pipe.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "core/session/connection_monitor.h"

namespace orvane {

CDeviceEventLoop::CDeviceEventLoop(IDeviceEventSource& source, CConnectionMonitor& monitor, const IClock& clock)
    : m_source(source), m_monitor(monitor), m_clock(clock) {
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

CDeviceEventLoop::~CDeviceEventLoop() {
  for (int fd : m_wake)
    if (fd >= 0) ::close(fd);
}

void CDeviceEventLoop::Stop() {
  m_stop = true;
  if (m_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);  // a full pipe wakes the loop as well
  }
}

bool CDeviceEventLoop::RunOnce(std::chrono::milliseconds maxWait) {
  if (m_stop) return false;
  const MonoTime now = m_clock.Now();
  MonoTime until = now + std::max(maxWait, std::chrono::milliseconds(0));
  if (auto t = m_monitor.NextDeadline()) until = std::min(until, *t);
  if (auto t = m_source.NextPoll()) until = std::min(until, *t);
  // Round up, so a timer is not found a little early and waited for again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, MonoClock::duration(0)));

  pollfd fds[2];
  nfds_t n = 0;
  if (m_wake[0] >= 0) fds[n++] = {m_wake[0], POLLIN, 0};
  if (m_source.Fd() >= 0) fds[n++] = {m_source.Fd(), POLLIN, 0};
  if (::poll(fds, n, int(std::min<int64_t>(wait.count(), 60000))) > 0 && m_wake[0] >= 0 &&
      (fds[0].revents & POLLIN)) {
    char drain[64];
    while (::read(m_wake[0], drain, sizeof drain) > 0) {
    }
  }
  if (m_stop) return false;
  for (const DeviceChangeRecord& record : m_source.Collect()) m_monitor.OnDeviceChange(record);
  m_monitor.OnTimer();
  return !m_stop;
}

}  // namespace orvane
