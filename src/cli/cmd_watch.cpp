// watch: waits for devices, reports each arrival and removal with the
// connect result and, with --update, updates every device that arrives, one
// after the other (the service-desk use). plug/unplug drive the virtual
// device from another process.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "cli/cli.h"
#include "cli/job_runner.h"
#include "cli/stop_signal.h"
#include "core/util/terminal_text.h"
#include "core/device/eject.h"
#include "core/session/connection_monitor.h"
#include "core/update/file_helpers.h"
#include "sim/virtual_plug.h"

namespace orvane::cli {

namespace {

// The virtual device's plug state is a file; looking at it this often keeps
// a harness waiting briefly.
constexpr std::chrono::milliseconds kVirtualPollPeriod(100);

// `TerminalSafe` with true keeps device and path text inert. `endl` flushes each event line at
// once, so a pipe sees arrivals as they happen.
void Line(const std::string& text) { std::cout << TerminalSafe(text, true) << std::endl; }

// Turns the connection monitor's callbacks into printed lines. It also turns "opened, then
// connected" into one wanted job, which the watch loop collects with `TakeJob`.
class WatchTarget final : public CSessionConnectionTarget {
 public:
  WatchTarget(CDeviceSession& session, std::function<void()> eject, bool updateEach)
      : CSessionConnectionTarget(session, std::move(eject)), m_updateEach(updateEach) {}

  // An empty path means the device was already there when watching began. Each open re-arms the
  // pending update, so every arrival gets its own update.
  void OnOpened(const std::string& path) override {
    Line(path.empty() ? "device present" : "device arrived: " + path);
    Line(m_session.ConnectionTitle());
    m_updatePending = m_updateEach;
  }
  void OnOpenFailed(const std::string& path, OpenError error) override {
    const std::string why = OpenFailureText(error, m_session.Link().LastOpenHolder());
    // When the reason text already begins with a space, no separator space is added.
    Line((path.empty() ? std::string("device present") : "device arrived: " + path) +
         ", but it cannot be opened:" + (why.front() == ' ' ? "" : " ") + why);
  }
  void OnClosed(const std::string& path, bool duringJob) override {
    if (duringJob) {
      Line("device removed during the update: " + path);
      // While a job runs, the connection title is left for the loop to print after `EndJob`.
      return;  // the records go when the job has ended
    }
    Line("device removed: " + path);
    Line(m_session.ConnectionTitle());
  }
  void OnArrivalWaits(const std::string& path) override {
    Line("device arrived: " + path + " (waits for the running update to end)");
  }
  // A failed connect leaves `m_updatePending` set, so the update is still wanted at the next
  // successful connect of the same open.
  void OnConnectResult(bool connected) override {
    if (connected)
      Line("connected: brand \"" + BrandText(m_session) + "\", device_version " +
           std::to_string(m_session.m_nDeviceVersion));
    Line(m_session.ConnectionTitle());
    if (connected && m_updatePending) {
      m_updatePending = false;
      m_jobWanted = true;
    }
  }

  // Whether a connected device waits for its update.
  bool TakeJob() { return std::exchange(m_jobWanted, false); }

