/*
 * Turns device notifications, the event source's polls and the monitor's deadlines into rounds run
 * on the GUI thread. Each round collects the source's records, then lets the monitor handle
 * timers, calls afterEvents and re-arms the single timer.
 */
#include "gui/app/monitor_driver.h"

#include <QSocketNotifier>

#include <algorithm>

namespace orvane {

CMonitorDriver::CMonitorDriver(IDeviceEventSource* source, CConnectionMonitor& monitor, const IClock& clock,
                               std::function<void()> afterEvents, QObject* parent)
    : QObject(parent), m_source(source), m_monitor(monitor), m_clock(clock), m_afterEvents(std::move(afterEvents)) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &CMonitorDriver::RunRound);
  // Without a descriptor, the source is served only by the timer, through NextPoll.
  if (m_source && m_source->Fd() >= 0) {
    m_notifier = new QSocketNotifier(m_source->Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CMonitorDriver::RunRound);
  }
}

void CMonitorDriver::Rearm() {
  if (m_stopped) return;
  std::optional<MonoTime> next = m_monitor.NextDeadline();
  if (m_source) {
    // The timer is armed for whichever comes first, the monitor's deadline or the source's next
    // poll.
    if (const auto poll = m_source->NextPoll(); poll && (!next || *poll < *next)) next = poll;
  }
  if (!next) {
    m_timer.stop();
    return;
  }
  // Rounded up, so the deadline has passed when the timer fires.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - m_clock.Now());
  // A deadline 2.3 ms away waits 3 ms. One already past waits 0 ms, and one over a minute away
  // waits 60 s, after which the round re-arms.
  m_timer.start(int(std::clamp<int64_t>(wait.count(), 0, 60000)));
}

void CMonitorDriver::Stop() {
  m_stopped = true;
  m_timer.stop();
  if (m_notifier) m_notifier->setEnabled(false);
}

void CMonitorDriver::RunRound() {
  if (m_stopped) return;
  if (m_source)
    for (const DeviceChangeRecord& record : m_source->Collect()) m_monitor.OnDeviceChange(record);
  m_monitor.OnTimer();
  if (m_afterEvents) m_afterEvents();
  Rearm();
}

}  // namespace orvane
