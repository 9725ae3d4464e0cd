#include "gui/app/wake_event.h"

#include <windows.h>

#include <QWinEventNotifier>

namespace orvane {

// Auto-reset: the notifier's wait takes the wake, so nothing is left to read.
CWakeEvent::CWakeEvent() : m_handle(reinterpret_cast<intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

CWakeEvent::~CWakeEvent() {
  delete m_watcher.data();  // stops its wait before the handle goes
  if (Valid()) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool CWakeEvent::Valid() const { return m_handle != 0; }

void CWakeEvent::Wake() const { ::SetEvent(reinterpret_cast<HANDLE>(m_handle)); }

void CWakeEvent::Watch(QObject* parent, std::function<void()> fn) {
  if (!Valid() || m_watcher) return;
  auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(m_handle), parent);
  QObject::connect(notifier, &QWinEventNotifier::activated, notifier, [fn = std::move(fn)] { fn(); });
  m_watcher = notifier;
}

void CWakeEvent::StopWatching() {
  if (auto* notifier = qobject_cast<QWinEventNotifier*>(m_watcher.data())) notifier->setEnabled(false);
}

}  // namespace orvane
