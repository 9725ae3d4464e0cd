/*
 * Backs the wake signal on Linux with an eventfd. Open makes a non-blocking, close-on-exec
 * counter. Raise adds one to it and Clear reads it back to zero. Watch gives the descriptor to a
 * QSocketNotifier, which calls onRaised in the parent's thread.
 */
#include "gui/app/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace orvane::wake {

intptr_t Open() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void Close(intptr_t handle) {
  if (handle >= 0) ::close(int(handle));
}

void Raise(intptr_t handle) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(int(handle), &one, sizeof one);
}

void Clear(intptr_t handle) {
  uint64_t count;
  // An eventfd read returns the whole count and resets it, so one Clear undoes any number of
  // Raises.
  [[maybe_unused]] const ssize_t n = ::read(int(handle), &count, sizeof count);
}

QObject* Watch(intptr_t handle, QObject* parent, std::function<void()> onRaised) {
  auto* notifier = new QSocketNotifier(qintptr(handle), QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, std::move(onRaised));
  return notifier;
}

void StopWatching(QObject* watcher) { static_cast<QSocketNotifier*>(watcher)->setEnabled(false); }

}  // namespace orvane::wake
