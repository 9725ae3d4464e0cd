#include <gtest/gtest.h>

#include <climits>

#include "core/session/taskbar_progress.h"

namespace orvane {
namespace {

TEST(TaskbarProgress, ShowsTheBarWhileAJobRuns) {
  using S = TaskbarProgress::State;
  struct Case {
    bool running;
    int min, max, pos;
    TaskbarProgress shown;
  } cases[] = {
      {false, 0, 100, 50, {}},
      {true, 0, 100, 50, {S::Normal, 50, 100}},
      {true, 10, 20, 15, {S::Normal, 5, 10}},
      {true, 0, 100, -5, {S::Normal, 0, 100}},    // before the range
      {true, 0, 100, 500, {S::Normal, 100, 100}},  // past it
      {true, 0, 0, 0, {S::Indeterminate, 0, 0}},   // nothing counted yet
      {true, 5, 1, 3, {S::Indeterminate, 0, 0}},
      // The widest range the bar can hold does not overflow.
      {true, INT_MIN, INT_MAX, INT_MAX, {S::Normal, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {true, INT_MIN, INT_MAX, 0, {S::Normal, 0x80000000u, 0xFFFFFFFFu}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TaskbarProgressOf(c.running, c.min, c.max, c.pos), c.shown) << c.min << ".." << c.max << " " << c.pos;
}

}  // namespace
}  // namespace orvane
