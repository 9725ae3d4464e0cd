// The connection monitor's decisions and timers, driven by hand-made records
// and a hand-moved clock against a recording target.
#include <gtest/gtest.h>

#include <deque>

#include "core/session/connection_monitor.h"
#include "manual_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The target's own device path. HID records for any other path must be ignored.
constexpr const char* kPath = "/dev/hidraw3";

// Records every operation in order ("open /dev/hidraw3", "close", ...).
class RecordingTarget : public IConnectionTarget {
 public:
  // These public fields script the target's answers and collect everything the monitor tells it.
  bool open = false;
  bool connectResult = true;
  bool unanswered = true;             // a failed connect sequence: no answer (else refused)
  std::deque<OpenError> openResults;  // next results of OpenPath; None when empty
  std::vector<std::string> log;
  std::vector<DeviceState> states;  // every state change told

  bool IsOpen() override { return open; }
  // Both open calls log first and then consume the next scripted result through Open.
  OpenError OpenFirst() override {
    log.push_back("open-first");
    return Open();
  }
  OpenError OpenPath(const std::string& path) override {
    log.push_back("open " + path);
    return Open();
  }
  void CloseLink() override {
    log.push_back("close");
    open = false;
  }
  void ResetRecords() override { log.push_back("reset"); }
  bool RunConnectSequence() override {
    log.push_back("connect");
    // A failed connect sequence leaves the link closed, which FailedConnectSequenceIsNotRetried
    // checks.
    if (!connectResult) open = false;
    return connectResult;
  }
  void EjectDeviceVolume() override { log.push_back("eject"); }
  // The suffix lets the tests tell permission and busy apart. NotFound adds none, and an empty
  // path leaves two spaces.
  void OnOpenFailed(const std::string& path, OpenError error) override {
    log.push_back("open-failed " + path + (error == OpenError::PermissionDenied ? " permission"
                                            : error == OpenError::Busy           ? " busy"
                                                                                 : ""));
  }
  void OnClosed(const std::string&, bool duringJob) override { log.push_back(duringJob ? "closed-in-job" : "closed"); }
  void OnArrivalWaits(const std::string& path) override { log.push_back("waits " + path); }
  void OnStateChanged(DeviceState state) override { states.push_back(state); }
  bool ConnectUnanswered() override { return unanswered; }

  // Returns and empties the log, so each check sees only the actions since the previous Take.
  std::vector<std::string> Take() { return std::exchange(log, {}); }

 private:
  // Pops the next scripted error, treats an empty queue as success, and sets open to match the
  // result.
  OpenError Open() {
    OpenError r = OpenError::None;
    if (!openResults.empty()) {
      r = openResults.front();
      openResults.pop_front();
    }
    open = r == OpenError::None;
    return r;
  }
};

// Builds an HID interface record. Passing target false marks it as another device's record.
DeviceChangeRecord Hid(uint32_t event, const std::string& path = kPath, bool target = true) {
  return MakeInterfaceRecord(event, kGuidHid, path, target);
}
// A disk volume record, never the target. It only drives the eject timer.
DeviceChangeRecord Volume(uint32_t event = DBT_DEVICEARRIVAL) {
  return MakeInterfaceRecord(event, kGuidDiskVolume, "/dev/sdb1", false);
}

using Log = std::vector<std::string>;

// The monitor reads time only from the manual clock, so tests move time explicitly and fire timers
// by hand.
struct Rig {
  test::ManualClock clock;
  RecordingTarget target;
  CConnectionMonitor monitor{target, clock};

  // Each Wait fires OnTimer exactly once. Retries spaced 200 ms apart therefore need one Wait
  // each, while a long Wait fires at most one due action.
  void Wait(std::chrono::milliseconds d) {
    clock.Advance(d);
    monitor.OnTimer();
  }
  // Arrival and connect sequence done, the log emptied.
  void Connected() {
    monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    // 2000 ms is the delay between opening the device and running its connect sequence.
    Wait(2000ms);
    ASSERT_EQ(target.Take(), (Log{"open /dev/hidraw3", "connect"}));
  }
};

TEST(ConnectionMonitor, ArrivalOpensAndConnectsTwoSecondsLater) {
  Rig r;
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  EXPECT_EQ(r.target.Take(), Log{"open /dev/hidraw3"});
  ASSERT_TRUE(r.monitor.NextDeadline());
  EXPECT_EQ(*r.monitor.NextDeadline(), r.clock.Now() + 2000ms);
  // Nothing may happen at 1999 ms, and the connect sequence runs at exactly 2000 ms.
  r.Wait(1999ms);
  EXPECT_EQ(r.target.Take(), Log{});
  r.Wait(1ms);
  EXPECT_EQ(r.target.Take(), Log{"connect"});
  EXPECT_FALSE(r.monitor.NextDeadline());  // one-shot
  r.Wait(5000ms);
  EXPECT_EQ(r.target.Take(), Log{});

  // Removal closes and clears the records.
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  // On removal the link closes first, then the records are cleared, then the closure is reported.
  EXPECT_EQ(r.target.Take(), (Log{"close", "reset", "closed"}));
}

