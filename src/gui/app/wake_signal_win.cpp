/*
 * Backs the wake signal on Windows with an unnamed auto-reset event. Open returns its handle, or
 * -1 on failure. Raise sets the event and Clear resets it. Watch gives the handle to a
 * QWinEventNotifier, which calls onRaised in the parent's thread when the event is signalled.
 */
#include "gui/app/wake_signal.h"

#include <windows.h>

#include <QWinEventNotifier>

namespace orvane::wake {

intptr_t Open() {
  HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: one wake a batch
  // -1 is the value Close treats as no handle.
  return event ? reinterpret_cast<intptr_t>(event) : -1;
}

void Close(intptr_t handle) {
  if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void Raise(intptr_t handle) { ::SetEvent(reinterpret_cast<HANDLE>(handle)); }

void Clear(intptr_t handle) { ::ResetEvent(reinterpret_cast<HANDLE>(handle)); }

QObject* Watch(intptr_t handle, QObject* parent, std::function<void()> onRaised) {
  auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(handle), parent);
  QObject::connect(notifier, &QWinEventNotifier::activated, parent, std::move(onRaised));
  return notifier;
}

void StopWatching(QObject* watcher) { static_cast<QWinEventNotifier*>(watcher)->setEnabled(false); }

}  // namespace orvane::wake
