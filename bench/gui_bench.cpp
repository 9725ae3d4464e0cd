// The desktop tool.
//
//   gui_first_paint_median: from starting `orvane` to its window's first
//     paint, median of 10 starts (goal: under 300 ms).
//   gui_rss_at_rest: resident memory of `orvane` connected to the virtual
//     device and idle (on Windows its working set).
//   gui_update_elapsed / cli_update_elapsed / gui_update_ratio: an ~8 MiB
//     update at 1 ms per report through the window (from 更新 to the verdict)
//     against `orvane-cli update` at the same pacing (goal: ratio <= 1.01).
//   gui_thread_cpu_share: the GUI thread's CPU time over that update's time
//     (goal: under 5 % of a core).
//
// bench_gui [--quick]: --quick paces at 100 us per report. The window runs on
// the platform the environment names (on Linux offscreen when there is no
// display). Under Wine: scripts/bench-gui-windows.sh.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"

#include "core/brands.h"
#include "core/update/update_writer.h"
#include "gui/app/orvane_dlg.h"
#include "gui/app/prompts.h"
#include "gui/ui/shade_button_st.h"
#include "sim/sample_update.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"

using namespace orvane;

namespace {

// Nanoseconds on CLOCK_MONOTONIC. The child's first-paint stamp is subtracted from this, so both
// must be read on this clock.
int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of the calling thread only: the main thread, which runs the dialog's event loop here.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers yes to every question and never asks to stop. It keeps the last message shown in
// `verdict` and hands `file` to the file chooser, so Browse picks the benchmark file without a
// dialog.
struct Yes final : IPrompts {
  bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
  bool AskToStop(QWidget*, const QString&, const QString&) override { return false; }
  void Inform(QWidget*, const QString&, const QString& text) override { verdict = text; }
  void Fail(QWidget*, const QString& text) override { verdict = text; }
  QString ChooseUpdateFile(QWidget*) override { return file; }
  void OpenFolder(const QString&) override {}
  QString verdict, file;
};

}  // namespace

