// Linux event sources: sysfs enumeration on a fake tree, and the choice
// between udev and polling.
#include <gtest/gtest.h>

#include <fstream>

#include "core/device/device_events.h"
#include "fake_sysfs.h"
#include "manual_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A fake sysfs with two HID devices, only one with IDs 0416:B500, plus a disk and a dangling class
// link: enumeration lists both hidraw nodes and the disk, marks only the 0416:B500 node as the
// target, and drops the vanished entry.
TEST(EnumerateSysfs, HidrawNodesAndBlockDevices) {
  test::FakeSysfs sys;
  sys.Write("devices/hid/0003:0416:B500.0001/uevent", "DRIVER=hid-generic\nHID_ID=0003:00000416:0000B500\n");
  sys.Write("devices/hid/0003:0416:B500.0001/hidraw/hidraw3/uevent", "MAJOR=240\nMINOR=3\nDEVNAME=hidraw3\n");
  sys.Link("devices/hid/0003:0416:B500.0001/hidraw/hidraw3/device", "../..");
  sys.Link("class/hidraw/hidraw3", "../../devices/hid/0003:0416:B500.0001/hidraw/hidraw3");
  sys.Write("devices/hid/0003:046D:C52B.0002/uevent", "HID_ID=0003:0000046D:0000C52B\n");
  sys.Write("devices/hid/0003:046D:C52B.0002/hidraw/hidraw0/uevent", "DEVNAME=hidraw0\n");
  sys.Link("devices/hid/0003:046D:C52B.0002/hidraw/hidraw0/device", "../..");
  sys.Link("class/hidraw/hidraw0", "../../devices/hid/0003:046D:C52B.0002/hidraw/hidraw0");
  sys.Disk("sdb", "vorthel ", true, 1);
  sys.Link("class/block/sdb", "../../block/sdb");
  sys.Link("class/block/gone", "../../devices/gone");  // vanished while we looked

  std::vector<std::string> seen;
  // Each entry becomes position:path with a star for targets; sorting makes the check independent
  // of enumeration order.
  for (const PresentInterface& p : EnumerateSysfs(sys.Root()))
    seen.push_back(std::to_string(p.position) + ":" + p.path + (p.isTarget ? "*" : ""));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"2:/dev/sdb", "4:/dev/hidraw0", "4:/dev/hidraw3*"}));

  test::FakeSysfs empty;  // no class directories at all
  EXPECT_TRUE(EnumerateSysfs(empty.Root()).empty());
}

// Without udev's control file under the fake root, the system source falls back to polling and
// gives the reason; once that file exists it picks udev.
TEST(SystemEventSource, UdevWhereUdevdRunsElsePolling) {
  test::ManualClock clock;
  test::FakeSysfs sys;
  EventSourceOptions options;
  options.sysfsRoot = sys.Root();
  options.udevControl = sys.Path("run/udev/control").string();
  std::string why;
  auto polling = MakeSystemEventSource(options, clock, &why);
  EXPECT_EQ(polling->Kind(), "polling");
  EXPECT_EQ(why, "udev is not running");
  EXPECT_EQ(polling->Fd(), -1);
  // A polling source has no descriptor (-1) to wait on.
  EXPECT_TRUE(polling->NextPoll());

  std::string error;
  auto udev = MakeUdevEventSource(&error);
  // This half needs a real udev event socket, so it is skipped rather than failed where none can
  // be opened.
  if (!udev) GTEST_SKIP() << "no udev event socket here: " << error;
  EXPECT_GE(udev->Fd(), 0);
  EXPECT_TRUE(udev->Collect().empty());  // returns at once when nothing waits
  // Creating the control file is what makes udev count as running for the system source.
  sys.Write("run/udev/control", "");
  EXPECT_EQ(MakeSystemEventSource(options, clock, &why)->Kind(), "udev");
}

}  // namespace
}  // namespace orvane
