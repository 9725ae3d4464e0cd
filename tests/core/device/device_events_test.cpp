// Event sources: the polling source's differences and the HID ids.
#include <gtest/gtest.h>

#include "core/device/device_events.h"
#include "manual_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Renders each record as its sign, class position, a colon, the path and a star for the target,
// each followed by a space. For example, removing the target HID node gives "-4:/dev/hidraw0* ".
std::string Describe(const std::vector<DeviceChangeRecord>& events) {
  std::string s;
  for (const auto& e : events) {
    // Any event type other than arrival or complete removal shows as "?".
    s += e.eventType == DBT_DEVICEARRIVAL ? "+" : e.eventType == DBT_DEVICEREMOVECOMPLETE ? "-" : "?";
    s += std::to_string(ClassifyInterfaceGuid(e.classGuid)) + ":" + e.path + (e.isTarget ? "*" : "") + " ";
  }
  return s;
}

TEST(PollingEventSource, ReportsDifferencesOncePerPeriod) {
  test::ManualClock clock;
  std::vector<PresentInterface> present = {{kGuidHid, "/dev/hidraw0", "a", true}, {kGuidDiskVolume, "/dev/sda", "b", false}};
  // The lambda captures present by reference, so edits to the vector between polls are seen on the
  // next look, once each 1000ms of the manual clock.
  CPollingEventSource source([&] { return present; }, 1000ms, clock);

  // What is there at the start is the baseline, not an arrival.
  clock.Advance(1000ms);
  EXPECT_EQ(Describe(source.Collect()), "");

  present.push_back({kGuidDiskVolume, "/dev/sdb1", "c", false});
  present.erase(present.begin());
  // This is 999ms after the baseline look, one short of the period.
  clock.Advance(999ms);
  EXPECT_EQ(Describe(source.Collect()), "");  // not due yet
  ASSERT_TRUE(source.NextPoll());
  // The next poll is due exactly when the period since the last look runs out.
  EXPECT_EQ(*source.NextPoll(), clock.Now() + 1ms);
  clock.Advance(1ms);
  EXPECT_EQ(Describe(source.Collect()), "-4:/dev/hidraw0* +2:/dev/sdb1 ");
  clock.Advance(1000ms);
  EXPECT_EQ(Describe(source.Collect()), "");  // reported once

  // Unplugged and plugged again between two looks, under the same node.
  present.push_back({kGuidHid, "/dev/hidraw0", "a2", true});
  clock.Advance(1000ms);
  EXPECT_EQ(Describe(source.Collect()), "+4:/dev/hidraw0* ");
  // The path is unchanged but the identity is new, so the source reports a removal and then an
  // arrival. A replug between two looks is not lost.
  present.back().identity = "a3";
  clock.Advance(1000ms);
  EXPECT_EQ(Describe(source.Collect()), "-4:/dev/hidraw0* +4:/dev/hidraw0* ");
}

TEST(HidIdIsTarget, MatchesVendorAndProductOnly) {
  EXPECT_TRUE(HidIdIsTarget("0003:00000416:0000B500"));
  EXPECT_TRUE(HidIdIsTarget("0003:00000416:0000b500"));
  // Fewer padding digits still match, because only the vendor and product values count.
  EXPECT_TRUE(HidIdIsTarget("0005:416:B500"));
  EXPECT_FALSE(HidIdIsTarget("0003:00000416:0000B501"));
  EXPECT_FALSE(HidIdIsTarget("0003:00000417:0000B500"));
  EXPECT_FALSE(HidIdIsTarget("0003:00000416"));
  EXPECT_FALSE(HidIdIsTarget("0003:00000416:0000B500x"));
  // Matching low digits are not enough: a wider vendor value is rejected, not cut down to them.
  EXPECT_FALSE(HidIdIsTarget("0003:1000000416:0000B500"));
  EXPECT_FALSE(HidIdIsTarget(""));
}

}  // namespace
}  // namespace orvane
