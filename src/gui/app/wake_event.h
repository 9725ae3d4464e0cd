// A wake-up that any thread sends to the GUI thread's event loop: an eventfd
// watched by a socket notifier on Linux (wake_event_linux.cpp), an auto-reset
// event watched by a QWinEventNotifier on Windows (wake_event_win.cpp).
// Wakes sent before the watcher runs come as one.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace orvane {

class CWakeEvent {
 public:
  CWakeEvent();
  ~CWakeEvent();
  CWakeEvent(const CWakeEvent&) = delete;
  CWakeEvent& operator=(const CWakeEvent&) = delete;

  // False when the system gave no event: nothing is ever watched then.
  bool Valid() const;
  // Any thread.
  void Wake() const;
  // Runs `fn` on `parent`'s thread after each wake, the wake taken first so
  // that a wake sent while `fn` runs is not lost. The watcher is a child of
  // `parent`. Once only.
  void Watch(QObject* parent, std::function<void()> fn);
  // No more calls of `fn`; on the watcher's thread.
  void StopWatching();

 private:
  intptr_t m_handle;  // the eventfd, or the event's HANDLE
  QPointer<QObject> m_watcher;
};

}  // namespace orvane
