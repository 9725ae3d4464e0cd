// Update jobs through the main window: the worker thread, its notices on the
// GUI thread, the progress text, the verdicts, the online check, and closing
// the window while a job runs. Runs under ThreadSanitizer too.
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <condition_variable>
#include <fstream>
#include <sstream>

#include "core/device/trace_io.h"
#include "core/history/update_history.h"
#include "gui/app/orvane_app.h"
#include "gui/app/history_dlg.h"
#include <QClipboard>
#include <QLabel>
#include <QTableWidget>
#include <QPushButton>
#include "core/net/version_check.h"
#include "core/session/info_page.h"
#include "core/update/job_reason.h"
#include "core/util/gbk.h"
#include "gui/app/window_parts.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"
#include "sim/sample_archive.h"
#include "gui_test_main.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

std::string ZipOf(const QString& file, const QString& dir) {
  const std::string zip = QDir(dir).filePath(QStringLiteral("pack.zip")).toStdString();
  std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  std::string error;
  if (!sim::WriteArchive(zip, {sim::FileItem("data/update.qzv", data.str())}, &error)) return {};
  std::ifstream z(zip, std::ios::binary);
  std::stringstream bytes;
  bytes << z.rdbuf();
  return bytes.str();
}

// The trace of a session: every report the host moved.
std::unique_ptr<CHidIO> Traced(std::unique_ptr<CHidIO> io, const QString& dir) {
  std::string error;
  return CTraceHidIO::Create(std::move(io), QDir(dir).filePath(QStringLiteral("trace.txt")).toStdString(), &error);
}

struct TraceLine {
  std::string kind;
  std::vector<uint8_t> bytes;
};

std::vector<TraceLine> ReadTrace(const QString& dir) {
  std::vector<TraceLine> out;
  std::ifstream in(QDir(dir).filePath(QStringLiteral("trace.txt")).toStdString());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, kind, count, hex;
    words >> time >> kind >> count >> hex;
    TraceLine t{kind, {}};
    if (kind != "OUT" && kind != "IN") hex.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) t.bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    out.push_back(t);
  }
  return out;
}

// The model and brand the factory virtual device connects with.
std::pair<std::string, std::string> FactoryModelAndBrand() {
  std::shared_ptr<sim::CVirtualDevice> device(sim::MakeFactoryDevice());
  CDeviceSession session(std::make_unique<sim::CVirtualHidIO>(device));
  if (!session.Open() || !session.RunConnectSequence()) return {};
  return {KeyText(DeviceKey(session)), GbkToUtf8(session.BrandText())};
}

HistoryRecord RecordOf(const std::string& model, const std::string& brand, const char* outcome) {
  HistoryRecord r;
  r.id = model + outcome;
  r.time = "2026-12-12T14:00:00Z";
  r.model = model;
  r.brand = brand;
  r.fileName = "earlier.qzv";
  r.outcome = outcome;
  return r;
}

// Holds an archive source until the test lets it go.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void Open() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

}  // namespace

class WindowJobTest : public QObject {
  Q_OBJECT
 private slots:
  // The progress text as the timer refreshes it: 1536 of 12288 bytes at the
  // 31st refresh; write progress outside the counted phases moves nothing.
  void progress_text() {
    WindowRig rig;
    JobProgress& p = rig.session->m_progress;
    p.m_nBytesTotal = 12288;
    p.m_nBytesDone = 0;
    p.m_nProgressTicks = 0;
    rig.dlg->ProgressBar()->SetMaximum(12288);
    rig.dlg->ProgressBar()->SetWindowText(QStringLiteral("正在更新"));
    for (uint8_t phase : {uint8_t(kPhaseAnnouncement), uint8_t(3), uint8_t(kPhaseIdle)}) {
      p.m_nUpdatePhase = phase;
      static_cast<IHidNotify&>(*rig.session).Post(WM_HID_WRITE_PROGRESS, 0, 64);
      rig.dlg->OnTimerProgress();
      QCOMPARE(rig.dlg->ProgressBar()->GetPos(), 0);
    }
    QCOMPARE(rig.dlg->ProgressBar()->GetWindowText(), QStringLiteral("正在更新   时间 0 秒"));
    p.m_nUpdatePhase = kPhaseSection4;
    for (int i = 0; i < 24; ++i) static_cast<IHidNotify&>(*rig.session).Post(WM_HID_WRITE_PROGRESS, 0, 64);
    p.m_nProgressTicks = 30;
    rig.dlg->OnTimerProgress();
    QCOMPARE(rig.dlg->ProgressBar()->GetWindowText(), QStringLiteral("已更新 12.50%   时间 5 秒"));
    QCOMPARE(rig.dlg->ProgressBar()->GetPos(), 1536);
    p.m_nBytesTotal = 0;
    p.m_nUpdatePhase = kPhaseIdle;
  }

