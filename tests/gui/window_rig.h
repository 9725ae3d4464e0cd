// The main window against the virtual device, with prompts the test answers,
// sample update files and a small HTTP server for the online check.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/brands.h"
#include "core/history/update_history.h"
#include "core/net/test_http_server.h"
#include "core/net/version_check.h"
#include "core/update/update_job.h"
#include "core/update/update_writer.h"
#include "gui/app/orvane_dlg.h"
#include "gui/app/prompts.h"
#include "runtime_dirs.h"
#include "sim/front_end_device.h"
#include "sim/sample_update.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_plug.h"

namespace orvane::test {

// A runtime directory of the test's own: version files, the private
// temporary directory and the instance lock live there.
struct PrivateRuntimeDir {
  PrivateRuntimeDir() { SetRuntimeDir(dir.path()); }
  QTemporaryDir dir;
};

// Records every prompt and answers from a script.
class TestPrompts final : public IPrompts {
 public:
  struct Shown {
    QString kind;  // "question", "stop", "inform", "fail"
    QString caption;
    QString text;
    QString reason;  // the second line under a failure's text
  };

  bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
    shown.push_back({QStringLiteral("question"), caption, text, QString()});
    if (answers.empty()) return defaultAnswer;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // The question whether to stop a write; unscripted, the box's default (No).
  bool AskToStop(QWidget*, const QString& caption, const QString& text) override {
    shown.push_back({QStringLiteral("stop"), caption, text, QString()});
    if (onStopQuestion) onStopQuestion();
    if (stopAnswers.empty()) return false;
    const bool a = stopAnswers.front();
    stopAnswers.pop_front();
    return a;
  }
  void Inform(QWidget*, const QString& caption, const QString& text) override {
    shown.push_back({QStringLiteral("inform"), caption, text, QString()});
  }
  void Fail(QWidget*, const QString& text) override { shown.push_back({QStringLiteral("fail"), QString(), text, QString()}); }
  void FailWithReason(QWidget*, const QString& text, const QString& reason) override {
    shown.push_back({QStringLiteral("fail"), QString(), text, reason});
  }
  QString ChooseUpdateFile(QWidget*) override { return fileToChoose; }
  void OpenFolder(const QString& path) override { openedFolders.push_back(path); }

  // The verdict box of the last job: a box that is not a question.
  const Shown* LastBox() const {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (it->kind != QLatin1String("question") && it->kind != QLatin1String("stop")) return &*it;
    return nullptr;
  }
  int Count(const QString& kind) const {
    int n = 0;
    for (const Shown& s : shown) n += s.kind == kind;
    return n;
  }

  std::vector<Shown> shown;
  std::deque<bool> answers;
  bool defaultAnswer = true;
  std::deque<bool> stopAnswers;
  std::function<void()> onStopQuestion;  // runs while the stop question is open
  QString fileToChoose;
  QStringList openedFolders;
};

// Files served from memory by the shared test server; /stall answers
// nothing for a while, /dribble announces 1000 bytes that begin like a date
// and sends one every 100 ms.
class TinyHttpServer {
 public:
  TinyHttpServer() {
    HttpAnswer dribble;
    dribble.body = "2" + std::string(999, '0');
    dribble.piece = 1;
    dribble.pause = std::chrono::milliseconds(100);
    m_server.Serve("/dribble", std::move(dribble));
  }
  void Put(const std::string& name, std::string data) { m_server.SetText(name, data); }
  std::string Url(const std::string& name) const { return m_server.Url("/text/" + name); }
  std::string StallUrl() const { return m_server.Url("/stall"); }
  std::string DribbleUrl() const { return m_server.Url("/dribble"); }

