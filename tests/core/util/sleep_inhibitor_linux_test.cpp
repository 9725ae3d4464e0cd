// The logind inhibitor against a stand-in for logind on a private bus: the
// request, the descriptor held exactly while the lock is, and every way the
// lock can fail to come, none of which may hang the caller.
#include <gtest/gtest.h>

#include <utility>

#include "core/util/sleep_inhibitor.h"
#include "fake_logind.h"
#include "private_bus.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeLogind;
using test::LogindMode;
using test::PrivateBus;

constexpr auto kSettle = 5s;  // generous: only a fault makes a test wait this long

#define REQUIRE_BUS(bus) \
  if ((bus).Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed"

TEST(SleepInhibitor, HoldsLogindsDescriptorUntilReleased) {
  PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeLogind logind(bus.Address(), LogindMode::Grant);
  ASSERT_TRUE(logind.Ok());

  CSleepInhibitor lock(bus.Address());
  EXPECT_FALSE(lock.Held());
  ASSERT_TRUE(lock.Acquire("orvane-cli", "正在写入设备数据"));
  EXPECT_TRUE(lock.Held());
  ASSERT_EQ(logind.Requests().size(), 1u);
  const test::InhibitRequest r = logind.Requests()[0];
  EXPECT_EQ(r.what, "sleep:shutdown");
  EXPECT_EQ(r.who, "orvane-cli");
  EXPECT_EQ(r.why, "正在写入设备数据");
  EXPECT_EQ(r.mode, "block");
  // Our copy keeps the lock after the call's own copies are gone.
  EXPECT_TRUE(logind.WaitOpenLocks(1, kSettle));
  EXPECT_FALSE(logind.WaitOpenLocks(0, 200ms));

  // Held already: no second lock.
  EXPECT_TRUE(lock.Acquire("orvane-cli", "again"));
  EXPECT_EQ(logind.Requests().size(), 1u);

  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(logind.WaitOpenLocks(0, kSettle));
  lock.Release();  // nothing held: nothing happens
  EXPECT_FALSE(lock.Held());

  // The same object takes a new lock after a release.
  ASSERT_TRUE(lock.Acquire("orvane-cli", "second job"));
  EXPECT_TRUE(logind.WaitOpenLocks(1, kSettle));
  EXPECT_EQ(logind.Requests().size(), 2u);
}

TEST(SleepInhibitor, OwnershipMovesAndEndsWithTheLastOwner) {
  PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeLogind logind(bus.Address(), LogindMode::Grant);
  ASSERT_TRUE(logind.Ok());
  {
    CSleepInhibitor first(bus.Address());
    ASSERT_TRUE(first.Acquire("t", "destructor"));
    ASSERT_TRUE(logind.WaitOpenLocks(1, kSettle));
  }
  EXPECT_TRUE(logind.WaitOpenLocks(0, kSettle));

  CSleepInhibitor a(bus.Address());
  ASSERT_TRUE(a.Acquire("t", "a"));
  CSleepInhibitor b(std::move(a));
  EXPECT_FALSE(a.Held());
  EXPECT_TRUE(b.Held());
  a.Release();  // the moved-from object does not touch the lock
  EXPECT_TRUE(logind.WaitOpenLocks(1, kSettle));

  // Assigning over a held lock gives that lock back.
  CSleepInhibitor c(bus.Address());
  ASSERT_TRUE(c.Acquire("t", "c"));
  ASSERT_TRUE(logind.WaitOpenLocks(2, kSettle));
  c = std::move(b);
  EXPECT_TRUE(c.Held());
  EXPECT_FALSE(b.Held());
  EXPECT_TRUE(logind.WaitOpenLocks(1, kSettle));
  c.Release();
  EXPECT_TRUE(logind.WaitOpenLocks(0, kSettle));
}

// Machines without logind (CI, containers), a logind that refuses or
// misbehaves: no lock, no error, and the caller goes on within the time-out.
TEST(SleepInhibitor, GoesOnWithoutALockWhenLogindCannotGiveOne) {
  {
    SCOPED_TRACE("no bus at all");
    CSleepInhibitor lock("unix:path=/nonexistent/orvane-test-bus");
    EXPECT_FALSE(lock.Acquire("t", "no bus"));
    EXPECT_FALSE(lock.Held());
  }
  PrivateBus bus;
  REQUIRE_BUS(bus);
  {
    SCOPED_TRACE("a bus without logind");
    CSleepInhibitor lock(bus.Address());
    EXPECT_FALSE(lock.Acquire("t", "no logind"));
    EXPECT_FALSE(lock.Held());
  }
  for (LogindMode mode : {LogindMode::Refuse, LogindMode::WrongReply, LogindMode::Silent}) {
    SCOPED_TRACE(int(mode));
    FakeLogind logind(bus.Address(), mode);
    ASSERT_TRUE(logind.Ok());
    CSleepInhibitor lock(bus.Address(), 300ms);
    EXPECT_FALSE(lock.Acquire("t", "refused"));
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(logind.Requests().size(), 1u);
    lock.Release();
  }
}

}  // namespace
}  // namespace orvane