TEST(ConnectionMonitor, RecordsThatChangeNothing) {
  struct Case {
    const char* name;
    bool open;
    DeviceChangeRecord record;
  };
  DeviceChangeRecord volumeType = Hid(DBT_DEVICEARRIVAL);
  // Only the device type changes, so the record is still otherwise an HID arrival.
  volumeType.deviceType = DBT_DEVTYP_VOLUME;  // a volume record, not an interface record
  DeviceChangeRecord unknownClass = Hid(DBT_DEVICEARRIVAL);
  // Flipping one bit of the GUID puts the class outside the monitor's table.
  unknownClass.classGuid.Data1 ^= 1;
  const Case cases[] = {
      {"record of another device type", false, volumeType},
      {"interface class not in the table", false, unknownClass},
      {"USB device class", false, MakeInterfaceRecord(DBT_DEVICEARRIVAL, kGuidUsbDevice, kPath, true)},
      {"disk class", false, MakeInterfaceRecord(DBT_DEVICEARRIVAL, kGuidDisk, kPath, true)},
      {"network class", false, MakeInterfaceRecord(DBT_DEVICEARRIVAL, kGuidNetwork, kPath, true)},
      {"another HID device arriving", false, Hid(DBT_DEVICEARRIVAL, "/dev/hidraw0", false)},
      {"another HID device leaving", true, Hid(DBT_DEVICEREMOVECOMPLETE, "/dev/hidraw0", false)},
      {"arrival while open", true, Hid(DBT_DEVICEARRIVAL)},
      {"removal while closed", false, Hid(DBT_DEVICEREMOVECOMPLETE)},
      {"query-remove event", true, Hid(0x8001)},
      {"remove-pending event", true, Hid(0x8003)},
      {"volume removal", false, Volume(DBT_DEVICEREMOVECOMPLETE)},
  };
  for (const Case& c : cases) {
    Rig r;
    // The open state is preset so that state-based ignoring, an arrival while open or a removal
    // while closed, can be tested.
    r.target.open = c.open;
    r.monitor.OnDeviceChange(c.record);
    // Ten seconds is long enough for any timer the record might have started to fire.
    r.Wait(10000ms);
    EXPECT_EQ(r.target.Take(), Log{}) << c.name;
    EXPECT_EQ(r.target.open, c.open) << c.name;
  }
}

TEST(ConnectionMonitor, RepeatedEventsActOnce) {
  Rig r;
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  // Connected sends a second arrival, and since the link is open it is ignored, leaving a single
  // open in the log.
  r.Connected();  // the second arrival finds it open
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(r.target.Take(), (Log{"close", "reset", "closed"}));
}

TEST(ConnectionMonitor, RemovalBeforeTheConnectTimerCancelsTheSequence) {
  Rig r;
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  // A removal at 1000 ms must cancel the connect deadline that was pending for 2000 ms.
  r.Wait(1000ms);
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  r.Wait(5000ms);
  EXPECT_EQ(r.target.Take(), (Log{"open /dev/hidraw3", "close", "reset", "closed"}));
}

TEST(ConnectionMonitor, VolumeArrivalsLeadToOneEjectAfterTheLast) {
  Rig r;
  r.monitor.OnDeviceChange(Volume());
  r.Wait(1000ms);
  // The second arrival at 1000 ms restarts a 3000 ms timer, so the eject comes at 4000 ms, not at
  // 3000 ms.
  r.monitor.OnDeviceChange(Volume());  // restarts the timer
  r.Wait(2999ms);
  EXPECT_EQ(r.target.Take(), Log{});
  r.Wait(1ms);
  EXPECT_EQ(r.target.Take(), Log{"eject"});
  r.Wait(10000ms);
  EXPECT_EQ(r.target.Take(), Log{});
}

TEST(ConnectionMonitor, FailedConnectSequenceIsNotRetried) {
  Rig r;
  r.target.connectResult = false;
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  r.Wait(2000ms);
  // Ten more seconds pass with no retry after the failed sequence.
  r.Wait(10000ms);
  EXPECT_EQ(r.target.Take(), (Log{"open /dev/hidraw3", "connect"}));
  EXPECT_FALSE(r.target.open);
  // Only a new arrival opens it again.
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  EXPECT_EQ(r.target.Take(), Log{"open /dev/hidraw3"});
}

