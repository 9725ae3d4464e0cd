// Keeps the machine from suspending or shutting down while a job writes to the
// device: a logind inhibitor lock ("sleep:shutdown", mode "block") taken over
// the system bus. logind hands back a descriptor and honours the lock while
// any copy of it is open, so the lock is exactly the lifetime of that
// descriptor; a process that dies releases it with its descriptors.
//
// On Windows the lock is SetThreadExecutionState's, which belongs to the
// thread that took it: acquire and release on the same, long-lived thread.
#pragma once

#include <chrono>
#include <string>

namespace orvane {

// What a job tells logind (and so anyone who lists the locks) it is doing.
inline constexpr const char* kSleepInhibitReason = "正在写入设备数据";

class CSleepInhibitor {
 public:
  // How long Acquire waits for logind's answer: a job must not stand still
  // behind a busy or hung logind.
  static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

  // The system bus (sd-bus honours DBUS_SYSTEM_BUS_ADDRESS).
  CSleepInhibitor() = default;
  // Another bus, for tests: a private dbus-daemon with a stand-in for logind.
  explicit CSleepInhibitor(std::string busAddress, std::chrono::milliseconds timeout = kDefaultTimeout);
  ~CSleepInhibitor();

  CSleepInhibitor(CSleepInhibitor&& other) noexcept;
  CSleepInhibitor& operator=(CSleepInhibitor&& other) noexcept;
  CSleepInhibitor(const CSleepInhibitor&) = delete;
  CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

  // Takes the lock; true while it is held (also when it was held already).
  // False, and nothing said, when there is no bus, no logind, or logind
  // refuses: the job goes on without the lock.
  bool Acquire(const std::string& who, const std::string& why);
  // Gives the lock back. Safe to call when nothing is held.
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  std::string m_busAddress;  // empty: the system bus
  std::chrono::milliseconds m_timeout = kDefaultTimeout;
  int m_fd = -1;
};

}  // namespace orvane
