// orvane-window-shots OUTDIR DPR: the main window in each of its states, its
// message boxes, the about box and the context menu, as PNG files in OUTDIR
// (window-NAME@DPRx.png) with a contact sheet. The window's title, drawn by
// the desktop on a real screen, is drawn above each window picture here.
// Exits non-zero when a state cannot be reached.
#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "core/net/version_check.h"

#include <cstdio>
#include <cstdlib>

#include "core/history/update_history.h"
#include "core/session/info_page.h"
#include "core/update/job_reason.h"
#include "gui/app/about_dlg.h"
#include "gui/app/history_dlg.h"
#include "gui/app/prompts.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"
#include "shots.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

QPixmap GrabShown(QWidget& w) {
  w.show();
  QTest::qWait(30);
  return w.grab();
}

}  // namespace

int main(int argc, char** argv) {
  const int dpr = ShotRatioFromArgs(argc, argv, "orvane-window-shots");
  if (dpr == 0) return 2;
  QTemporaryDir runtime;
  SetRuntimeDir(runtime.path());
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!PrepareShots(dir)) return 1;
  Shots shots(dir, dpr, QStringLiteral("window-"));

  // Not connected, then connecting, then connected with the date and the
  // online version.
  {
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("update.qzv"));
    WriteBytes(file, SampleUpdateBytes(8));
    TinyHttpServer server;
    server.Put("ver.txt", "20261120\n" + server.Url("pack.zip") + "\n");
    RigOptions options;
    options.plugged = false;
    options.versionUrl = server.Url("ver.txt");
    options.connect = std::chrono::milliseconds(400);
    WindowRig rig(std::move(options));
    QTest::qWait(300);
    shots.AddWindow(QStringLiteral("not-connected"), *rig.dlg);
    rig.Plug(true);
    if (!rig.WaitTitle(QStringLiteral("正在连接"))) shots.Fail(QStringLiteral("no connecting state"));
    shots.AddWindow(QStringLiteral("connecting"), *rig.dlg);
    if (!rig.WaitConnected()) shots.Fail(QStringLiteral("no connection"));
    QTest::qWait(100);
    shots.AddWindow(QStringLiteral("connected"), *rig.dlg);

    // A long path in the status line, the mouse over Send.
    const QString longPath = files.filePath(QStringLiteral("下载/") + QString(40, u'a') + QStringLiteral("/数据更新.qzv"));
    QDir().mkpath(QFileInfo(longPath).path());
    QFile::copy(file, longPath);
    rig.prompts.fileToChoose = longPath;
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QEnterEvent enter(QPointF(4, 4), rig.dlg->SendButton()->mapToGlobal(QPointF(4, 4)),
                      rig.dlg->SendButton()->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(rig.dlg->SendButton(), &enter);
    shots.AddWindow(QStringLiteral("file-chosen"), *rig.dlg);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(rig.dlg->SendButton(), &leave);

    // The keyboard's focus, on Send and on 关闭.
    rig.dlg->activateWindow();
    if (!QTest::qWaitForWindowActive(rig.dlg.get())) shots.Fail(QStringLiteral("the window is not active"));
    rig.dlg->SendButton()->setFocus();
    QTest::keyClick(rig.dlg->SendButton(), Qt::Key_Shift);
    shots.AddWindow(QStringLiteral("keyboard-focus-send"), *rig.dlg);
    QTest::keyClick(rig.dlg->SendButton(), Qt::Key_Backtab);  // round to 关闭
    shots.AddWindow(QStringLiteral("keyboard-focus-close"), *rig.dlg);
    if (!rig.dlg->CloseButton()->FocusShown()) shots.Fail(QStringLiteral("no focus shown on 关闭"));
    rig.dlg->SendButton()->setFocus();

    std::unique_ptr<QMenu> menu(rig.dlg->CreateContextMenu());
    menu->popup(rig.dlg->mapToGlobal(QPoint(40, 40)));
    QTest::qWait(50);
    shots.Add(QStringLiteral("context-menu"), menu->grab());
    menu->hide();

    CAboutDlg about(rig.dlg.get());
    shots.AddWindow(QStringLiteral("about"), about);
    (void)GrabShown(about);
    about.hide();

    // 更新记录 with two jobs and a line cut short.
    {
      const std::string history = QFile::encodeName(rig.HistoryPath()).toStdString();
      HistoryRecord r;
      r.time = "2026-12-12T14:00:00Z";
      r.model = "QZ-7";
      r.brand = "数据";
      r.bootVersion = 1010;
      r.capacity = 4194304;
      r.versionBefore = 20261001;
      r.versionAfter = 20261120;
      r.fileName = "新 数据.qzv";
      r.fileSize = 49152;
      r.fileSha256 = std::string(64, 'a');
      r.outcome = "success";
      r.verdict = "更新成功！";
      r.bytesWritten = 49152;
      r.seconds = 12.5;
      AppendHistory(history, r, nullptr);
      r.time = "2026-12-12T14:05:00Z";
      r.versionAfter.reset();
      r.outcome = "failed";
      r.verdict = "更新失败！";
      r.bytesWritten = 1024;
      AppendHistory(history, r, nullptr);
      QFile cut(rig.HistoryPath());
      if (cut.open(QIODevice::Append)) cut.write("{\"time\":");
      cut.close();
      CHistoryDialog list(history, rig.dlg.get());
      if (!QTest::qWaitFor([&] { return list.Loaded(); }, 30000)) shots.Fail(QStringLiteral("the history was not read"));
      shots.AddWindow(QStringLiteral("history"), list);
      list.hide();
    }
  }

  // The desktop's UI font a CJK one: the window keeps its layout, the
  // banner shows whole.
  if (QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC"))) {
    const QFont before = QApplication::font();
    QFont cjk(QStringLiteral("Noto Sans CJK SC"));
    cjk.setPointSize(10);
    QApplication::setFont(cjk);
    {
      WindowRig rig;
      if (!rig.WaitConnected()) shots.Fail(QStringLiteral("no connection"));
      shots.AddWindow(QStringLiteral("cjk-font"), *rig.dlg);
    }
    QApplication::setFont(before);
  }

  // An update in progress, the archive download's progress text, and the
  // message boxes.
  {
    RigOptions options;
    options.latency = std::chrono::microseconds(1000);
    WindowRig rig(std::move(options));
    rig.prompts.fileToChoose = rig.WriteSample(QStringLiteral("big.qzv"), 256);
    if (!rig.WaitConnected()) shots.Fail(QStringLiteral("no connection"));
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (rig.dlg->ProgressBar()->GetPos() < rig.dlg->ProgressBar()->GetMaximum() / 3 && t.elapsed() < 20000)
      QTest::qWait(20);
    if (rig.dlg->ProgressBar()->GetPos() == 0) shots.Fail(QStringLiteral("no progress"));
    shots.AddWindow(QStringLiteral("updating"), *rig.dlg);
    rig.dlg->ProgressBar()->SetMaximum(4'000'000);
    rig.dlg->ProgressBar()->SetPos(1'234'567);
    rig.dlg->ProgressBar()->SetWindowText(QString::fromStdString(DownloadProgressText(15'625'000, 1'234'567, 4'000'000)));
    shots.AddWindow(QStringLiteral("downloading"), *rig.dlg);
    rig.WaitVerdict(60000);
  }

  // After a job that did not end (before a device connects), a bad version
  // file, and a device whose date cannot be its data's.
  {
    TinyHttpServer server;
    server.Put("ver.txt", std::string("\x7f" "ELF\x02\x01\x01\n", 8) + server.Url("pack.zip") + "\n");
    RigOptions options;
    options.plugged = false;
    options.versionUrl = server.Url("ver.txt");
    HistoryRecord started;
    started.id = "shot";
    started.time = "2026-12-12T14:00:00Z";
    started.model = "QZ-7";
    started.outcome = kOutcomeStarted;
    options.history = {started};
    WindowRig rig(std::move(options));
    QTest::qWait(100);
    shots.AddWindow(QStringLiteral("unfinished-job"), *rig.dlg);
    rig.Plug(true);
    if (!rig.WaitConnected()) shots.Fail(QStringLiteral("no connection"));
    QElapsedTimer t;
    t.start();
    while (rig.dlg->StatusText() != QString::fromUtf8(kTextBadVersionFile) && t.elapsed() < 5000) QTest::qWait(20);
    shots.AddWindow(QStringLiteral("bad-version-file"), *rig.dlg);
    const InfoPage info(rig.session->m_InfoPage);
    rig.device->WritePageDirect(1, info.Area4Start() / 256, std::vector<uint8_t>(256, 0xFF));
    rig.Plug(false);
    rig.WaitTitle(QStringLiteral("未连接硬件"));
    rig.Plug(true);
    if (!rig.WaitTitle(QString::fromUtf8(kTitleDataIncomplete))) shots.Fail(QStringLiteral("no incomplete data"));
    shots.AddWindow(QStringLiteral("data-incomplete"), *rig.dlg);
  }

  // Failures with their reason under the verdict.
  const struct {
    const char* name;
    const char* text;
    JobReason why;
  } reasons[] = {
      {"box-failure-reason", "更新失败！", {JobReasonKind::DeviceLeft, 11744, 0}},
      {"box-format-reason", "更新文件格式出错！-1", {JobReasonKind::NotUpdateFile}},
      {"box-download-reason", "下载出错，请使用本地文件更新！", {JobReasonKind::DownloadStatus, -1, 404}},
  };
  for (const auto& b : reasons) {
    std::unique_ptr<QMessageBox> box(MakeMessageBox(nullptr, BoxKind::Error, QString(), QString::fromUtf8(b.text),
                                                    QString::fromStdString(JobReasonText(b.why))));
    (void)GrabShown(*box);
    shots.AddWindow(QString::fromLatin1(b.name), *box);
  }

  const struct {
    const char* name;
    BoxKind kind;
    const char* caption;
    const char* text;
  } boxes[] = {
      {"box-success", BoxKind::Information, "数据更新服务", "更新成功！"},
      {"box-failure", BoxKind::Error, "", "更新失败！"},
      {"box-no-device", BoxKind::Error, "", "   未连接硬件！"},
      {"box-question", BoxKind::Question, "数据更新服务", "当前版本已经是最新，是否升级？"},
      {"box-stop-update", BoxKind::StopQuestion, "数据更新服务",
       "正在向设备写入数据。现在停止，设备中的数据将不完整，需要重新更新。是否停止更新？"},
      {"box-no-archiver", BoxKind::Error, "",
       "没有发现解压工具，不能解压（目前只支持“WinRar\\好压\\7zip”，请自解压再选定本地路径或安装WinRar再运行该程序！"},
      {"box-hostile-text", BoxKind::Error, "", "<b>bold</b><img src=x>\x1b[2J"},
  };
  for (const auto& b : boxes) {
    std::unique_ptr<QMessageBox> box(
        MakeMessageBox(nullptr, b.kind, QString::fromUtf8(b.caption), QString::fromUtf8(b.text)));
    (void)GrabShown(*box);
    shots.AddWindow(QString::fromLatin1(b.name), *box);
  }

  shots.SaveSheet(QColor(0xdd, 0xdd, 0xdd));
  return shots.Failed() ? 1 : 0;
}