TEST(ConnectionMonitor, OpenIsRetriedBrieflyAfterAnArrival) {
  {
    Rig r;  // permissions arrive a little after the node
    // Two denials and then success give opens at 0, 200 and 400 ms, with the connect sequence 2000
    // ms after the open that worked.
    r.target.openResults = {OpenError::PermissionDenied, OpenError::PermissionDenied};
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    r.Wait(200ms);
    r.Wait(200ms);
    EXPECT_EQ(r.target.Take(), (Log{"open /dev/hidraw3", "open /dev/hidraw3", "open /dev/hidraw3"}));
    EXPECT_TRUE(r.target.open);
    r.Wait(2000ms);
    EXPECT_EQ(r.target.Take(), Log{"connect"});
  }
  {
    Rig r;  // never ours: said once, after the last attempt
    // With ten denials queued, only six opens happen: one at arrival and five retries 200 ms
    // apart. Then a single open-failed is reported and the remaining Waits do nothing.
    r.target.openResults.assign(10, OpenError::PermissionDenied);
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    for (int i = 0; i < 10; ++i) r.Wait(200ms);
    Log expected(6, "open /dev/hidraw3");
    expected.push_back("open-failed /dev/hidraw3 permission");
    EXPECT_EQ(r.target.Take(), expected);
  }
  {
    Rig r;  // gone again before it could be opened
    // NotFound leaves the link closed, so the removal that follows has nothing to close and
    // nothing is retried.
    r.target.openResults = {OpenError::NotFound};
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
    r.Wait(5000ms);
    EXPECT_EQ(r.target.Take(), Log{"open /dev/hidraw3"});
  }
}

TEST(ConnectionMonitor, StartOpensThePresentDeviceAndEjectsOnce) {
  Rig r;
  // With true, Start ejects the volume right after the first opening attempt. With false, no eject
  // is logged.
  r.monitor.Start(true);
  EXPECT_EQ(r.target.Take(), (Log{"open-first", "eject"}));
  r.Wait(2000ms);
  EXPECT_EQ(r.target.Take(), Log{"connect"});

  Rig absent;
  absent.target.openResults = {OpenError::NotFound};
  absent.monitor.Start(false);
  EXPECT_EQ(absent.target.Take(), (Log{"open-first", "reset"}));
  EXPECT_FALSE(absent.monitor.NextDeadline());

  Rig denied;
  denied.target.openResults = {OpenError::PermissionDenied};
  denied.monitor.Start(false);
  // OpenFirst has no path, so the failure is reported with an empty one.
  EXPECT_EQ(denied.target.Take(), (Log{"open-first", "reset", "open-failed  permission"}));

  // Held by another program: said too, so the user knows why nothing happens.
  Rig busy;
  busy.target.openResults = {OpenError::Busy};
  busy.monitor.Start(false);
  EXPECT_EQ(busy.target.Take(), (Log{"open-first", "reset", "open-failed  busy"}));
}

