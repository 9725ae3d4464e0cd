// The classic C runtime's rand(): a linear congruential generator that starts
// at state 1 and is never seeded by us, so a generated picture is the same on
// every platform and in every run (the platform's own rand() differs between
// C libraries).
#pragma once

#include <cstdint>

namespace orvane {

class CRuntimeRand {
 public:
  static constexpr int kMax = 0x7FFF;

  // Next number in 0..32767.
  int Next() {
    m_state = m_state * 214013u + 2531011u;
    return int((m_state >> 16) & 0x7FFF);
  }
  void Seed(uint32_t state) { m_state = state; }

  // The generator every shaded face draws from, in the order the faces are
  // made (GUI thread only).
  static CRuntimeRand& Shared();

 private:
  uint32_t m_state = 1;
};

}  // namespace orvane
