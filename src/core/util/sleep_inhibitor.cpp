/*
 * Construction and moves of the inhibitor shared by both platforms; m_fd holds the lock's token,
 * -1 for none, and the per-platform Release gives it up.
 */
#include "core/util/sleep_inhibitor.h"

#include <utility>

namespace orvane {

CSleepInhibitor::CSleepInhibitor(std::string busAddress, std::chrono::milliseconds timeout)
    : m_busAddress(std::move(busAddress)), m_timeout(timeout) {}

CSleepInhibitor::~CSleepInhibitor() { Release(); }

CSleepInhibitor::CSleepInhibitor(CSleepInhibitor&& other) noexcept
    : m_busAddress(std::move(other.m_busAddress)),
      m_timeout(other.m_timeout),
      m_fd(std::exchange(other.m_fd, -1)) {}

CSleepInhibitor& CSleepInhibitor::operator=(CSleepInhibitor&& other) noexcept {
  if (this != &other) {
    // The lock held here is given up before the other's is taken over, so it is not leaked.
    Release();
    m_busAddress = std::move(other.m_busAddress);
    m_timeout = other.m_timeout;
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

}  // namespace orvane
