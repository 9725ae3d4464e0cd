// Work handed to the GUI thread by other threads: the update worker and the
// downloader's thread queue functions here, and the GUI thread runs them in
// order from its event loop.
//
// The hand-over is a mutex-guarded queue and a wake event the GUI thread
// watches (an eventfd on Linux, an event object on Windows), so every
// hand-over is visible to the thread sanitizer and posting never touches a
// Qt object from another thread.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace orvane {

class CGuiQueue : public QObject {
  Q_OBJECT
 public:
  struct Shared;

  // What another thread keeps to post with. It co-owns the queue's state,
  // so it stays safe to use after the queue itself is gone: posts are then
  // refused.
  class Poster {
   public:
    Poster() = default;
    // Queues `fn` to run on the GUI thread. False, and `fn` is dropped at
    // once on the calling thread, when the queue is closed.
    bool Post(std::function<void()> fn) const;

   private:
    friend class CGuiQueue;
    std::shared_ptr<Shared> m_shared;
  };

  explicit CGuiQueue(QObject* parent = nullptr);
  ~CGuiQueue() override;

  Poster MakePoster() const;
  // Drops what waits and refuses what comes. GUI thread.
  void Close();
  // Runs what waits now, in order. GUI thread.
  void RunPending();

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace orvane
