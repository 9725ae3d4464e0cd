// What the taskbar button shows of a job (Windows: ITaskbarList3): the
// progress bar's position while a job runs, nothing otherwise.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvane {

struct TaskbarProgress {
  enum class State { None, Normal, Indeterminate };
  State state = State::None;
  uint64_t done = 0;
  uint64_t total = 0;
  bool operator==(const TaskbarProgress&) const = default;
};

// The bar's range and position as the window keeps them: a range that is
// empty (a phase that counts nothing yet) shows as busy, a position outside
// the range at its nearer end.
inline TaskbarProgress TaskbarProgressOf(bool jobRunning, int min, int max, int pos) {
  if (!jobRunning) return {};
  if (max <= min) return {TaskbarProgress::State::Indeterminate, 0, 0};
  const int64_t span = int64_t(max) - int64_t(min);
  const int64_t at = std::clamp<int64_t>(int64_t(pos) - int64_t(min), 0, span);
  return {TaskbarProgress::State::Normal, uint64_t(at), uint64_t(span)};
}

}  // namespace orvane
