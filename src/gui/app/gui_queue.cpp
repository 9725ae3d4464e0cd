#include "gui/app/gui_queue.h"

#include <deque>
#include <mutex>

#include "gui/app/wake_event.h"

namespace orvane {

struct CGuiQueue::Shared {
  CWakeEvent wake;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool closed = false;
};

bool CGuiQueue::Poster::Post(std::function<void()> fn) const {
  if (!m_shared) return false;
  std::unique_lock lock(m_shared->mutex);
  if (m_shared->closed) {
    lock.unlock();
    fn = nullptr;  // whatever it holds goes here, not under the lock
    return false;
  }
  const bool wasEmpty = m_shared->queue.empty();
  m_shared->queue.push_back(std::move(fn));
  // The GUI thread runs until the queue is empty, so one wake per batch.
  if (wasEmpty) m_shared->wake.Wake();
  return true;
}

CGuiQueue::CGuiQueue(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->wake.Watch(this, [this] { RunPending(); });
}

CGuiQueue::~CGuiQueue() { Close(); }

CGuiQueue::Poster CGuiQueue::MakePoster() const {
  Poster p;
  p.m_shared = m_shared;
  return p;
}

void CGuiQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->closed = true;
    dropped.swap(m_shared->queue);
  }
  m_shared->wake.StopWatching();
}

void CGuiQueue::RunPending() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(m_shared->mutex);
      if (m_shared->closed || m_shared->queue.empty()) return;
      fn = std::move(m_shared->queue.front());
      m_shared->queue.pop_front();
    }
    // A function may open a modal box whose event loop runs later ones: each
    // is taken off the queue before it runs, so the order holds.
    fn();
  }
}

}  // namespace orvane
