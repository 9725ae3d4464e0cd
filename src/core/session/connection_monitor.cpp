/*
 * Follows one device from arrival to a working connection, driven by device-change notices and by
 * deadlines read from an injected clock. OnDeviceChange and Start open the device; failures arm
 * retry or busy-retry deadlines, and an open arms a connect deadline. OnTimer fires whichever
 * deadlines are due, and NextDeadline tells the caller when to call it next. Between BeginJob and
 * EndJob the link belongs to the job, so opening, the connect sequence and record resets are put
 * off, and EndJob carries them out.
 */
#include "core/session/connection_monitor.h"

#include <algorithm>
#include <cerrno>

namespace orvane {

CConnectionMonitor::CConnectionMonitor(IConnectionTarget& target, const IClock& clock, MonitorTimings timings)
    : m_target(target), m_clock(clock), m_timings(timings) {}

// An open of the first device is reported with an empty path, and that empty path is what later
// makes a busy retry use OpenFirst again.
void CConnectionMonitor::Start(bool ejectNow) {
  const OpenError error = m_target.OpenFirst();
  if (error == OpenError::None) m_target.OnOpened({});
  RefreshConnectionStatus();
  // A device we may not open, or one another program holds, is worth saying;
  // an absent one is the usual case.
  if (error == OpenError::PermissionDenied || error == OpenError::Busy) m_target.OnOpenFailed({}, error);
  if (error != OpenError::None) OpenFailed({}, error);
  if (ejectNow) m_target.EjectDeviceVolume();
}

void CConnectionMonitor::OpenFailed(const std::string& path, OpenError error) {
  m_busyRetryAt.reset();
  // A busy device is retried after busyRetry. Its state notice is forced, because the program
  // holding it may have changed.
  if (error == OpenError::Busy) {
    m_busyPath = path;
    m_busyRetryAt = m_clock.Now() + m_timings.busyRetry;
    SetState(DeviceState::Busy, true);  // the holder may be another one now
  } else {
    SetState(error == OpenError::PermissionDenied ? DeviceState::NoAccess : DeviceState::Absent);
  }
}

// With always false, a repeated state sends no notice.
void CConnectionMonitor::SetState(DeviceState state, bool always) {
  if (state == m_state && !always) return;
  m_state = state;
  m_target.OnStateChanged(state);
}

void CConnectionMonitor::OnDeviceChange(const DeviceChangeRecord& record) {
  if (record.deviceType != DBT_DEVTYP_DEVICEINTERFACE) return;
  const int position = ClassifyInterfaceGuid(record.classGuid);
  if (record.eventType == DBT_DEVICEARRIVAL) {
    // A new arrival starts at attempt 1.
    if (position == kGuidHid && record.isTarget) {
      if (m_target.IsOpen()) return;
      if (m_job) {
        // The job keeps the device until it ends; then this one is opened.
        m_arrivalAfterJob = record.path;
        m_target.OnArrivalWaits(record.path);
        return;
      }
      TryOpen(record.path, 1);
    } else if (position == kGuidDiskVolume) {
      // Arming again replaces the earlier eject deadline, so only the last volume arrival counts.
      m_ejectAt = m_clock.Now() + m_timings.eject;
    }
  } else if (record.eventType == DBT_DEVICEREMOVECOMPLETE) {
    if (position != kGuidHid || !record.isTarget) return;
    // Only a retry pending for this same path is dropped; a retry for another device stays armed.
    if (m_retryAt && m_retryPath == record.path) CancelRetry();
    if (m_arrivalAfterJob == record.path) m_arrivalAfterJob.reset();
    if (!m_target.IsOpen()) {
      // Whatever kept a device that is there from connecting is over with it.
      m_busyRetryAt.reset();
      SetState(DeviceState::Absent);
      return;
    }
    m_target.CloseLink();
    // The job may still read the records, so they are only marked stale here, and EndJob resets
    // them if the device is still closed.
    if (m_job) {
      m_recordsStale = true;
      m_target.OnClosed(record.path, true);
      SetState(DeviceState::Absent);
      return;
    }
    RefreshConnectionStatus();
    m_target.OnClosed(record.path, false);
    SetState(DeviceState::Absent);
  }
}

// Attempts count from 1. With openAttempts 3, failures at attempts 1 and 2 each arm a retry
// openRetry later, and a failure at attempt 3 is reported.
void CConnectionMonitor::TryOpen(const std::string& path, int attempt) {
  CancelRetry();
  const OpenError error = m_target.OpenPath(path);
  if (error == OpenError::None) {
    m_busyRetryAt.reset();
    m_target.OnOpened(path);
    RefreshConnectionStatus();
    return;
  }
  if (attempt < m_timings.openAttempts) {
    m_retryPath = path;
    m_retryAttempt = attempt + 1;
    m_retryAt = m_clock.Now() + m_timings.openRetry;
    return;
  }
  m_target.OnOpenFailed(path, error);
  OpenFailed(path, error);
}

void CConnectionMonitor::CancelRetry() {
  m_retryAt.reset();
  m_retryPath.clear();
  m_retryAttempt = 0;
}

void CConnectionMonitor::RefreshConnectionStatus() {
  // The connect sequence does not run at once but after the connect delay, from OnTimer.
  if (m_target.IsOpen()) {
    m_connectAt = m_clock.Now() + m_timings.connect;
    SetState(DeviceState::Connecting);
    return;
  }
  m_connectAt.reset();
  if (m_job)
    m_recordsStale = true;  // the job still reads them
  else
    m_target.ResetRecords();
}

void CConnectionMonitor::OnTimer() {
  const MonoTime now = m_clock.Now();
  // Each deadline is reset before it is acted on, so it fires only once.
  if (m_ejectAt && now >= *m_ejectAt) {
    m_ejectAt.reset();
    m_target.EjectDeviceVolume();
  }
  if (m_retryAt && now >= *m_retryAt) {
    const std::string path = m_retryPath;
    const int attempt = m_retryAttempt;
    CancelRetry();
    // A retry that falls due during a job is put off until EndJob.
    if (m_job)
      m_arrivalAfterJob = path;
    else if (!m_target.IsOpen())
      TryOpen(path, attempt);
  }
  if (m_busyRetryAt && now >= *m_busyRetryAt) {
    m_busyRetryAt.reset();
    if (!m_job && !m_target.IsOpen()) {
      const std::string path = m_busyPath;
      const OpenError error = path.empty() ? m_target.OpenFirst() : m_target.OpenPath(path);
      if (error == OpenError::None) {
        m_target.OnOpened(path);
        RefreshConnectionStatus();
      } else {
        OpenFailed(path, error);
      }
    }
  }
  if (m_connectAt && now >= *m_connectAt) {
    m_connectAt.reset();
    if (m_job) {
      // The sequence and the job must not share the link; it runs after.
      m_connectAfterJob = true;
    } else if (m_target.IsOpen()) {
      const bool connected = m_target.RunConnectSequence();
      m_target.OnConnectResult(connected);
      // No answer leaves the device Unresponsive; any other failure counts as Absent.
      SetState(connected                        ? DeviceState::Connected
               : m_target.ConnectUnanswered() ? DeviceState::Unresponsive
                                              : DeviceState::Absent);
    }
  }
}

// The earliest of the four armed deadlines, or none when nothing is armed.
std::optional<MonoTime> CConnectionMonitor::NextDeadline() const {
  std::optional<MonoTime> next;
  for (const auto& t : {m_connectAt, m_ejectAt, m_retryAt, m_busyRetryAt})
    if (t && (!next || *t < *next)) next = t;
  return next;
}

void CConnectionMonitor::BeginJob() { m_job = true; }

void CConnectionMonitor::EndJob(bool readAgain) {
  m_job = false;
  const bool connectDue = m_connectAfterJob;
  m_connectAfterJob = false;
  // Stale records are reset only if the device is still closed; a device that stayed open keeps
  // them.
  if (m_recordsStale && !m_target.IsOpen()) {
    m_target.ResetRecords();
  }
  m_recordsStale = false;
  if (m_arrivalAfterJob && !m_target.IsOpen()) {
    const std::string path = *m_arrivalAfterJob;
    m_arrivalAfterJob.reset();
    // TryOpen refreshes the status itself when the open succeeds, hence the return.
    TryOpen(path, 1);
    return;
  }
  m_arrivalAfterJob.reset();
  if (m_target.IsOpen() && (readAgain || connectDue)) RefreshConnectionStatus();
}

}  // namespace orvane
