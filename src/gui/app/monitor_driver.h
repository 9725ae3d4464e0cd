// Drives the connection monitor from the Qt event loop: the event source's
// descriptor through a socket notifier, the monitor's deadlines and the
// source's next poll through one single-shot timer. Everything runs on the
// GUI thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "core/device/device_events.h"
#include "core/session/connection_monitor.h"
#include "core/util/clock.h"

class QSocketNotifier;

namespace orvane {

class CMonitorDriver : public QObject {
  Q_OBJECT
 public:
  // `source` may be null (no notifications: the monitor's timers only).
  // `afterEvents` runs after each round of notifications and timers.
  CMonitorDriver(IDeviceEventSource* source, CConnectionMonitor& monitor, const IClock& clock,
                 std::function<void()> afterEvents, QObject* parent = nullptr);

  // Sets the timer for the earliest deadline; call after every direct call
  // into the monitor that may arm or kill one of its timers.
  void Rearm();
  // Stops listening and timing for good (the window is closing).
  void Stop();
  // When the timer fires next, or a negative number when it is not armed.
  int RemainingMs() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

 private:
  void RunRound();

  IDeviceEventSource* m_source;
  CConnectionMonitor& m_monitor;
  const IClock& m_clock;
  std::function<void()> m_afterEvents;
  QSocketNotifier* m_notifier = nullptr;
  QTimer m_timer;
  bool m_stopped = false;
};

}  // namespace orvane