int main(int argc, char** argv) {
  // Only argv[1] is looked at; any other first argument means the full 1 ms pacing.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const uint32_t latencyUs = quick ? 100 : 1000;
#ifndef _WIN32
  if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QTemporaryDir work;
  // Set before any child starts, so this process and every child started later see the temporary
  // folder.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
  QApplication app(argc, argv);
  std::printf("gui_platform: %s\n", qPrintable(QApplication::platformName()));
  const std::string dir = QFile::encodeName(work.path()).toStdString();
  const std::string image = dir + "/dev.img";
  const std::string out = dir + "/out.txt";
  const std::vector<std::string> base = {ORVANE_GUI_PATH, "--virtual-device=" + image,
                                         "--version-url=http://127.0.0.1:1/ver.txt"};

  // Start to first paint.
  {
    // Set in this process's environment so each child inherits it; it is removed after the loop so
    // the later runs do not get it.
    qputenv("ORVANE_BENCH_FIRST_PAINT", "1");
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
      const int64_t start = MonotonicNs();
      CBenchChild window;
      // Each start must exit by itself with code 0, and its `out` is rewritten each time. Any
      // failure ends the benchmark with 1.
      if (!window.Start(base, out) || window.Wait() != 0) return std::fprintf(stderr, "orvane did not start\n"), 1;
      long long painted = 0;
      if (std::sscanf(ReadFile(out).c_str(), "first_paint_monotonic_ns %lld", &painted) != 1)
        return std::fprintf(stderr, "orvane did not report its first paint\n"), 1;
      ms.push_back((painted - start) / 1e6);
    }
    qunsetenv("ORVANE_BENCH_FIRST_PAINT");
    std::sort(ms.begin(), ms.end());
    // With 10 sorted values the median is the mean of the 5th and 6th, ms[4] and ms[5].
    std::printf("gui_first_paint_median: %.1f ms\n", (ms[4] + ms[5]) / 2);
    std::printf("gui_first_paint_min: %.1f ms\n", ms.front());
    std::printf("gui_first_paint_max: %.1f ms\n", ms.back());
  }

  // Resident memory at rest: connected, idle.
  {
    CBenchChild window;
    if (!window.Start(base, out)) return std::fprintf(stderr, "orvane did not start\n"), 1;
    // Four seconds for the child to connect and go idle before its memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const long kib = window.ResidentKiB();
    // Stopped before kib is checked, so the child is ended even when no reading was possible.
    window.Stop();
    if (kib < 0) return std::fprintf(stderr, "no resident memory of orvane\n"), 1;
    std::printf("gui_rss_at_rest: %.1f MiB\n", kib / 1024.0);
  }

  // The ~8 MiB update: the window, then orvane-cli.
  const std::string file = dir + "/bench.qzv";
  {
    std::string error;
    const auto bytes = BuildUpdateFile(
        sim::SampleUpdateContents(sim::EightMiBSampleSizes(), {brands::kBuildBrand.begin(), brands::kBuildBrand.end()}),
        &error);
    if (!bytes) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    std::printf("update_file_size: %.2f MiB\n", bytes->size() / 1048576.0);
    std::printf("update_latency_us: %u us\n", latencyUs);
  }
  double windowSeconds = 0;
  {
    // Unlike the runs above, this dialog lives in this process on an in-memory virtual device, so
    // its thread CPU can be measured.
    std::shared_ptr<sim::CVirtualDevice> device(sim::MakeFactoryDevice());
    device->SetLatency(std::chrono::microseconds(latencyUs));
    Yes prompts;
    prompts.file = QString::fromStdString(file);
    DlgEnvironment env;
    env.session = std::make_shared<CDeviceSession>(std::make_unique<sim::CVirtualHidIO>(device));
    env.versionUrl = "http://127.0.0.1:1/ver.txt";
    env.timings.connect = std::chrono::milliseconds(10);
    env.prompts = &prompts;
    COrvaneDlg dlg(std::move(env));
    dlg.show();
    QElapsedTimer wait;
    wait.start();
    while (!dlg.Session().m_bConnected && wait.elapsed() < 10000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Browse takes its file from prompts.ChooseUpdateFile, so the update file is chosen without
    // any user step.
    dlg.BrowseButton()->click();
    // CPU time and the clock start just before Send, so only the update itself is measured.
    const double cpu0 = ThreadCpuSeconds();
    const int64_t t0 = MonotonicNs();
    dlg.SendButton()->click();
    QEventLoop loop;
    QTimer poll;
    // Checked every 20 ms. The loop ends only once the job has stopped and a verdict has been
    // shown; there is no time limit.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!dlg.JobRunning() && !prompts.verdict.isEmpty()) loop.quit();
    });
    poll.start(20);
    loop.exec();
    windowSeconds = (MonotonicNs() - t0) / 1e9;
    const double cpu = ThreadCpuSeconds() - cpu0;
    // Only this exact success text passes; any other text fails the run.
    if (prompts.verdict != QStringLiteral("更新成功！"))
      return std::fprintf(stderr, "window update failed: %s\n", qPrintable(prompts.verdict)), 1;
    std::printf("gui_update_elapsed: %.2f s\n", windowSeconds);
    std::printf("gui_thread_cpu: %.3f s\n", cpu);
    // For example, 0.4 s of CPU over a 40 s update prints 1.00 %.
    std::printf("gui_thread_cpu_share: %.2f %%\n", 100.0 * cpu / windowSeconds);
  }
  {
    // Deletes the image file the earlier window runs were given, so the CLI does not open it.
    std::remove(image.c_str());
    // The clock starts before Start, so the CLI's time includes starting its process.
    const int64_t t0 = MonotonicNs();
    CBenchChild cli;
    if (!cli.Start({ORVANE_CLI_PATH, "--virtual-device=" + image, "--virtual-latency=" + std::to_string(latencyUs),
                    "update", file, "--yes"},
                   out) ||
        cli.Wait() != 0)
      return std::fprintf(stderr, "orvane-cli update failed\n"), 1;
    const double cliSeconds = (MonotonicNs() - t0) / 1e9;
    std::printf("cli_update_elapsed: %.2f s\n", cliSeconds);
    // Above 1 means the window took longer: 40.2 s against 40.0 s gives 1.0050.
    std::printf("gui_update_ratio: %.4f x\n", windowSeconds / cliSeconds);
  }
  return 0;
}
