#include "core/util/write_budget.h"

#include <sys/statvfs.h>

namespace orvane {

uint64_t FreeSpaceOf(int fd) {
  struct statvfs st {};
  if (::fstatvfs(fd, &st) != 0) return UINT64_MAX;
  const unsigned __int128 bytes = (unsigned __int128)st.f_bavail * st.f_frsize;
  return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes);
}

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

std::string WriteBudget::Describe() const {
  switch (m_refusal) {
    case Refusal::None: return std::string();
    case Refusal::Limit: return "more than the " + std::to_string(m_limit) + " bytes allowed";
    case Refusal::Space:
      return "more than the " + std::to_string(m_space) + " bytes free on the file system";
  }
  return std::string();
}

}  // namespace orvane