 private:
  TestHttpServer m_server;
};

// A sample update file of the build's brand; about `kib` KiB of data.
inline std::vector<uint8_t> SampleUpdateBytes(uint32_t kib = 48) {
  sim::SampleSizes s;
  s.section0 = 1000;
  s.block = 700;
  s.otherBlock = 300;
  s.reserved = 0x2000;
  s.section2 = 5000;
  s.section3 = 8192;
  s.section4 = kib * 1024 + 3;
  s.section5 = 600;
  std::string error;
  const auto bytes = BuildUpdateFile(
      sim::SampleUpdateContents(s, {brands::kBuildBrand.begin(), brands::kBuildBrand.end()}), &error);
  return bytes ? *bytes : std::vector<uint8_t>();
}

// Through Qt, which names files in UTF-16 on Windows: the C runtime would
// read a Chinese name in the locale's code page.
inline bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// What the core job alone leaves on a factory-fresh device for `file`: the
// image a window's update must leave too.
inline std::shared_ptr<sim::CVirtualDevice> TwinAfterJob(const QString& file) {
  struct Yes : IUpdateJobObserver {
    bool AskYesNo(const std::string&) override { return true; }
  } yes;
  std::shared_ptr<sim::CVirtualDevice> twin(sim::MakeFactoryDevice());
  CDeviceSession session(std::make_unique<sim::CVirtualHidIO>(twin));
  if (!session.Open() || !session.RunConnectSequence()) return nullptr;
  CUpdateJob job(session, yes);
  job.m_strLocalFile = QFile::encodeName(file).toStdString();
  if (job.RunUpdate().outcome != JobOutcome::Success) return nullptr;
  return twin;
}

// A path as the window shows it: with the system's own separators.
inline QString AsShown(const QString& path) { return QDir::toNativeSeparators(path); }

inline bool SameMemory(const sim::CVirtualDevice& a, const sim::CVirtualDevice& b) {
  for (uint8_t area = 0; area < 2; ++area) {
    const auto x = a.AreaBytes(area), y = b.AreaBytes(area);
    if (x.size() != y.size() || !std::equal(x.begin(), x.end(), y.begin())) return false;
  }
  return true;
}

struct RigOptions {
  bool plugged = true;
  std::chrono::milliseconds connect{150};
  std::optional<std::string> versionUrl = std::string("http://127.0.0.1:1/unreachable.txt");
  std::chrono::milliseconds closeWait{5000};
  std::chrono::microseconds latency{0};
  sim::VirtualDeviceConfig device{};
  std::unique_ptr<CHidIO> (*wrapIO)(std::unique_ptr<CHidIO>, const QString& dir) = nullptr;
  ArchiveSource archiveSource;
  // A device living in this image file, as --virtual-device opens it; empty:
  // one in memory.
  std::string image;
  // The update history as the window finds it at start.
  std::vector<HistoryRecord> history;
  std::chrono::milliseconds versionCheckTimeout{kVersionCheckTimeoutMs};
};

// One window on a fresh virtual device, plugged and unplugged through its
// plug file as another process would.
struct WindowRig {
  explicit WindowRig(RigOptions options = {}) {
    // The update history of the rig's jobs stays in the rig's folder.
    SetStateDir(dir.filePath(QStringLiteral("state")));
    for (const HistoryRecord& r : options.history)
      if (!AppendHistory(QFile::encodeName(HistoryPath()).toStdString(), r, nullptr)) qFatal("history");
    image = options.image.empty() ? dir.filePath(QStringLiteral("device.img")).toStdString() : options.image;
    if (options.image.empty()) {
      device = std::shared_ptr<sim::CVirtualDevice>(sim::MakeFactoryDevice(options.device));
    } else {
      std::string error;
      device = sim::OpenFrontEndDevice(image, 0, &error);
      if (!device) qFatal("%s", error.c_str());
    }
    if (options.latency.count()) device->SetLatency(options.latency);
    if (!options.plugged) sim::SetImagePlugged(image, false, nullptr);
    std::unique_ptr<CHidIO> io = std::make_unique<sim::CVirtualHidIO>(device);
    if (options.wrapIO) io = options.wrapIO(std::move(io), dir.path());
    DlgEnvironment env;
    env.session = std::make_shared<CDeviceSession>(std::move(io));
    env.events = sim::MakeVirtualPlugSource(device, image, std::chrono::milliseconds(20), clock);
    env.clock = &clock;
    env.versionUrl = options.versionUrl;
    env.timings.connect = options.connect;
    env.prompts = &prompts;
    env.closeWait = options.closeWait;
    env.archiveSource = options.archiveSource;
#ifdef ORVANE_TEST_7Z
    // Windows has no unpacker to count on: a stand-in for 7-Zip's 7z.exe
    // reads the tests' zip archives, through Wine's drive Z:.
    env.archivers = {{QDir::toNativeSeparators(QStringLiteral("Z:" ORVANE_TEST_7Z)).toStdString(), ArgumentForm::Extract}};
#endif
    env.versionCheckTimeout = options.versionCheckTimeout;
    env.holdWhileJobRuns = [held = held, taken = taken] {
      ++*taken;
      ++*held;
      return std::shared_ptr<void>(nullptr, [held](void*) { --*held; });
    };
    env.notifyDesktop = [this](const QString& title, const QString& body, bool failure) {
      notifications.push_back({title, body, failure});
    };
    session = env.session;
    dlg = std::make_unique<COrvaneDlg>(std::move(env));
    dlg->show();
  }
  ~WindowRig() { dlg.reset(); }

  void Plug(bool plugged) { sim::SetImagePlugged(image, plugged, nullptr); }
  QString Title() const { return dlg->windowTitle(); }
  bool WaitTitle(const QString& part, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!Title().contains(part) && t.elapsed() < ms) QTest::qWait(10);
    return Title().contains(part);
  }
  bool WaitConnected(int ms = 5000) { return WaitTitle(QStringLiteral("连接成功"), ms); }
  // Runs the event loop until the job's verdict box was shown.
  bool WaitVerdict(int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while ((dlg->JobRunning() || !prompts.LastBox()) && t.elapsed() < ms) QTest::qWait(10);
    return !dlg->JobRunning() && prompts.LastBox();
  }
  QString HistoryPath() const { return dir.filePath(QStringLiteral("state/orvane/history")); }
  QString WriteSample(const QString& name, uint32_t kib = 48) {
    const QString path = dir.filePath(name);
    WriteBytes(path, SampleUpdateBytes(kib));
    return path;
  }

  struct Notification {
    QString title, body;
    bool failure;
  };

  QTemporaryDir dir;
  std::string image;
  CSteadyClock clock;
  // Jobs holding what a job holds while it runs (the sleep inhibitor).
  std::shared_ptr<std::atomic<int>> held = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> taken = std::make_shared<std::atomic<int>>(0);
  std::vector<Notification> notifications;
  TestPrompts prompts;
  std::shared_ptr<sim::CVirtualDevice> device;
  std::shared_ptr<CDeviceSession> session;
  std::unique_ptr<COrvaneDlg> dlg;
};

}  // namespace orvane::test
