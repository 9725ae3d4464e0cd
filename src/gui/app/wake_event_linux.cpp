/*
 * Wake writes to an eventfd counter from any thread, and a QSocketNotifier on the parent's thread
 * drains that counter before calling fn. Wakes sent before the read therefore come as one.
 */
#include "gui/app/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace orvane {

CWakeEvent::CWakeEvent() : m_handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent() {
  // The notifier goes before the descriptor it watches is closed.
  delete m_watcher.data();
  if (m_handle >= 0) ::close(int(m_handle));
}

bool CWakeEvent::Valid() const { return m_handle >= 0; }

void CWakeEvent::Wake() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(int(m_handle), &one, sizeof one);
}

void CWakeEvent::Watch(QObject* parent, std::function<void()> fn) {
  if (!Valid() || m_watcher) return;
  auto* notifier = new QSocketNotifier(int(m_handle), QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, fn = std::move(fn)] {
    uint64_t count;
    // The read takes the whole count and resets it to zero. Three wakes before it give count 3 but
    // only one call of fn.
    [[maybe_unused]] const ssize_t n = ::read(int(m_handle), &count, sizeof count);
    fn();
  });
  m_watcher = notifier;
}

void CWakeEvent::StopWatching() {
  // Disabled, not only deaf: a level-triggered notifier on an unread
  // eventfd would fire for ever.
  if (auto* notifier = qobject_cast<QSocketNotifier*>(m_watcher.data())) notifier->setEnabled(false);
}

}  // namespace orvane