// Busy, no access, unresponsive and absent are told apart; a busy device is
// tried again until it opens or leaves.
TEST(ConnectionMonitor, StatesOfADeviceThatDoesNotConnect) {
  using S = DeviceState;
  {
    Rig r;  // held by another program at start-up, free three seconds later
    // The first Busy is consumed at start and two retries one second apart take the other two. The
    // try at 3000 ms finds the queue empty and opens. Only the start-up failure is logged as
    // open-failed, but every busy try is reported as a state.
    r.target.openResults = {OpenError::Busy, OpenError::Busy, OpenError::Busy};
    r.monitor.Start(false);
    EXPECT_EQ(r.monitor.State(), S::Busy);
    r.Wait(999ms);
    EXPECT_EQ(r.target.Take(), (Log{"open-first", "reset", "open-failed  busy"}));
    r.Wait(1ms);
    r.Wait(1000ms);
    EXPECT_EQ(r.monitor.State(), S::Busy);
    r.Wait(1000ms);
    EXPECT_EQ(r.target.Take(), (Log{"open-first", "open-first", "open-first"}));
    EXPECT_EQ(r.monitor.State(), S::Connecting);
    r.Wait(2000ms);
    EXPECT_EQ(r.target.Take(), Log{"connect"});
    EXPECT_EQ(r.monitor.State(), S::Connected);
    // Each try that found it still held was told (the holder may change).
    EXPECT_EQ(r.target.states, (std::vector<S>{S::Busy, S::Busy, S::Busy, S::Connecting, S::Connected}));
  }
  {
    Rig r;  // held when it arrives, then unplugged: no more tries
    // After arrival, the six opens 200 ms apart all find the device busy and one open-failed is
    // logged. The busy retry one second later adds one more open, and the removal then stops all
    // further tries.
    r.target.openResults.assign(20, OpenError::Busy);
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    for (int i = 0; i < 5; ++i) r.Wait(200ms);
    EXPECT_EQ(r.monitor.State(), S::Busy);
    r.Wait(1000ms);
    Log expected(6, "open /dev/hidraw3");
    expected.push_back("open-failed /dev/hidraw3 busy");
    expected.push_back("open /dev/hidraw3");
    EXPECT_EQ(r.target.Take(), expected);
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(r.monitor.State(), S::Absent);
    EXPECT_FALSE(r.monitor.NextDeadline());
    r.Wait(5000ms);
    EXPECT_EQ(r.target.Take(), Log{});
  }
  struct Case {
    const char* name;
    bool connects, unanswered;
    S after;
  };
  // The connect outcome decides the state. Success gives Connected, a failure with no answer gives
  // Unresponsive, and a refused one gives Absent.
  for (const Case& c : {Case{"answers", true, false, S::Connected}, Case{"does not answer", false, true, S::Unresponsive},
                        Case{"refused", false, false, S::Absent}}) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.target.connectResult = c.connects;
    r.target.unanswered = c.unanswered;
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
    EXPECT_EQ(r.monitor.State(), S::Connecting);
    r.Wait(2000ms);
    EXPECT_EQ(r.monitor.State(), c.after);
    // Unplugged: absent, whether it was open or not.
    r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(r.monitor.State(), S::Absent);
  }
  {
    // A permission failure at start-up sets NoAccess and schedules no retry, unlike Busy.
    Rig r;  // not ours to open: said, not tried again by the clock
    r.target.openResults = {OpenError::PermissionDenied};
    r.monitor.Start(false);
    EXPECT_EQ(r.monitor.State(), S::NoAccess);
    EXPECT_FALSE(r.monitor.NextDeadline());
    Rig absent;
    absent.target.openResults = {OpenError::NotFound};
    absent.monitor.Start(false);
    EXPECT_EQ(absent.monitor.State(), S::Absent);
  }
}

TEST(ConnectionMonitor, AJobKeepsTheDeviceUntilItEnds) {
  Rig r;
  r.Connected();

  // During a job, removal closes the link but keeps the records (no reset) and reports the closure
  // as in a job.
  r.monitor.BeginJob();
  // Pulled out: the link closes under the job, the records stay for it.
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(r.target.Take(), (Log{"close", "closed-in-job"}));
  // Plugged in again: waits for the job.
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  // An arrival during the job only reports that it waits. Even five seconds later nothing is
  // opened.
  r.Wait(5000ms);
  EXPECT_EQ(r.target.Take(), Log{"waits /dev/hidraw3"});
  // Ending the job clears the records and opens the waiting path, and the connect sequence follows
  // 2000 ms later.
  r.monitor.EndJob(false);
  EXPECT_EQ(r.target.Take(), (Log{"reset", "open /dev/hidraw3"}));
  r.Wait(2000ms);
  EXPECT_EQ(r.target.Take(), Log{"connect"});
}

TEST(ConnectionMonitor, AfterAJobTheDeviceIsReadAgainOnlyWhenAsked) {
  Rig r;
  r.Connected();

  // EndJob(false) with the device still connected schedules nothing, while EndJob(true) schedules
  // a connect sequence 2000 ms later.
  r.monitor.BeginJob();
  r.monitor.EndJob(false);
  r.Wait(5000ms);
  EXPECT_EQ(r.target.Take(), Log{});

  r.monitor.BeginJob();
  r.monitor.EndJob(true);
  r.Wait(2000ms);
  EXPECT_EQ(r.target.Take(), Log{"connect"});

  // A connect sequence that comes due during a job waits for its end.
  r.monitor.RefreshConnectionStatus();
  r.monitor.BeginJob();
  r.Wait(2000ms);
  EXPECT_EQ(r.target.Take(), Log{});
  r.monitor.EndJob(false);
  r.Wait(2000ms);
  EXPECT_EQ(r.target.Take(), Log{"connect"});
}

TEST(ConnectionMonitor, DeviceThatLeavesAndReturnsDuringAJobIsForgottenWhenItLeavesAgain) {
  Rig r;
  // The arrival opens the link, the removal closes it within the job, and the re-arrival waits.
  // The second removal forgets the waiting path, so EndJob only clears the records and opens
  // nothing.
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  r.monitor.BeginJob();
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEARRIVAL));
  r.monitor.OnDeviceChange(Hid(DBT_DEVICEREMOVECOMPLETE));
  r.monitor.EndJob(false);
  r.Wait(5000ms);
  EXPECT_EQ(r.target.Take(), (Log{"open /dev/hidraw3", "close", "closed-in-job", "waits /dev/hidraw3", "reset"}));
}

}  // namespace
}  // namespace orvane
