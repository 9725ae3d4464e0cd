// How much may still be written into one file system: a limit of our own and
// never more than the file system has free. Downloads and unpacking take from
// a budget before each write, so an endless answer or a bomb of an archive
// ends with a clear error instead of a full disk.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

// Bytes the file system of the open file or folder `fd` can still take for
// this user; UINT64_MAX when the system cannot tell.
uint64_t FreeSpaceOf(int fd);

// Stands in for FreeSpaceOf (tests give a small figure instead of filling a
// disk). Null: FreeSpaceOf.
using FreeSpaceProbe = std::function<uint64_t(int fd)>;

class WriteBudget {
 public:
  enum class Refusal { None, Limit, Space };

  // `fd`: a file or folder on the file system written to; it must stay open
  // while the budget is used.
  WriteBudget(uint64_t limit, int fd, FreeSpaceProbe probe = {});

  // Takes `n` bytes before they are written; false when they would go beyond
  // the limit or the free space (the free space is asked again when the last
  // answer does not cover them, and after every kRecheckBytes).
  bool Take(uint64_t n);
  // Whether `n` more bytes would fit, without taking them (an announced size).
  bool Fits(uint64_t n);

  Refusal LastRefusal() const { return m_refusal; }
  uint64_t Limit() const { return m_limit; }
  uint64_t Used() const { return m_used; }
  // What the last refusal held to: the limit, or what was taken plus the
  // free space last seen.
  uint64_t Bound() const;

  static constexpr uint64_t kRecheckBytes = uint64_t(64) << 20;

 private:
  bool Check(uint64_t n, bool take);
  uint64_t Query();

  uint64_t m_limit;
  int m_fd;
  FreeSpaceProbe m_probe;
  uint64_t m_used = 0;
  uint64_t m_space = UINT64_MAX;  // free space left by the last answer, less what was taken since
  uint64_t m_sinceQuery = 0;
  bool m_queried = false;
  Refusal m_refusal = Refusal::None;
};

}  // namespace orvane
