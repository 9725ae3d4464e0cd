// The main window and the device: the titles of the connection states, the
// buttons' states, dropped and chosen files, the keyboard, the context menu
// and the system command of the about box.
#include <QAccessible>
#include <QLabel>
#include <QMimeData>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "core/brands.h"
#include "core/net/version_check.h"
#include "gui/app/display_text.h"
#include "gui/app/window_parts.h"
#include "gui/settings/config_dialog.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"
#include "gui_test_main.h"
#include "sim/front_end_device.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

const QString kNotConnected = QStringLiteral("数据更新服务   未连接硬件！");
const QString kConnecting = QStringLiteral("数据更新服务    正在连接...");
const QString kConnected = QStringLiteral("数据更新服务   连接成功！   当前版本：20250601");

// Drops `paths` on the window; whether the drop was taken.
bool Drop(QWidget& target, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data.setUrls(urls);
  const QPoint at(target.width() / 2, target.height() / 3);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

}  // namespace

class WindowConnectionTest : public QObject {
  Q_OBJECT
 private slots:
  // With the device present the title says so at once, and the connect
  // sequence comes two seconds later with the date of the device's data.
  void start_with_device() {
    RigOptions options;
    options.connect = std::chrono::milliseconds(2000);
    WindowRig rig(std::move(options));
    QCOMPARE(rig.Title(), kConnecting);
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(!rig.dlg->ConfigButton()->isEnabled());
    QTest::qWait(1500);
    QCOMPARE(rig.Title(), kConnecting);
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.Title(), kConnected);
    QVERIFY(rig.dlg->ConfigButton()->isEnabled());
    // No file, no online version: nothing to send yet.
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
  }

  void unplug_and_plug_again() {
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    const QString file = rig.WriteSample(QStringLiteral("a.qzv"));
    rig.prompts.fileToChoose = file;
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QVERIFY(rig.dlg->SendButton()->isEnabled());

    rig.Plug(false);
    QVERIFY(rig.WaitTitle(QStringLiteral("未连接硬件")));
    QCOMPARE(rig.Title(), kNotConnected);
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(!rig.dlg->ConfigButton()->isEnabled());
    QCOMPARE(rig.session->m_nDeviceVersion, -1);

    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.Title(), kConnected);
    // The status line still names the file: Send is back.
    QVERIFY(rig.dlg->SendButton()->isEnabled());
  }

  void start_without_device() {
    RigOptions options;
    options.plugged = false;
    WindowRig rig(std::move(options));
    QCOMPARE(rig.Title(), kNotConnected);
    QTest::qWait(300);
    QCOMPARE(rig.Title(), kNotConnected);
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    QVERIFY(!rig.dlg->ConfigButton()->isEnabled());
  }

  // A device whose first pages cannot be read goes back to "not connected"
  // and stays there until it is plugged in again.
  void failed_connect_sequence() {
    WindowRig rig;
    rig.device->AddFault({sim::FaultKind::FailCommand, 3});  // the info page read
    QVERIFY(rig.WaitTitle(QStringLiteral("未连接硬件")));
    QTest::qWait(400);
    QCOMPARE(rig.Title(), kNotConnected);
    // Not answering is not absent: the status line asks for a replug.
    QCOMPARE(rig.dlg->StatusText(), QStringLiteral("设备没有应答，请拔下设备后重新插入。"));
    rig.Plug(false);
    // Unplugged it is absent: no note, the online check's word again.
    QTRY_COMPARE(rig.dlg->StatusText(), QString::fromUtf8(kTextVersionFailed.data(), kTextVersionFailed.size()));
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
  }

  // Another Orvane process holds the device: the window says who, stays
  // usable, and connects once the device is free and plugged in again.
  void device_held_elsewhere() {
    QTemporaryDir dir;
    const std::string image = dir.filePath(QStringLiteral("dev.img")).toStdString();
    std::string error;
    auto other = sim::OpenFrontEndDevice(image, 0, &error);
    QVERIFY2(other, error.c_str());
    auto holder = std::make_unique<CDeviceSession>(std::make_unique<sim::CVirtualHidIO>(other));
    QVERIFY(holder->Open());
    RigOptions options;
    options.image = image;
    WindowRig rig(std::move(options));
    QCOMPARE(rig.Title(), kNotConnected);
    QVERIFY2(rig.dlg->StatusText().startsWith(QStringLiteral("设备正被")), qPrintable(rig.dlg->StatusText()));
    QVERIFY(rig.dlg->StatusText().contains(QString::number(QCoreApplication::applicationPid())));
    QVERIFY(rig.dlg->CloseButton()->isEnabled());
    QVERIFY(!rig.dlg->SendButton()->isEnabled());

    holder.reset();
    rig.Plug(false);
    QTest::qWait(150);
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    // The note is gone; the line shows what it showed before.
    QVERIFY(!rig.dlg->StatusText().contains(QStringLiteral("设备正被")));
  }

  // The busy note is Chinese, names the program and its process, is shortened
  // at its end with the whole text in the tool tip, and stands while a file is
  // chosen; the device opens by itself once the other program lets go, and
  // the file is named again.
  void busy_note_stands_until_the_device_opens() {
    QTemporaryDir dir;
    const std::string image = dir.filePath(QStringLiteral("dev.img")).toStdString();
    std::string error;
    auto other = sim::OpenFrontEndDevice(image, 0, &error);
    QVERIFY2(other, error.c_str());
    auto holder = std::make_unique<CDeviceSession>(std::make_unique<sim::CVirtualHidIO>(other));
    QVERIFY(holder->Open());
    RigOptions options;
    options.image = image;
    WindowRig rig(std::move(options));
    const QString note = rig.dlg->StatusText();
    const QString program = QCoreApplication::applicationFilePath().section(u'/', -1);
    QCOMPARE(note, QStringLiteral("设备正被 %1（进程 %2）使用。同一时间只能有一个程序使用设备，请先退出该程序。")
                       .arg(program)
                       .arg(QCoreApplication::applicationPid()));
    CStatusLine* line = rig.dlg->StatusLine();
    QCOMPARE(line->ElideMode(), Qt::ElideRight);
    if (line->ShownText() != note) {
      QVERIFY(line->ShownText().endsWith(QChar(0x2026)));
      QVERIFY(line->ShownText().startsWith(QStringLiteral("设备正被 ")));
      QVERIFY(line->toolTip().contains(QStringLiteral("请先退出该程序")));
    }

    const QString file = rig.WriteSample(QStringLiteral("chosen.qzv"), 4);
    rig.prompts.fileToChoose = file;
    QTRY_VERIFY(rig.dlg->BrowseButton()->isEnabled());  // the start-up check has ended
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    QCOMPARE(rig.dlg->StatusText(), note);
    QCOMPARE(QString::fromStdString(rig.dlg->LocalFile()), file);

    holder.reset();
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.dlg->StatusText(), AsShown(file));
    QCOMPARE(line->ElideMode(), Qt::ElideMiddle);
    QVERIFY(rig.dlg->SendButton()->isEnabled());
  }

  // A file given while the online check still runs (`orvane FILE`, a later
  // start's file) ends the check, as 打开 does: its answer never makes 更新
  // look like it sends the online update. What is wrong with a file that
  // cannot be used stays said too.
  void chosen_file_outlasts_the_online_check_data() {
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("version file read") << true << true;
    QTest::newRow("check failed") << false << true;
    QTest::newRow("missing file, version file read") << true << false;
    QTest::newRow("missing file, check failed") << false << false;
  }
  void chosen_file_outlasts_the_online_check() {
    QFETCH(bool, serverAnswers);
    QFETCH(bool, fileExists);
    TinyHttpServer server;
    server.Put("ver.txt", "20991231\n" + server.Url("pack.zip") + "\n");
    RigOptions options;
    options.plugged = false;
    options.versionUrl = serverAnswers ? server.Url("ver.txt") : server.Url("missing.txt");
    WindowRig rig(std::move(options));
    QVERIFY(rig.dlg->VersionCheckRunning());
    // Before the check's answer is handled.
    const QString file =
        fileExists ? rig.WriteSample(QStringLiteral("mine.qzv"), 4) : rig.dir.filePath(QStringLiteral("gone.qzv"));
    const QString shown = fileExists ? AsShown(file) : QStringLiteral("文件不存在：") + AsShown(file);
    rig.dlg->OpenFile(file);
    QCOMPARE(rig.dlg->StatusText(), shown);
    QVERIFY(!rig.dlg->VersionCheckRunning());
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.dlg->StatusText(), shown);
    QVERIFY(!rig.dlg->VersionCheckRunning());
    QVERIFY(rig.dlg->NetVersion() != 20991231);
    QCOMPARE(rig.dlg->SendButton()->isEnabled(), fileExists);
  }

  void drops_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("taken");  // index of the name taken, -1 none
    QTest::newRow("upper case extension") << QStringList{"A.QZV"} << 0;
    QTest::newRow("backup copy") << QStringList{"a.qzv.bak"} << -1;
    QTest::newRow("no dot") << QStringList{"update"} << -1;
    QTest::newRow("only the first counts") << QStringList{"first.qzv", "second.qzv"} << 0;
    QTest::newRow("first is no update file") << QStringList{"notes.txt", "second.qzv"} << -1;
  }
  void drops() {
    QFETCH(QStringList, names);
    QFETCH(int, taken);
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    const QString before = rig.dlg->StatusText();
    QStringList paths;
    for (const QString& n : names) paths << rig.WriteSample(n, 4);
    Drop(*rig.dlg, paths);
    if (taken < 0) {
      QCOMPARE(rig.dlg->StatusText(), before);
      QVERIFY(rig.dlg->LocalFile().empty());
      QVERIFY(!rig.dlg->SendButton()->isEnabled());
    } else {
      QCOMPARE(rig.dlg->StatusText(), AsShown(paths[taken]));
      QCOMPARE(QString::fromStdString(rig.dlg->LocalFile()), paths[taken]);
      QVERIFY(rig.dlg->SendButton()->isEnabled());
    }
  }

  // A file dropped with no device open is remembered; the connect sequence
  // then finds it named in the status line and enables Send.
  void drop_before_the_device() {
    RigOptions options;
    options.plugged = false;
    WindowRig rig(std::move(options));
    const QString file = rig.WriteSample(QStringLiteral("data.qzv"), 4);
    QVERIFY(Drop(*rig.dlg, {file}));
    QCOMPARE(rig.dlg->StatusText(), AsShown(file));
    QVERIFY(!rig.dlg->SendButton()->isEnabled());
    rig.Plug(true);
    QVERIFY(rig.WaitConnected());
    QVERIFY(rig.dlg->SendButton()->isEnabled());
  }

  // Send has the focus once it is enabled, so Enter sends; Tab reaches every
  // button; Escape ends the window like Close.
  void keyboard() {
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    QVERIFY(QTest::qWaitForWindowActive(rig.dlg.get()));
    rig.prompts.fileToChoose = rig.WriteSample(QStringLiteral("k.qzv"), 4);
    // The browse button by keyboard.
    rig.dlg->BrowseButton()->setFocus();
    QTest::keyClick(rig.dlg->BrowseButton(), Qt::Key_Space);
    QVERIFY(rig.dlg->SendButton()->isEnabled());
    rig.dlg->SendButton()->setFocus();
    QSet<QWidget*> reached;
    for (int i = 0; i < 4; ++i) {
      reached << QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(reached, (QSet<QWidget*>{rig.dlg->SendButton(), rig.dlg->ConfigButton(), rig.dlg->BrowseButton(),
                                      rig.dlg->CloseButton()}));
    QCOMPARE(QApplication::focusWidget(), rig.dlg->SendButton());
    QTest::keyClick(rig.dlg->SendButton(), Qt::Key_Return);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QVERIFY(rig.WaitConnected());
    QTRY_COMPARE(QApplication::focusWidget(), rig.dlg->SendButton());
    QTest::keyClick(rig.dlg.get(), Qt::Key_Escape);
    QVERIFY(!rig.dlg->isVisible());
  }

  // Right after start-up Send is disabled; it gets the focus when a version
  // file or a file makes it usable.
  void send_takes_the_focus_when_enabled() {
    WindowRig rig;
    QVERIFY(QTest::qWaitForWindowActive(rig.dlg.get()));
    QVERIFY(rig.WaitConnected());
    QVERIFY(QApplication::focusWidget() != rig.dlg->SendButton());
    QVERIFY(Drop(*rig.dlg, {rig.WriteSample(QStringLiteral("f.qzv"), 4)}));
    QCOMPARE(QApplication::focusWidget(), rig.dlg->SendButton());
  }

  // Config edits the settings page read at connection in the settings
  // dialog: Cancel sends nothing, OK writes the page back.
  void config_button() {
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    QVERIFY(rig.dlg->ConfigButton()->isEnabled());
    for (const bool ok : {false, true}) {
      const uint64_t written = rig.device->GetStats().pagesWritten;
      QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(rig.dlg->ConfigDialog() && rig.dlg->ConfigDialog()->isVisible());
        if (ok)
          rig.dlg->ConfigDialog()->accept();
        else
          rig.dlg->ConfigDialog()->reject();
      });
      QTest::mouseClick(rig.dlg->ConfigButton(), Qt::LeftButton);
      QCOMPARE(rig.device->GetStats().pagesWritten, written + (ok ? 1 : 0));
    }
    QCOMPARE(rig.prompts.Count(QStringLiteral("inform")), 1);
    QCOMPARE(rig.prompts.LastBox()->caption, QStringLiteral("数据更新服务"));
    QCOMPARE(rig.dlg->ProgressBar()->GetPos(), 0);
  }

  void accessible_names() {
    WindowRig rig;
    QCOMPARE(rig.dlg->SendButton()->accessibleName(), QStringLiteral("更新"));
    QCOMPARE(rig.dlg->ConfigButton()->accessibleName(), QStringLiteral("配置"));
    QCOMPARE(rig.dlg->BrowseButton()->accessibleName(), QStringLiteral("打开"));
    QCOMPARE(rig.dlg->CloseButton()->accessibleName(), QStringLiteral("关闭"));
    QCOMPARE(rig.dlg->StatusLine()->accessibleName(), rig.dlg->StatusText());
    // The status line is a status bar named by its whole text; the window
    // describes its connection on its own.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(rig.dlg->StatusLine());
    QVERIFY(status);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    const QString file = rig.WriteSample(QStringLiteral("a.qzv"), 4);
    rig.dlg->OpenFile(file);
    QCOMPARE(status->text(QAccessible::Name), AsShown(file));
    QVERIFY(rig.WaitConnected());
    QCOMPARE(rig.dlg->accessibleDescription(), QStringLiteral("连接成功！ 当前版本：20250601"));
  }

  // Every control of the template where its dialog units put it.
  void template_layout() {
    WindowRig rig;
    const DialogUnits du(rig.dlg->font());
    QCOMPARE(rig.dlg->size(), du.Size(282, 250));
    const struct {
      int id;
      QRect dlu;
    } controls[] = {{IDC_SEND, {96, 215, 84, 28}},     {IDC_CONFIG, {3, 215, 84, 28}},
                    {IDC_BROWSE, {228, 146, 42, 20}},  {IDC_GROUP_FILE, {0, 136, 282, 36}},
                    {IDC_PROGRESS, {12, 185, 258, 16}}, {IDC_GROUP_PROGRESS, {0, 173, 282, 36}},
                    {IDC_CLOSE, {194, 215, 84, 28}},   {IDC_PICTURE, {0, 0, 282, 134}},
                    {IDC_STATUS, {12, 148, 210, 18}}};
    for (const auto& c : controls) {
      QWidget* w = rig.dlg->Control(c.id);
      QVERIFY2(w, qPrintable(QString::number(c.id)));
      QCOMPARE(w->geometry(), du.Rect(c.dlu.x(), c.dlu.y(), c.dlu.width(), c.dlu.height()));
    }
    QCOMPARE(rig.dlg->minimumSize(), rig.dlg->maximumSize());
    QVERIFY(!(rig.dlg->windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void context_menu_and_about() {
    WindowRig rig;
    std::unique_ptr<QMenu> menu(rig.dlg->CreateContextMenu());
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().first()->text(), VersionItemText(brands::kBuildBrand));
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("更新记录"));
    menu->actions().first()->trigger();  // does nothing
    QVERIFY(!rig.dlg->AboutBox());

    rig.dlg->OnSysCommand(0x0000);
    rig.dlg->OnSysCommand(0x0020);
    QVERIFY(!rig.dlg->AboutBox());
    rig.dlg->OnSysCommand(0x001F);
    QVERIFY(rig.dlg->AboutBox());
    QVERIFY(rig.dlg->AboutBox()->isVisible());
    QCOMPARE(rig.dlg->AboutBox()->windowTitle(), QStringLiteral("关于 Orvane"));
    QVERIFY(rig.dlg->AboutBox()->findChild<QLabel*>() != nullptr);
    rig.dlg->OnSysCommand(0x0010);  // still the one box
    QCOMPARE(rig.dlg->findChildren<QDialog*>().size(), 1);
    rig.dlg->AboutBox()->close();
    QTRY_VERIFY(!rig.dlg->AboutBox());
  }

 private:
  PrivateRuntimeDir m_runtime;
};

ORVANE_GUI_TEST(WindowConnectionTest);
#include "window_connection_test.moc"
