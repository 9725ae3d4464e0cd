// One tool per user session: a second start brings the first to the front
// and ends; a lock without a running tool, or left by a process that ended,
// never blocks or hangs a start; requests over the socket.
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>

#include <future>

#include "gui/app/orvane_app.h"
#include "gui/app/single_instance.h"
#include "gui/ui/shade_button_st.h"
#include "gui_test_main.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  // The second start finds the first, which comes back from the minimised
  // state where it was, and gets the activation token.
  void second_start_brings_the_first_to_the_front() {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    WindowRig rig;
    connect(&first, &CSingleInstance::ActivateRequested, rig.dlg.get(), &COrvaneDlg::BringToFront);
    const QRect where = rig.dlg->geometry();
    rig.dlg->showMinimized();
    QTRY_VERIFY(rig.dlg->isMinimized());

    CSingleInstance second(dir.path());
    QVERIFY(!second.TryBecomeFirst());
    // The second start blocks on its socket; the first answers from this
    // thread's event loop.
    auto asked = std::async(std::launch::async, [&] {
      return CSingleInstance::AskToFront(dir.path(), "token-42", 3000);
    });
    QTRY_VERIFY(!rig.dlg->isMinimized());
    QVERIFY(asked.get());
    QVERIFY(rig.dlg->isVisible());
    QCOMPARE(rig.dlg->geometry(), where);
    QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-42"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
  }

  // A second start with a file hands its absolute path (spaces, non-ASCII)
  // to the first, which chooses it and comes to the front; hostile "open"
  // requests choose nothing.
  void second_start_hands_over_a_file() {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    WindowRig rig;
    ConnectInstance(first, *rig.dlg);
    QVERIFY(rig.WaitConnected());
    const QString file = rig.WriteSample(QStringLiteral("新 数据.qzv"));
    QSignalSpy opened(&first, &CSingleInstance::OpenRequested);
    const QString bad = QDir(dir.path()).filePath(QStringLiteral("x.qzv"));
    const QByteArray badB64 = QFile::encodeName(bad).toBase64();
    for (const QByteArray& line :
         {QByteArray("open"), QByteArray("open !!notbase64"), "open " + QByteArray("x.qzv").toBase64(),
          "open " + QByteArray("/tmp/a\nb.qzv").toBase64(),
          "open " + ("/" + QByteArray(5000, 'a')).toBase64(), "open " + badB64 + " tok\x01",
          "open " + badB64 + " a b"}) {
      auto sent = std::async(std::launch::async, [&] {
        return CSingleInstance::SendRequest(dir.path(), QStringLiteral("UPDATE_FLASH_CLASS"), line, 3000);
      });
      QTRY_VERIFY(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
      sent.get();
    }
    QTest::qWait(50);
    QCOMPARE(opened.count(), 0);

    rig.dlg->showMinimized();
    QTRY_VERIFY(rig.dlg->isMinimized());
    const QString relative = QDir(QDir::currentPath()).relativeFilePath(file);
    auto asked = std::async(std::launch::async, [&] { return CSingleInstance::AskToOpen(dir.path(), relative, {}, 3000); });
    QTRY_COMPARE(rig.dlg->StatusText(), file);
    QVERIFY(asked.get());
    QTRY_VERIFY(!rig.dlg->isMinimized());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(rig.dlg->LocalFile(), std::string(QFile::encodeName(file).constData()));
    QVERIFY(rig.dlg->SendButton()->isEnabled());
  }

  // A sibling tool listening under its own class name is found too.
  void sibling_is_asked_in_turn() {
    QTemporaryDir dir;
    QLocalServer sibling;
    QVERIFY(sibling.listen(QDir(dir.path()).filePath(QStringLiteral("UPDATE_DATA_CLASS"))));
    QByteArray line;
    connect(&sibling, &QLocalServer::newConnection, this, [&] {
      QLocalSocket* s = sibling.nextPendingConnection();
      connect(s, &QLocalSocket::readyRead, s, [&line, s] {
        line += s->readAll();
        s->write("ok\n");
      });
    });
    auto asked = std::async(std::launch::async, [&] { return CSingleInstance::AskToFront(dir.path(), {}, 3000); });
    QTRY_COMPARE(line, QByteArray("activate\n"));
    QVERIFY(asked.get());
  }

  // The lock held but nobody listening (a tool still starting): the second
  // start gives up at once, without waiting out its time-outs.
  void nobody_answers() {
    QTemporaryDir dir;
    QLockFile held(QDir(dir.path()).filePath(QLatin1String(kInstanceLockName)));
    QVERIFY(held.tryLock(0));
    CSingleInstance second(dir.path());
    QVERIFY(!second.TryBecomeFirst());
    QElapsedTimer t;
    t.start();
    QVERIFY(!CSingleInstance::AskToFront(dir.path(), {}, 3000));
    QVERIFY(t.elapsed() < 2000);
  }

  // A lock left by a process that no longer runs does not count, and a new
  // start works once the first has ended.
  void stale_lock_and_restart() {
    QTemporaryDir dir;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    {
      QFile lock(QDir(dir.path()).filePath(QLatin1String(kInstanceLockName)));
      QVERIFY(lock.open(QIODevice::WriteOnly));
      lock.write(QByteArray::number(child) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                 QSysInfo::machineHostName().toUtf8() + "\n");
    }
    // A socket file a crashed run left behind is replaced.
    {
      QFile stale(QDir(dir.path()).filePath(QStringLiteral("UPDATE_FLASH_CLASS")));
      QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    {
      CSingleInstance first(dir.path());
      QVERIFY(first.TryBecomeFirst());
      QSignalSpy commands(&first, &CSingleInstance::SysCommandRequested);
      auto sent = std::async(std::launch::async, [&] {
        return CSingleInstance::SendRequest(dir.path(), QStringLiteral("UPDATE_FLASH_CLASS"), "syscommand 0x0010", 3000);
      });
      QTRY_COMPARE(commands.size(), 1);
      QCOMPARE(commands.first().first().toUInt(), 0x0010u);
      QVERIFY(sent.get());
      CSingleInstance second(dir.path());
      QVERIFY(!second.TryBecomeFirst());
    }
    CSingleInstance again(dir.path());
    QVERIFY(again.TryBecomeFirst());
  }

  // Only this user may connect.
  void socket_is_private() {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    const QFileInfo socket(QDir(dir.path()).filePath(QStringLiteral("UPDATE_FLASH_CLASS")));
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
  }

 private:
  PrivateRuntimeDir m_runtime;
};

ORVANE_GUI_TEST(SingleInstanceTest);
#include "single_instance_test.moc"
