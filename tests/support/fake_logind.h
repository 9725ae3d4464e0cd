// A stand-in for logind's inhibitor on a private bus: it owns
// org.freedesktop.login1, answers Manager.Inhibit with one end of a pipe, and
// watches the other end, so a test sees when the last copy of a granted lock
// is closed. It serves the bus on a thread of its own.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

enum class LogindMode {
  Grant,       // a descriptor, as logind does
  Refuse,      // an error reply (access denied)
  Silent,      // never answers
  WrongReply,  // answers with a string instead of a descriptor
};

struct InhibitRequest {
  std::string what, who, why, mode;
};

class FakeLogind {
 public:
  // `onEvent` (optional) hears "granted WHAT WHO WHY MODE" and "released" on
  // the fake's thread.
  FakeLogind(const std::string& busAddress, LogindMode mode,
             std::function<void(const std::string&)> onEvent = {});
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Connected and owning the name.
  bool Ok() const { return m_ok; }
  std::vector<InhibitRequest> Requests() const;
  // Granted locks whose descriptor is still open somewhere.
  int OpenLocks() const;
  // Waits until OpenLocks() == n; false when that does not happen in time.
  bool WaitOpenLocks(int n, std::chrono::milliseconds timeout) const;

 private:
  static int OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  void Event(const std::string& line);

  LogindMode m_mode;
  std::function<void(const std::string&)> m_onEvent;
  std::atomic<bool> m_stop{false};
  bool m_ok = false;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<InhibitRequest> m_requests;
  std::vector<int> m_readEnds;  // one per open lock
  std::vector<sd_bus_message*> m_unanswered;
  std::thread m_thread;
};

}  // namespace orvane::test