  // A whole update from a chosen file: the verdict box, the bar at 100.00,
  // the device holding what the job alone writes, then read again.
  void local_file_update() {
    WindowRig rig;
    const QString file = rig.WriteSample(QStringLiteral("u.qzv"));
    const auto twin = TwinAfterJob(file);
    QVERIFY(twin);
    QVERIFY(rig.WaitConnected());
    rig.prompts.fileToChoose = file;
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QCOMPARE(rig.dlg->StatusText(), AsShown(file));
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.dlg->JobRunning());
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(!rig.dlg->ConfigButton()->isEnabled());
    QVERIFY(!rig.dlg->BrowseButton()->isEnabled());
    QVERIFY(rig.WaitVerdict());
    const TestPrompts::Shown* box = rig.prompts.LastBox();
    QCOMPARE(box->kind, QStringLiteral("inform"));
    QCOMPARE(box->caption, QStringLiteral("数据更新服务"));
    QCOMPARE(box->text, QStringLiteral("更新成功！"));
    QVERIFY(rig.dlg->ProgressBar()->GetWindowText().startsWith(QStringLiteral("已更新 100.00%")));
    QVERIFY(SameMemory(*rig.device, *twin));
    // The sleep inhibitor was held for the job and is given back.
    QCOMPARE(rig.taken->load(), 1);
    QCOMPARE(rig.held->load(), 0);
    QVERIFY(rig.dlg->SendButton()->isEnabled());
    QVERIFY(rig.dlg->ConfigButton()->isEnabled());
    QVERIFY(rig.dlg->BrowseButton()->isEnabled());
    // Read again: the new date of the data.
    QCOMPARE(rig.Title(), QStringLiteral("数据更新服务    正在连接..."));
    QVERIFY(rig.WaitTitle(QStringLiteral("当前版本：20261120")));
  }

  // `orvane FILE`: the file chosen as if dropped, Send enabled once the
  // device has connected; a file that is not there, or not a regular file,
  // is named and leaves Send disabled.
  void file_given_at_start_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("usable") << QStringLiteral("ü b.qzv") << QString();
    QTest::newRow("missing") << QStringLiteral("none.qzv") << QStringLiteral("文件不存在：");
    QTest::newRow("folder") << QStringLiteral("dir.qzv") << QStringLiteral("不是普通文件：");
    QTest::newRow("other type") << QStringLiteral("notes.txt") << QStringLiteral("不是更新文件：");
  }
  void file_given_at_start() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    WindowRig rig;
    const QString path = rig.dir.filePath(name);
    if (shown.isEmpty() || name == QStringLiteral("notes.txt"))
      rig.WriteSample(name);
    else if (name == QStringLiteral("dir.qzv"))
      QVERIFY(QDir().mkpath(path));
    rig.dlg->OpenFile(path);
    // Shown until the online check has its own notice.
    QCOMPARE(rig.dlg->StatusText(), shown + AsShown(path));
    QCOMPARE(rig.dlg->StatusLine()->ElideMode(), Qt::ElideMiddle);  // the file name stays in view
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.dlg->SendButton()->isEnabled(), shown.isEmpty());
    QCOMPARE(rig.dlg->LocalFile().empty(), !shown.isEmpty());
  }

  void parse_file_argument() {
    AppOptions o;
    QCOMPARE(ParseAppOptions({QStringLiteral("orvane"), QStringLiteral("--virtual-device"), QStringLiteral("a b.qzv")}, o),
             std::string());
    QCOMPARE(o.file, QStringLiteral("a b.qzv"));
    AppOptions dash;
    QCOMPARE(ParseAppOptions({QStringLiteral("orvane"), QStringLiteral("--"), QStringLiteral("-x.qzv")}, dash), std::string());
    QCOMPARE(dash.file, QStringLiteral("-x.qzv"));
    AppOptions two;
    QVERIFY(!ParseAppOptions({QStringLiteral("orvane"), QStringLiteral("a.qzv"), QStringLiteral("b.qzv")}, two).empty());
  }

  // Every job that wrote appends one record, its new version read after the
  // reconnect; a history that cannot be written leaves the verdict as it was
  // and says so in the status line.
  void history_after_job_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("kept") << true;
    QTest::newRow("history is a folder") << false;
  }
  void history_after_job() {
    QFETCH(bool, writable);
    WindowRig rig;
    if (!writable) QVERIFY(QDir().mkpath(rig.HistoryPath()));
    const QString file = rig.WriteSample(QStringLiteral("u v.qzv"));
    QVERIFY(rig.WaitConnected());
    const int64_t before = rig.session->m_nDeviceVersion;
    rig.prompts.fileToChoose = file;
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QVERIFY(rig.WaitTitle(QStringLiteral("当前版本：20261120")));
    if (!writable) {
      QVERIFY2(rig.dlg->StatusText().startsWith(QStringLiteral("本次更新没有记入更新记录")), qPrintable(rig.dlg->StatusText()));
      QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
      return;
    }
    const HistoryRead read = ReadHistory(QFile::encodeName(rig.HistoryPath()).toStdString());
    QVERIFY(read.error.empty());
    QCOMPARE(read.records.size(), size_t(1));
    const HistoryRecord& r = read.records[0];
    QCOMPARE(r.outcome, std::string("success"));
    QCOMPARE(r.fileName, std::string("u v.qzv"));
    QCOMPARE(r.versionBefore, before);
    QVERIFY(r.versionAfter);
    QCOMPARE(*r.versionAfter, rig.session->m_nDeviceVersion);
    QVERIFY(*r.versionAfter != before);
    QVERIFY(r.bytesWritten > 0);
    QVERIFY(r.archiveUrl.empty());
    QCOMPARE(rig.dlg->StatusText(), AsShown(file));

    // The window's table: newest first, copied as text lines; a damaged
    // last line leaves the others shown, with a note.
    HistoryRecord another = r;
    another.id += "-another";  // a second job's record
    QVERIFY(AppendHistory(QFile::encodeName(rig.HistoryPath()).toStdString(), another, nullptr));
    int cutLine = 0;  // a job's start, its end and its new version are lines of their own
    {
      QFile f(rig.HistoryPath());
      QVERIFY(f.open(QIODevice::ReadOnly));
      cutLine = int(f.readAll().count('\n')) + 1;
      f.close();
      QVERIFY(f.open(QIODevice::Append));
      f.write("{\"time\":\"2026-");
    }
    CHistoryDialog list(QFile::encodeName(rig.HistoryPath()).toStdString());
    QTRY_VERIFY(list.Loaded());
    QCOMPARE(list.Table()->rowCount(), 2);
    QCOMPARE(list.Table()->item(0, 4)->text(), QStringLiteral("u v.qzv"));
    QCOMPARE(list.Table()->item(0, 5)->text(), QStringLiteral("成功"));
    QVERIFY2(list.Note()->text().contains(QStringLiteral("第 %1 行").arg(cutLine)), qPrintable(list.Note()->text()));
    QTest::mouseClick(list.CopyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), list.Text());
    QCOMPARE(list.Text().count(u'\n'), 2);
  }

  // The history is read on a thread of its own: the dialog is up (and the
  // window answers) while the read goes on, and what was read fills the
  // table; a dialog closed during a read tells the reader to stop and waits
  // for it.
  void history_read_off_the_gui_thread() {
    struct Gate {
      std::mutex m;
      std::condition_variable cv;
      bool open = false;
      bool stopped = false;
      std::thread::id reader;
    };
    auto makeReader = [](std::shared_ptr<Gate> gate) {
      return [gate](const std::atomic<bool>& stop) {
        std::unique_lock lock(gate->m);
        gate->reader = std::this_thread::get_id();
        // Polled for `stop`, which comes without a notice; 30 s is a hang guard.
        for (int i = 0; i < 3000 && !gate->open && !stop; ++i) gate->cv.wait_for(lock, std::chrono::milliseconds(10));
        gate->stopped = stop;
        HistoryRead read;
        read.records = {RecordOf("RKTS", "甲", kOutcomeSuccess)};
        return read;
      };
    };
    auto gate = std::make_shared<Gate>();
    {
      CHistoryDialog list(makeReader(gate));
      QVERIFY(!list.Loaded());
      QCOMPARE(list.Table()->rowCount(), 0);
      QVERIFY(!list.CopyButton()->isEnabled());
      QCOMPARE(list.Note()->text(), QStringLiteral("正在读取更新记录…"));
      {
        std::lock_guard lock(gate->m);
        gate->open = true;
      }
      gate->cv.notify_all();
      QTRY_VERIFY(list.Loaded());
      QCOMPARE(list.Table()->rowCount(), 1);
      QCOMPARE(list.Table()->item(0, 4)->text(), QStringLiteral("earlier.qzv"));
      QVERIFY(list.CopyButton()->isEnabled());
    }
    {
      std::lock_guard lock(gate->m);
      QVERIFY(gate->reader != std::thread::id());
      QVERIFY(gate->reader != std::this_thread::get_id());
      QVERIFY(!gate->stopped);
    }
    auto closed = std::make_shared<Gate>();
    {
      CHistoryDialog list(makeReader(closed));
      QTRY_VERIFY([&] {
        std::lock_guard lock(closed->m);
        return closed->reader != std::thread::id();
      }());
    }
    std::lock_guard lock(closed->m);
    QVERIFY(closed->stopped);
  }

  // A history that is a folder: a plain error in the list's note.
  void history_list_of_a_folder() {
    QTemporaryDir dir;
    CHistoryDialog list(QFile::encodeName(dir.path()).toStdString());
    QTRY_VERIFY(list.Loaded());
    QCOMPARE(list.Table()->rowCount(), 0);
    QVERIFY(list.Note()->text().startsWith(QStringLiteral("无法读取更新记录")));
    QVERIFY(list.Note()->toolTip().contains(QStringLiteral("not a regular file")));
    QCOMPARE(list.Note()->textFormat(), Qt::PlainText);
    QVERIFY(!list.CopyButton()->isEnabled());
  }

  // The online road: the version file read at the connect sequence, then
  // the archive downloaded, unpacked and written.
  void online_update() {
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("o.qzv"));
    QVERIFY(WriteBytes(file, SampleUpdateBytes()));
    const auto twin = TwinAfterJob(file);
    QVERIFY(twin);
    TinyHttpServer server;
    server.Put("pack.zip", ZipOf(file, files.path()));
    server.Put("ver.txt", "20261120\r\n" + server.Url("pack.zip") + "\r\n");
    RigOptions options;
    options.versionUrl = server.Url("ver.txt");
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    QTRY_COMPARE(rig.dlg->StatusLine()->DisplayText(), QStringLiteral("网络版本号：20261120"));
    QCOMPARE(rig.dlg->NetVersion(), 20261120);
    QVERIFY(rig.dlg->SendButton()->isEnabled());
    QVERIFY(rig.dlg->BrowseButton()->isEnabled());
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QCOMPARE(rig.prompts.Count(QStringLiteral("question")), 0);
    QVERIFY(SameMemory(*rig.device, *twin));
  }

  // The device already has the online version: Send asks first, and No
  // sends nothing. One day newer online: no question.
  void version_question() {
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("q.qzv"));
    QVERIFY(WriteBytes(file, SampleUpdateBytes(8)));
    TinyHttpServer server;
    server.Put("pack.zip", ZipOf(file, files.path()));
    server.Put("same.txt", "20250601\n" + server.Url("pack.zip") + "\n");
    server.Put("newer.txt", "20250602\n" + server.Url("pack.zip") + "\n");
    {
      RigOptions options;
      options.versionUrl = server.Url("same.txt");
      WindowRig rig(std::move(options));
      QVERIFY(rig.WaitConnected());
      QTRY_COMPARE(rig.dlg->NetVersion(), 20250601);
      QVERIFY(rig.dlg->SendButton()->isEnabled());
      const uint64_t written = rig.device->GetStats().pagesWritten;
      rig.prompts.answers = {false};
      QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
      QCOMPARE(rig.prompts.Count(QStringLiteral("question")), 1);
      QCOMPARE(rig.prompts.shown.back().caption, QStringLiteral("数据更新服务"));
      QCOMPARE(rig.prompts.shown.back().text, QStringLiteral("当前版本已经是最新，是否升级？"));
      QVERIFY(!rig.dlg->JobRunning());
      QCOMPARE(rig.device->GetStats().pagesWritten, written);
    }
    RigOptions options;
    options.versionUrl = server.Url("newer.txt");
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    QTRY_COMPARE(rig.dlg->NetVersion(), 20250602);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.Count(QStringLiteral("question")), 0);
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
  }

  // Markup and control characters in a version file stay text.
  void hostile_version_file() {
    TinyHttpServer server;
    RigOptions options;
    options.versionUrl = server.Url("ver.txt");
    server.Put("ver.txt", "20240517 <b>1</b><img src=x>\x1b[2J\n<i>url</i>\n");
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    QTRY_VERIFY(rig.dlg->StatusText().startsWith(QStringLiteral("网络版本号：")));
    QCOMPARE(rig.dlg->StatusLine()->DisplayText(), QStringLiteral("网络版本号：20240517 <b>1</b><img src=x>\\x1B[2J"));
    QCOMPARE(rig.dlg->NetVersion(), 20240517);
    QCOMPARE(rig.dlg->ArchiveUrl(), std::string("<i>url</i>"));
  }

  // A version server that never answers: the window stays usable, and
  // closing it does not wait for the server.
  void silent_version_server() {
    TinyHttpServer server;
    RigOptions options;
    options.versionUrl = server.StallUrl();
    auto rig = std::make_unique<WindowRig>(std::move(options));
    QVERIFY(rig->WaitConnected());
    QCOMPARE(rig->dlg->StatusText(), QStringLiteral("正在获取网络版本，请稍候..."));
    QVERIFY(rig->dlg->VersionCheckRunning());
    QVERIFY(rig->dlg->BrowseButton()->isEnabled());  // a local file can be chosen meanwhile
    // Still usable: a dropped file, and the timer keeps running.
    rig->prompts.fileToChoose = rig->WriteSample(QStringLiteral("s.qzv"), 4);
    QElapsedTimer t;
    t.start();
    rig->dlg->close();
    rig.reset();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
  }

  // A check that gets no answer, or gets it a byte at a time, ends after its
  // bound with the failure text; a version file whose first line is no date
  // number is refused, and Send stays disabled for the online source.
  void version_check_bounded_and_checked() {
    TinyHttpServer server;
    for (const std::string& url : {server.StallUrl(), server.DribbleUrl()}) {
      RigOptions options;
      options.versionUrl = url;
      options.versionCheckTimeout = std::chrono::milliseconds(300);
      WindowRig rig(std::move(options));
      QVERIFY(rig.WaitConnected());
      QTRY_COMPARE_WITH_TIMEOUT(rig.dlg->StatusText(), QString::fromUtf8(kTextVersionFailed), 10000);
      QVERIFY(!rig.dlg->VersionCheckRunning());
      QCOMPARE(rig.dlg->NetVersion(), -1);
      QVERIFY(!rig.dlg->SendButton()->isEnabled());
    }
    server.Put("junk.txt", std::string("\x7f" "ELF\x02\x01\x01\n", 8) + server.Url("pack.zip") + "\n");
    RigOptions options;
    options.versionUrl = server.Url("junk.txt");
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    QTRY_COMPARE(rig.dlg->StatusText(), QString::fromUtf8(kTextBadVersionFile));
    QCOMPARE(rig.dlg->NetVersion(), -1);
    QVERIFY(rig.dlg->ArchiveUrl().empty());
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(rig.dlg->BrowseButton()->isEnabled());
  }

  // A device whose date cannot be its data's (an erased stamp, 2106): the
  // title says the data is incomplete, and Send asks no "already the
  // newest" question, though the online version is older than that date.
  void implausible_device_date() {
    const QString file = QDir(m_runtime.dir.path()).filePath(QStringLiteral("d.qzv"));
    QVERIFY(WriteBytes(file, SampleUpdateBytes(8)));
    TinyHttpServer server;
    server.Put("ver.txt", "20261120\n" + server.Url("pack.zip") + "\n");
    RigOptions options;
    options.versionUrl = server.Url("ver.txt");
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    const InfoPage info(rig.session->m_InfoPage);
    QVERIFY(info.Area4Length() != 0);
    rig.device->WritePageDirect(1, info.Area4Start() / 256, std::vector<uint8_t>(256, 0xFF));
    rig.Plug(false);
    QVERIFY(rig.WaitTitle(QStringLiteral("未连接硬件")));
    rig.Plug(true);
    QVERIFY(rig.WaitTitle(QString::fromUtf8(kTitleDataIncomplete)));
    QVERIFY(rig.WaitConnected());
    QVERIFY(!rig.Title().contains(QStringLiteral("当前版本")));
    QCOMPARE(rig.session->m_nDeviceVersion, 21060207);
    QTRY_COMPARE(rig.dlg->NetVersion(), 20261120);
    rig.prompts.fileToChoose = file;
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.Count(QStringLiteral("question")), 0);
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QVERIFY(rig.WaitTitle(QStringLiteral("当前版本：20261120")));
  }

  // The last job on a device did not end: said at start (any device) and
  // when a device of that model and brand connects, until a file is chosen;
  // a device whose last job succeeded ends the start-up note.
  void unfinished_job_note() {
    const auto [model, brand] = FactoryModelAndBrand();
    QVERIFY(!model.empty());
    {
      RigOptions options;
      options.plugged = false;
      const HistoryRecord started = RecordOf(model, brand, kOutcomeStarted);
      options.history = {started};
      WindowRig rig(std::move(options));
      const QString note = QString::fromStdString(UnfinishedJobText(started));
      QCOMPARE(rig.dlg->StatusText(), note);
      QVERIFY(note.contains(QString::fromStdString(model).trimmed()));
      rig.Plug(true);
      QVERIFY(rig.WaitConnected());
      QTest::qWait(100);  // the online check's failure arrives meanwhile
      QCOMPARE(rig.dlg->StatusText(), note);
      rig.prompts.fileToChoose = rig.WriteSample(QStringLiteral("n.qzv"), 4);
      QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
      QCOMPARE(rig.dlg->StatusText(), AsShown(rig.prompts.fileToChoose));
    }
    RigOptions options;
    options.plugged = false;
    options.history = {RecordOf(model, brand, kOutcomeSuccess), RecordOf("ZZZZ", brand, kOutcomeFailed)};
    WindowRig rig(std::move(options));
    QVERIFY(rig.dlg->StatusText().contains(QStringLiteral("ZZZZ")));
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    QTRY_VERIFY(!rig.dlg->StatusText().contains(QStringLiteral("需要重新更新")));
  }

  // The device pulled in the middle: "更新失败！", the window stays usable,
  // Send then says there is no device, and plugging in again reconnects.
  void device_pulled_during_update() {
    RigOptions options;
    options.latency = std::chrono::microseconds(300);
    WindowRig rig(std::move(options));
    rig.prompts.fileToChoose = rig.WriteSample(QStringLiteral("p.qzv"), 256);
    QVERIFY(rig.WaitConnected());
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QTRY_VERIFY(rig.session->m_progress.m_nBytesDone.load() > 0);
    rig.Plug(false);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->kind, QStringLiteral("fail"));
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新失败！"));
    QVERIFY(rig.prompts.LastBox()->caption.isEmpty());
    QCOMPARE(rig.dlg->ProgressBar()->GetWindowText(), QString());
    // Why, under the verdict: the page the device left at; the bar as at start.
    QVERIFY2(rig.prompts.LastBox()->reason.contains(QStringLiteral(" 页时断开")),
             qPrintable(rig.prompts.LastBox()->reason));
    QCOMPARE(rig.dlg->ProgressBar()->GetPos(), 0);
    {
      const HistoryRead read = ReadHistory(QFile::encodeName(rig.HistoryPath()).toStdString());
      QCOMPARE(read.records.size(), size_t(1));
      QCOMPARE(read.records[0].outcome, std::string(kOutcomeInterrupted));
      QCOMPARE(QString::fromStdString(read.records[0].reason), rig.prompts.LastBox()->reason);
    }
    QVERIFY(rig.WaitTitle(QStringLiteral("未连接硬件")));
    QVERIFY(rig.dlg->SendButton()->isEnabled());
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("   未连接硬件！"));
    QVERIFY(!rig.dlg->JobRunning());
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    // The job that was cut short is said until the user acts.
    QCOMPARE(rig.dlg->StatusText(), QString::fromStdString(UnfinishedJobText(
                                        ReadHistory(QFile::encodeName(rig.HistoryPath()).toStdString()).records[0])));
  }

  // A file chosen with "All File" that is no update file, or one that is
  // gone by the time Send is pressed: the worker's verdict, nothing written.
  void not_an_update_file_data() {
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("reason");
    QTest::newRow("text file") << false << QStringLiteral("更新文件格式出错！-1") << int(JobReasonKind::NotUpdateFile);
    QTest::newRow("file gone") << true << QStringLiteral("请选择正确的更新文件！") << int(JobReasonKind::FileMissing);
  }
  void not_an_update_file() {
    QFETCH(bool, removed);
    QFETCH(QString, verdict);
    QFETCH(int, reason);
    WindowRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("notes.txt"));
    WriteBytes(path, std::vector<uint8_t>(5000, 'x'));
    rig.prompts.fileToChoose = path;
    QVERIFY(rig.WaitConnected());
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    if (removed) QFile::remove(path);
    const uint64_t written = rig.device->GetStats().pagesWritten;
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->kind, QStringLiteral("fail"));
    QCOMPARE(rig.prompts.LastBox()->text, verdict);
    QCOMPARE(rig.prompts.LastBox()->reason, QString::fromStdString(JobReasonText({JobReasonKind(reason)})));
    QCOMPARE(rig.device->GetStats().pagesWritten, written);
    // Nothing written, nothing recorded.
    QVERIFY(!QFile::exists(rig.HistoryPath()));
  }

  // A verdict while another window is active also goes to the desktop;
  // while the window is active it does not.
  void notification_when_not_active() {
    WindowRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("bad.qzv"));
    WriteBytes(path, std::vector<uint8_t>(100, 'x'));
    rig.prompts.fileToChoose = path;
    QVERIFY(rig.WaitConnected());
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowActive(rig.dlg.get()));
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QVERIFY(rig.notifications.empty());

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    rig.prompts.shown.clear();
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(int(rig.notifications.size()), 1);
    QCOMPARE(rig.notifications[0].title, QStringLiteral("数据更新服务"));
    QCOMPARE(rig.notifications[0].body,
             QStringLiteral("更新文件格式出错！-1\n") + QString::fromStdString(JobReasonText({JobReasonKind::NotUpdateFile})));
    QVERIFY(rig.notifications[0].failure);
  }

  // Drops are ignored while a job runs.
  void drop_during_job() {
    RigOptions options;
    options.latency = std::chrono::microseconds(300);
    WindowRig rig(std::move(options));
    const QString first = rig.WriteSample(QStringLiteral("first.qzv"), 128);
    rig.prompts.fileToChoose = first;
    QVERIFY(rig.WaitConnected());
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.dlg->JobRunning());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(rig.WriteSample(QStringLiteral("second.qzv"), 4))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.dlg.get(), &drop);
    QCOMPARE(rig.dlg->StatusText(), AsShown(first));
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(rig.WaitVerdict());
  }

  // Closing during an update, confirmed, ends the window at once; the device
  // hears HID_CMD_CLOSE only after the worker has ended, and nothing after it.
  void close_during_update() {
    RigOptions options;
    options.latency = std::chrono::microseconds(500);
    options.wrapIO = Traced;
    auto rig = std::make_unique<WindowRig>(std::move(options));
    const QString dir = rig->dir.path();
    rig->dir.setAutoRemove(false);
    rig->prompts.fileToChoose = rig->WriteSample(QStringLiteral("c.qzv"), 512);
    QVERIFY(rig->WaitConnected());
    QTest::mouseClick(rig->dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig->dlg->SendButton(), Qt::LeftButton);
    QTRY_VERIFY(rig->session->m_progress.m_nBytesDone.load() > 4096);
    const std::shared_ptr<sim::CVirtualDevice> device = rig->device;
    rig->prompts.stopAnswers.push_back(true);
    QTest::mouseClick(rig->dlg->CloseButton(), Qt::LeftButton);
    QCOMPARE(rig->prompts.Count(QStringLiteral("stop")), 1);
    QVERIFY(!rig->dlg->isVisible());
    rig.reset();
    QCOMPARE(device->GetStats().closes, uint64_t(1));
    const std::vector<TraceLine> trace = ReadTrace(dir);
    size_t lastOut = 0;
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i].kind.rfind("OUT", 0) == 0) lastOut = i;
    QVERIFY(trace.size() > 10);
    QVERIFY(trace[lastOut].bytes.size() > 1);
    QCOMPARE(int(trace[lastOut].bytes[1]), int(HID_CMD_CLOSE));
    for (size_t i = lastOut + 1; i < trace.size(); ++i) QVERIFY(trace[i].kind == "IN" || trace[i].kind == "CLOSE");
    // The worker kept the job's end, though the window was gone: interrupted.
    const HistoryRead read = ReadHistory(QFile::encodeName(QDir(dir).filePath(QStringLiteral("state/orvane/history"))).toStdString());
    QCOMPARE(read.records.size(), size_t(1));
    QCOMPARE(read.records[0].outcome, std::string(kOutcomeInterrupted));
    QCOMPARE(read.records[0].fileName, std::string("c.qzv"));
    QDir(dir).removeRecursively();
  }

  // An archive's URL with a user name and password: the job downloads with
  // them, the status line shows the URL without them.
  void archive_url_credentials_not_shown() {
    auto used = std::make_shared<std::pair<std::mutex, std::string>>();
    RigOptions options;
    options.versionUrl = std::string("http://user:secret@127.0.0.1:1/v.zip");
    options.archiveSource = [used](const std::string& url) {
      std::lock_guard l(used->first);
      used->second = url;
      ArchiveSourceResult r;
      r.verdict = kVerdictNoUpdateFile;
      return r;
    };
    WindowRig rig(std::move(options));
    QVERIFY(rig.WaitConnected());
    QTRY_COMPARE(rig.dlg->StatusLine()->DisplayText(), QStringLiteral("http://127.0.0.1:1/v.zip"));
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.WaitVerdict());
    std::lock_guard l(used->first);
    QCOMPARE(used->second, std::string("http://user:secret@127.0.0.1:1/v.zip"));
  }

  // A worker that does not end within the wait is left running on what it
  // owns: the window is gone, the device is not told the session ended, and
  // the worker ends later without touching the window.
  void worker_outlives_the_window() {
    auto latch = std::make_shared<Latch>();
    RigOptions options;
    options.closeWait = std::chrono::milliseconds(200);
    options.versionUrl = std::string("http://127.0.0.1:1/v.zip");  // an archive URL: the online source
    options.archiveSource = [latch](const std::string&) {
      std::unique_lock l(latch->m);
      latch->entered = true;
      latch->cv.notify_all();
      latch->cv.wait(l, [&] { return latch->open; });
      ArchiveSourceResult r;
      r.verdict = kVerdictNoUpdateFile;
      return r;
    };
    auto rig = std::make_unique<WindowRig>(std::move(options));
    QVERIFY(rig->WaitConnected());
    QVERIFY(rig->dlg->SendButton()->isEnabled());
    QTest::mouseClick(rig->dlg->SendButton(), Qt::LeftButton);
    {
      std::unique_lock l(latch->m);
      QVERIFY(latch->cv.wait_for(l, std::chrono::seconds(5), [&] { return latch->entered; }));
    }
    const std::shared_ptr<sim::CVirtualDevice> device = rig->device;
    const auto held = rig->held;
    rig.reset();
    QCOMPARE(CUpdateWorker::AbandonedWorkers(), 1);
    QCOMPARE(device->GetStats().closes, uint64_t(0));
    QCOMPARE(held->load(), 1);  // the job still runs: still no suspend
    latch->Open();
    QTRY_COMPARE(CUpdateWorker::AbandonedWorkers(), 0);
    QTRY_COMPARE(held->load(), 0);
  }

 private:
  PrivateRuntimeDir m_runtime;
};

ORVANE_GUI_TEST(WindowJobTest);
#include "window_job_threads_test.moc"
