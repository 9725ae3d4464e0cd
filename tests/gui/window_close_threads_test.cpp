// Closing the window while the device is written: every way of closing asks
// first, the default answer keeps the job, and the keyboard focus never lands
// where a key press would close the window. Runs the worker thread, so it is
// in the ThreadSanitizer stage too.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "gui/settings/config_dialog.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"
#include "gui_test_main.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

enum class CloseBy { CloseButton, EnterOnClose, Escape, WindowClose, SessionEnd };

// Closes the window as a user or the desktop would; for the session's end,
// whether the window let the session end.
bool CloseWindow(COrvaneDlg& dlg, CloseBy how) {
  switch (how) {
    case CloseBy::CloseButton:
      QTest::mouseClick(dlg.CloseButton(), Qt::LeftButton);
      break;
    case CloseBy::EnterOnClose:
      dlg.CloseButton()->setFocus();
      QTest::keyClick(dlg.CloseButton(), Qt::Key_Return);
      break;
    case CloseBy::Escape:
      QTest::keyClick(dlg.focusWidget() ? dlg.focusWidget() : &dlg, Qt::Key_Escape);
      break;
    case CloseBy::WindowClose:
      dlg.close();  // the title bar's ✕
      break;
    case CloseBy::SessionEnd:
      return dlg.SessionMayEnd();
  }
  return true;
}

// A window connected to its device with `file` chosen, its job started by
// Send and under way (some bytes written).
void StartJob(WindowRig& rig, const QString& file) {
  rig.prompts.fileToChoose = file;
  QVERIFY(rig.WaitConnected());
  QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
  QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
  QVERIFY(rig.dlg->JobRunning());
  QTRY_VERIFY(rig.session->m_progress.m_nBytesDone.load() > 0);
}

RigOptions SlowDevice() {
  RigOptions options;
  options.latency = std::chrono::microseconds(300);
  return options;
}

}  // namespace

class WindowCloseTest : public QObject {
  Q_OBJECT
 private slots:
  // Each way of closing during a write asks, with the window's caption;
  // No (also the box's default) keeps the window and lets the job end in
  // success, Yes closes the window (its destructor stops the job).
  void close_during_job_asks_data() {
    QTest::addColumn<CloseBy>("how");
    QTest::addColumn<bool>("stop");
    const std::pair<const char*, CloseBy> ways[] = {{"关闭", CloseBy::CloseButton},
                                                    {"Enter on 关闭", CloseBy::EnterOnClose},
                                                    {"Escape", CloseBy::Escape},
                                                    {"window close", CloseBy::WindowClose},
                                                    {"session end", CloseBy::SessionEnd}};
    for (const auto& [name, how] : ways) {
      QTest::addRow("%s, No", name) << how << false;
      QTest::addRow("%s, Yes", name) << how << true;
    }
  }
  void close_during_job_asks() {
    QFETCH(CloseBy, how);
    QFETCH(bool, stop);
    WindowRig rig(SlowDevice());
    const QString file = rig.WriteSample(QStringLiteral("c.qzv"), 128);
    StartJob(rig, file);
    if (stop) rig.prompts.stopAnswers.push_back(true);  // else the default answer
    const bool sessionMayEnd = CloseWindow(*rig.dlg, how);

    QCOMPARE(rig.prompts.Count(QStringLiteral("stop")), 1);
    const TestPrompts::Shown& question = rig.prompts.shown.back();
    QCOMPARE(question.kind, QStringLiteral("stop"));
    QCOMPARE(question.caption, QStringLiteral("数据更新服务"));
    QVERIFY(question.text.contains(QStringLiteral("是否停止更新")));
    if (stop) {
      QVERIFY(!rig.dlg->isVisible());
      QVERIFY(sessionMayEnd);
      return;  // the rig's end stops the job, as closing the window does
    }
    QVERIFY(rig.dlg->isVisible());
    QVERIFY(rig.dlg->JobRunning());
    QCOMPARE(sessionMayEnd, how != CloseBy::SessionEnd);
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QVERIFY(rig.dlg->isVisible());
  }

  // Without a write nothing is asked: the window closes at once and the
  // session may end.
  void close_without_job_does_not_ask() {
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    QVERIFY(rig.dlg->SessionMayEnd());
    QVERIFY(rig.dlg->isVisible());
    rig.dlg->close();
    QVERIFY(!rig.dlg->isVisible());
    QCOMPARE(rig.prompts.Count(QStringLiteral("stop")), 0);
  }

  // Enter starts the job; the disabled buttons hand the focus on, but not to
  // 关闭: a second Enter does nothing, Escape asks, and after No the job
  // ends in success with Send holding the focus again.
  void enter_twice_then_escape() {
    WindowRig rig(SlowDevice());
    rig.prompts.fileToChoose = rig.WriteSample(QStringLiteral("e.qzv"), 128);
    QVERIFY(rig.WaitConnected());
    QVERIFY(QTest::qWaitForWindowActive(rig.dlg.get()));
    QTest::mouseClick(rig.dlg->BrowseButton(), Qt::LeftButton);
    rig.dlg->SendButton()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), rig.dlg->SendButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(rig.dlg->JobRunning());
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != rig.dlg->CloseButton());
    QCOMPARE(focus, static_cast<QWidget*>(rig.dlg->ProgressBar()));
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Enter);
    QVERIFY(rig.dlg->isVisible());
    QCOMPARE(rig.prompts.Count(QStringLiteral("stop")), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(rig.prompts.Count(QStringLiteral("stop")), 1);
    QVERIFY(rig.dlg->isVisible());
    QVERIFY(rig.WaitVerdict());
    QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("更新成功！"));
    QTRY_COMPARE(QApplication::focusWidget(), rig.dlg->SendButton());
  }

  // Closing while the settings are being edited asks too: No keeps the
  // editor, whose OK then writes the page; Yes cancels the editor, nothing
  // is written, and the window closes once the exchange is over.
  void close_during_config_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void close_during_config() {
    QFETCH(bool, stop);
    WindowRig rig;
    QVERIFY(rig.WaitConnected());
    const uint64_t written = rig.device->GetStats().pagesWritten;
    if (stop) rig.prompts.stopAnswers.push_back(true);
    bool editorOpenAfterQuestion = false;
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY(rig.dlg->ConfigDialog() && rig.dlg->ConfigDialog()->isVisible());
      rig.dlg->close();  // the desktop asks the window to close
      editorOpenAfterQuestion = rig.dlg->ConfigDialog()->isVisible();
      if (editorOpenAfterQuestion) rig.dlg->ConfigDialog()->accept();
    });
    QTest::mouseClick(rig.dlg->ConfigButton(), Qt::LeftButton);
    QCOMPARE(rig.prompts.Count(QStringLiteral("stop")), 1);
    QCOMPARE(editorOpenAfterQuestion, !stop);
    QCOMPARE(rig.device->GetStats().pagesWritten, written + (stop ? 0 : 1));
    QCOMPARE(rig.dlg->isVisible(), !stop);
    if (!stop) QCOMPARE(rig.prompts.LastBox()->text, QStringLiteral("配置成功！"));
  }

 private:
  PrivateRuntimeDir m_runtime;
};

ORVANE_GUI_TEST(WindowCloseTest);
#include "window_close_threads_test.moc"
