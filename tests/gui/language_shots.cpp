// orvane-language-shots OUTDIR DPR [dark]: what the window says in its own
// words, as PNG files in OUTDIR (lang-NAME@DPRx.png, lang-dark-NAME@DPRx.png
// in the dark palette) with a contact sheet: the device held by another
// program, a device that does not answer, a chosen file the online check did
// not replace, a file that cannot be used, the update history's table, and
// Qt's own boxes and file dialog with their Chinese buttons. Exits non-zero
// when a state cannot be reached.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTableWidget>

#include <cstdio>
#include <memory>

#include "core/history/update_history.h"
#include "gui/app/history_dlg.h"
#include "gui/app/prompts.h"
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

void ShootAll(Shots& shots) {
  const auto name = [](const char* what) { return QString::fromLatin1(what); };

  // Held by another program: the note names it, shortened at its end.
  {
    QTemporaryDir dir;
    const std::string image = dir.filePath(QStringLiteral("dev.img")).toStdString();
    std::string error;
    auto other = sim::OpenFrontEndDevice(image, 0, &error);
    if (!other) return shots.Fail(QString::fromStdString(error));
    CDeviceSession holder(std::make_unique<sim::CVirtualHidIO>(other));
    if (!holder.Open()) return shots.Fail(QStringLiteral("the device cannot be held"));
    RigOptions options;
    options.image = image;
    WindowRig rig(std::move(options));
    QTest::qWait(100);
    if (!rig.dlg->StatusText().startsWith(QStringLiteral("设备正被"))) shots.Fail(QStringLiteral("no busy note"));
    shots.AddWindow(name("busy"), *rig.dlg);
  }

  // Opened, but it does not answer: replug it.
  {
    WindowRig rig;
    rig.device->AddFault({sim::FaultKind::FailCommand, 3});
    if (!rig.WaitTitle(QStringLiteral("未连接硬件"))) shots.Fail(QStringLiteral("no failed connection"));
    QTest::qWait(100);
    if (!rig.dlg->StatusText().startsWith(QStringLiteral("设备没有应答")))
      shots.Fail(QStringLiteral("no unresponsive note"));
    shots.AddWindow(name("unresponsive"), *rig.dlg);
  }

  // A file chosen while the online check ran, after the check failed; and a
  // file that cannot be used.
  {
    WindowRig rig;
    const QString file = rig.WriteSample(QStringLiteral("数据更新.qzv"), 4);
    rig.dlg->OpenFile(file);
    if (!rig.WaitConnected()) shots.Fail(QStringLiteral("no connection"));
    QTest::qWait(100);
    if (rig.dlg->StatusText() != AsShown(file)) shots.Fail(QStringLiteral("the file is not named"));
    shots.AddWindow(name("file-kept"), *rig.dlg);
    rig.dlg->OpenFile(rig.dir.filePath(QStringLiteral("不在这里.qzv")));
    shots.AddWindow(name("file-missing"), *rig.dlg);

    // 更新记录 as a table, a row selected, with a line cut short.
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
    r.outcome = "success";
    r.verdict = "更新成功！";
    r.bytesWritten = 49152;
    r.seconds = 12.5;
    AppendHistory(history, r, nullptr);
    r.time = "2026-12-12T14:05:00Z";
    r.versionAfter.reset();
    r.outcome = "failed";
    r.verdict = "更新失败！";
    r.seconds = 3.25;
    AppendHistory(history, r, nullptr);
    QFile cut(rig.HistoryPath());
    if (cut.open(QIODevice::Append)) cut.write("{\"time\":");
    cut.close();
    CHistoryDialog list(history, rig.dlg.get());
    if (!QTest::qWaitFor([&] { return list.Loaded(); }, 30000)) shots.Fail(QStringLiteral("the history was not read"));
    list.Table()->selectRow(1);
    (void)GrabShown(list);
    shots.AddWindow(name("history"), list);
    list.hide();
  }

  // Qt's own boxes and file dialog speak Chinese.
  std::unique_ptr<QMessageBox> question(
      MakeMessageBox(nullptr, BoxKind::Question, QStringLiteral("数据更新服务"), QStringLiteral("当前版本已经是最新，是否升级？")));
  (void)GrabShown(*question);
  shots.AddWindow(name("box-question"), *question);
  std::unique_ptr<QMessageBox> error(MakeMessageBox(nullptr, BoxKind::Error, QString(), QStringLiteral("更新失败！")));
  (void)GrabShown(*error);
  shots.AddWindow(name("box-error"), *error);

  QTemporaryDir files;
  for (const char* f : {"数据更新.qzv", "update", "说明.txt"}) {
    QFile file(files.filePath(QString::fromUtf8(f)));
    (void)file.open(QIODevice::WriteOnly);
  }
  std::unique_ptr<QFileDialog> dialog(MakeUpdateFileDialog(nullptr));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setDirectory(files.path());
  dialog->selectNameFilter(UpdateFileFilters().split(QStringLiteral(";;")).at(1));
  dialog->resize(640, 400);
  (void)GrabShown(*dialog);
  QTest::qWait(200);  // the folder's listing comes from a thread
  shots.AddWindow(name("file-dialog"), *dialog);
  dialog->hide();
}

}  // namespace

int main(int argc, char** argv) {
  const int dpr = ShotRatioFromArgs(argc, argv, "orvane-language-shots");
  if (dpr == 0) return 2;
  QTemporaryDir runtime;
  SetRuntimeDir(runtime.path());
  // A Chinese desktop, as the window's users have it: the file dialog's sizes
  // and dates follow the desktop's locale, not the window's language.
  qputenv("LC_ALL", "zh_CN.UTF-8");
  qputenv("LANG", "zh_CN.UTF-8");
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!PrepareShots(dir)) return 1;
  Shots shots(dir, dpr, QStringLiteral("lang-"));
  ShootAll(shots);
  shots.SaveSheet(QColor(0x80, 0x80, 0x80));
  return shots.Failed() ? 1 : 0;
}
