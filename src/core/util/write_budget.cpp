/*
 * Refuses writes past a fixed limit or past the free space last probed; Take and Fits share Check,
 * and Bound reports what the last refusal held to.
 */
#include "core/util/write_budget.h"

#include <utility>

namespace orvane {

WriteBudget::WriteBudget(uint64_t limit, int fd, FreeSpaceProbe probe)
    : m_limit(limit), m_fd(fd), m_probe(std::move(probe)) {}

uint64_t WriteBudget::Query() {
  m_queried = true;
  m_sinceQuery = 0;
  m_space = m_probe ? m_probe(m_fd) : FreeSpaceOf(m_fd);
  return m_space;
}

bool WriteBudget::Check(uint64_t n, bool take) {
  if (n > m_limit - m_used) {
    m_refusal = Refusal::Limit;
    return false;
  }
  // Probes again on first use, when the cached space falls short, or once 64 MiB have been taken
  // since the last probe.
  if (!m_queried || n > m_space || m_sinceQuery + n > kRecheckBytes) Query();
  if (n > m_space) {
    m_refusal = Refusal::Space;
    return false;
  }
  if (take) {
    m_used += n;
    m_space -= n;
    m_sinceQuery += n;
  }
  return true;
}

bool WriteBudget::Take(uint64_t n) { return Check(n, true); }

bool WriteBudget::Fits(uint64_t n) { return Check(n, false); }

uint64_t WriteBudget::Bound() const {
  if (m_refusal != Refusal::Space) return m_limit;
  return m_space > UINT64_MAX - m_used ? UINT64_MAX : m_used + m_space;
}

}  // namespace orvane
