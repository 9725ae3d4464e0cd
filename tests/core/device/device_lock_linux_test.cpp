// The device lock: one holder at a time, the second told who it is at once,
// a killed holder never blocks, no link followed; and how the holder is read
// from /proc.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/device/device_lock.h"
#include "test_files.h"

namespace orvane {
namespace {

struct LockDir {
  std::string dir = testing::TempDir() + "orvane-lock-" + std::to_string(::getpid());
  std::string node = dir + "/node";
  LockDir() {
    std::filesystem::create_directories(dir);
    test::WriteWholeFile(node, "x");
  }
  ~LockDir() { std::filesystem::remove_all(dir); }
};

TEST(DeviceLock, SecondHolderIsToldWhoHasIt) {
  LockDir d;
  CDeviceLock first, second;
  ASSERT_EQ(first.Acquire(d.node), LockResult::Locked);
  // Two descriptors of one process conflict as two processes would.
  ASSERT_EQ(second.Acquire(d.node), LockResult::Busy);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Holder().pid, ::getpid());
  EXPECT_EQ(second.Holder().program, ProcessProgramName(::getpid()));
  EXPECT_FALSE(second.Holder().program.empty());
  first.Release();
  EXPECT_EQ(second.Acquire(d.node), LockResult::Locked);
  EXPECT_EQ(first.Acquire(d.node), LockResult::Busy);
}

TEST(DeviceLock, KilledHolderLetsGoAtOnce) {
  LockDir d;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CDeviceLock held;
    const char ok = held.Acquire(d.node) == LockResult::Locked ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1 || ok != '1') ::_exit(1);
    for (;;) ::pause();
  }
  // However the checks end, the child does not outlive the test.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, '1');

  CDeviceLock lock;
  EXPECT_EQ(lock.Acquire(d.node), LockResult::Busy);
  EXPECT_EQ(lock.Holder().pid, child);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reaper.pid = 0;
  EXPECT_EQ(lock.Acquire(d.node), LockResult::Locked);
}

TEST(DeviceLock, RefusesLinksAndMissingFiles) {
  LockDir d;
  const std::string link = d.dir + "/link";
  ASSERT_EQ(::symlink(d.node.c_str(), link.c_str()), 0);
  CDeviceLock lock;
  EXPECT_EQ(lock.Acquire(link), LockResult::Failed);
  EXPECT_EQ(lock.Error(), ELOOP);
  EXPECT_EQ(lock.Acquire(d.dir + "/missing"), LockResult::Failed);
  EXPECT_EQ(lock.Error(), ENOENT);
  // The file the link names is not locked by the attempt.
  CDeviceLock other;
  EXPECT_EQ(other.Acquire(d.node), LockResult::Locked);
}

TEST(DeviceLock, HolderFromProcLocks) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 111 fe:00:500 0 EOF\n"        // a record lock: not ours to name
      "2: FLOCK  ADVISORY  WRITE 222 fe:00:501 0 EOF\n"        // another file
      "3: FLOCK  ADVISORY  WRITE 333 00:1a:500 0 EOF\n"        // same inode, other device
      "3: -> FLOCK  ADVISORY  WRITE 444 fe:00:500 0 EOF\n"     // a waiter holds nothing
      "4: FLOCK  ADVISORY  WRITE 555 fe:00:500 0 EOF\n"        // the holder
      "5: OFDLCK ADVISORY  READ  -1 fe:00:500 0 EOF\n"
      "garbage line\n";
  EXPECT_EQ(FindFlockHolder(locks, 0xfe, 0, 500), 555);
  // Listed under another device only (a file on an overlay): a lone entry counts.
  EXPECT_EQ(FindFlockHolder("7: FLOCK  ADVISORY  WRITE 777 00:2c:900 0 EOF\n", 0, 0x5a, 900), 777);
  EXPECT_EQ(FindFlockHolder("7: FLOCK  ADVISORY  WRITE 777 00:2c:900 0 EOF\n"
                            "8: FLOCK  ADVISORY  WRITE 888 00:2d:900 0 EOF\n",
                            0, 0x5a, 900),
            0);  // two candidates: not known
  EXPECT_EQ(FindFlockHolder(locks, 0xfe, 0, 999), 0);
  EXPECT_EQ(FindFlockHolder("", 0xfe, 0, 500), 0);
  EXPECT_EQ(FindFlockHolder("4: FLOCK  ADVISORY  WRITE 12x fe:00:500 0 EOF\n", 0xfe, 0, 500), 0);
}

TEST(DeviceLock, HolderNameAndText) {
  LockDir d;
  const std::string proc = d.dir + "/proc";
  auto process = [&](int pid, const std::string& cmdline, const std::string& comm) {
    const std::string dir = proc + "/" + std::to_string(pid);
    std::filesystem::create_directories(dir);
    test::WriteWholeFile(dir + "/cmdline", cmdline);
    test::WriteWholeFile(dir + "/comm", comm);
  };
  process(10, std::string("/usr/bin/orvane-cli\0watch\0", 26), "orvane-cli\n");
  process(11, "", "kworker/0:1\n");                       // no command line: its comm
  process(12, std::string("\x1b]0;owned\x07\0", 11), "x\n");  // control characters never pass
  process(13, std::string(100, 'a'), "");
  EXPECT_EQ(ProcessProgramName(10, proc), "orvane-cli");
  EXPECT_EQ(ProcessProgramName(11, proc), "kworker/0:1");
  EXPECT_EQ(ProcessProgramName(12, proc), "?]0;owned?");
  EXPECT_EQ(ProcessProgramName(13, proc), std::string(64, 'a'));
  EXPECT_EQ(ProcessProgramName(14, proc), "");

  EXPECT_EQ(DeviceBusyText({4242, "orvane-cli"}),
            "the device is in use by orvane-cli (process 4242); one program at a time may use it");
  EXPECT_EQ(DeviceBusyText({4242, ""}), "the device is in use by process 4242; one program at a time may use it");
  EXPECT_EQ(DeviceBusyText({}), "the device is in use by another program; one program at a time may use it");
}

}  // namespace
}  // namespace orvane