 private:
  // Fixed for the whole watch: true with `--update FILE` or `--online`.
  bool m_updateEach;
  bool m_updatePending = false;  // opened since its last update
  // Set by `OnConnectResult` and cleared by `TakeJob`, so one connect yields at most one job.
  bool m_jobWanted = false;
};

// The callback runs for each disk `EjectDeviceVolume` picks and reports that disk's outcome: the
// method on success, the error otherwise.
void EjectAndReport(const std::string& sysfsRoot) {
  EjectDeviceVolume(sysfsRoot, [](const EjectCandidate& disk) {
    std::string how, error;
    if (EjectDiskSystem(disk, &how, &error))
      Line("ejected: " + disk.disk.devNode + " (" + how + ")");
    else
      Line("eject of " + disk.disk.devNode + " failed: " + error);
  });
}

}  // namespace

// Options come in two forms: `--update FILE` or `--update=FILE`, and `--version-url URL` or
// `--version-url=URL`. `--connect-delay=` sets how long the monitor waits before connecting. An
// unknown argument stops the command with a usage error.
int CmdWatch(CliContext& ctx, const Args& args) {
  bool yes = false, online = false;
  std::string file;
  NetOptions net;
  MonitorTimings timings;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes" || a == "-y") {
      yes = true;
    } else if (a == "--update") {
      if (i + 1 >= args.size()) return UsageError("--update needs a FILE");
      file = args[++i];
    } else if (a.rfind("--update=", 0) == 0) {
      file = a.substr(std::strlen("--update="));
      if (file.empty()) return UsageError("--update= needs a FILE");
    } else if (a == "--online") {
      online = true;
    } else if (a == "--version-url") {
      if (i + 1 >= args.size()) return UsageError("--version-url needs a URL");
      net.versionUrl = args[++i];
    } else if (a.rfind("--version-url=", 0) == 0) {
      net.versionUrl = a.substr(std::strlen("--version-url="));
    } else if (a.rfind("--connect-delay=", 0) == 0) {
      uint32_t ms = 0;
      // `ParseNumber` also takes hex, so `--connect-delay=0x1F4` gives 500 ms. 60001 or more is
      // refused.
      if (!ParseNumber(a.substr(std::strlen("--connect-delay=")), ms) || ms > 60000)
        return UsageError("--connect-delay= needs milliseconds (at most 60000)");
      timings.connect = std::chrono::milliseconds(ms);
    } else {
      return UsageError("watch: unknown argument " + a);
    }
  }
  if (online && !file.empty()) return UsageError("watch takes --update FILE or --online, not both");
  if (net.versionUrl && !online) return UsageError("--version-url goes with --online");
  // The file is opened once here so that a missing or non-regular file fails before any waiting.
  // The job opens it again for each device.
  if (!file.empty()) {
    std::string why;
    const int fd = OpenRegularFile(file, &why);
    if (fd < 0) return Failure(why);
    ::close(fd);
  }

  // Only created, not opened: the monitor opens it when a device arrives.
  CDeviceSession* session = ctx.CreateSession();
  if (!session) return kExitFailure;

  CSteadyClock clock;
  std::unique_ptr<IDeviceEventSource> source;
  std::function<void()> eject;
  const bool virtualDevice = ctx.Options().virtualDevice;
  if (virtualDevice) {
    const std::string image = ctx.VirtualImagePath();
    source = sim::MakeVirtualPlugSource(ctx.SharedVirtualDevice(), image, kVirtualPollPeriod, clock);
    Line("watching the virtual device " + image + " (orvane-cli --virtual-device=" + image +
         " plug|unplug); Ctrl-C ends");
  } else {
    const EventSourceOptions options;
    std::string why;
    source = MakeSystemEventSource(options, clock, &why);
    // The `why` text names the reason there is no udev source, and the message shows it next to
    // the polled sysfs root.
    if (source->Kind() == "udev")
      Line("watching for devices (udev); Ctrl-C ends");
    else
      Line("watching for devices (polling " + options.sysfsRoot + " once a second: " + why + "); Ctrl-C ends");
    // Only real devices get an eject action; for the virtual device `eject` stays empty.
    eject = [root = options.sysfsRoot] { EjectAndReport(root); };
  }

  WatchTarget target(*session, eject, !file.empty() || online);
  // Events flow from the source through the loop into the monitor, which calls the target.
  // `StopOnInterrupt` lets Ctrl-C end the loop.
  CConnectionMonitor monitor(target, clock, timings);
  CDeviceEventLoop loop(*source, monitor, clock);
  StopOnInterrupt signals(loop);
  // The virtual device has no disk to eject.
  monitor.Start(!virtualDevice);
  // Each pass serves events for up to a second; the watch ends when `RunOnce` returns false.
  while (loop.RunOnce(std::chrono::seconds(1))) {
    if (!target.TakeJob()) continue;
    // With the job marked as running, the monitor holds back new arrivals (`OnArrivalWaits`) and
    // reports removals as happening during the job.
    monitor.BeginJob();
    TerminalJobOptions options;
    options.assumeYes = yes;
    // Arrivals and removals are still served while the job runs.
    options.waitTick = [&loop](std::chrono::milliseconds wait) { return loop.RunOnce(wait); };
    // Online: the version file of this device's brand, then its archive.
    CheckResult check;
    ProgressLine downloadLine(true);
    // A failed check closes the job without an update, and the loop waits for the next event.
    if (online && RunCheck(ctx, net, check) != kExitOk) {
      monitor.EndJob(false);
      continue;
    }
    const JobResult result = RunTerminalJob(
        *session,
        [&](CUpdateJob& job, IUpdateJobObserver& observer) {
          if (!online) {
            job.m_strLocalFile = file;
            return true;
          }
          return ConfigureOnlineJob(job, observer, check, session->ComparableVersion(), downloadLine);
        },
        options);
    monitor.EndJob(result.outcome == JobOutcome::Success);
    // A device that left during the job has its title printed only now.
    if (!session->IsOpen()) Line(session->ConnectionTitle());
  }
  Line("stopped");
  return kExitOk;
}

namespace {

// Writes the plug state into the virtual image file. A watch in another process sees the change at
// its next poll of the image, which happens every 100 ms.
int SetPlugged(CliContext& ctx, const Args& args, bool plugged) {
  const std::string name = plugged ? "plug" : "unplug";
  if (!args.empty()) return UsageError(name + " takes no arguments");
  if (!ctx.Options().virtualDevice) return UsageError(name + " needs --virtual-device");
  std::string error;
  if (!sim::SetImagePlugged(ctx.VirtualImagePath(), plugged, &error)) return Failure(error);
  return kExitOk;
}

}  // namespace

int CmdPlug(CliContext& ctx, const Args& args) { return SetPlugged(ctx, args, true); }

int CmdUnplug(CliContext& ctx, const Args& args) { return SetPlugged(ctx, args, false); }

}  // namespace orvane::cli
