// One tool per user session: a second start brings the first to the front
// and ends; a lock without a running tool, or left by a process that ended,
// never blocks or hangs a start; requests over the socket.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <vector>

#include "gui/app/display_text.h"
#include "gui/app/orvane_app.h"
#include "gui/app/single_instance.h"
#include "gui/app/window_parts.h"
#include "gui/ui/shade_button_st.h"
#include "gui_test_main.h"
#include "window_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// An environment variable set (or unset) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value, bool set = true)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    if (set)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }

 private:
  const char* m_name;
  bool m_had;
  QByteArray m_old;
};

QByteArray Bytes(const QString& path) { return QFile::encodeName(path); }

// A raw connection to the tool's socket, as a later start of any kind makes it.
int ConnectRaw(const QString& dir) {
  const QByteArray path = Bytes(QDir(dir).filePath(QLatin1String(kWindowClassName)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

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
          "open " + QByteArray("/tmp/a\0b.qzv", 12).toBase64(),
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
    auto asked = std::async(std::launch::async, [&] {
      return CSingleInstance::AskToOpen(dir.path(), QFile::encodeName(relative), {}, 3000);
    });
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

  // The lock and the socket live only in a folder of this user that nobody
  // else may enter: the runtime directory when it is ours, else orvane-UID in
  // the temporary folder; a link or another user's folder is never used.
  void private_folder_data() {
    QTest::addColumn<QString>("runtime");   // "ours", "open", "foreign", "unset"
    QTest::addColumn<QString>("fallback");  // "missing", "link", "foreign"
    QTest::addColumn<QString>("chosen");    // "runtime", "fallback", "" (none)
    QTest::newRow("runtime folder of ours") << "ours" << "missing" << "runtime";
    QTest::newRow("runtime folder open to others is closed") << "open" << "missing" << "runtime";
    QTest::newRow("no runtime folder") << "unset" << "missing" << "fallback";
    QTest::newRow("runtime folder of another user") << "foreign" << "missing" << "fallback";
    QTest::newRow("fallback is a link to a shared folder") << "unset" << "link" << "";
    QTest::newRow("fallback of another user") << "unset" << "foreign" << "";
  }
  void private_folder() {
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, chosen);
    if ((runtime == QLatin1String("foreign") || fallback == QLatin1String("foreign")) && ::geteuid() != 0)
      QSKIP("making a folder of another user needs root");
    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString own = tmp + QStringLiteral("/orvane-") + QString::number(::geteuid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(::chmod(Bytes(shared).constData(), 01777) == 0);
    QVERIFY(::mkdir(Bytes(run).constData(), runtime == QLatin1String("open") ? 0755 : 0700) == 0);
    QVERIFY(::chmod(Bytes(run).constData(), runtime == QLatin1String("open") ? 0755 : 0700) == 0);
    if (runtime == QLatin1String("foreign")) QVERIFY(::chown(Bytes(run).constData(), 65534, 65534) == 0);
    if (fallback == QLatin1String("link")) QVERIFY(::symlink(Bytes(shared).constData(), Bytes(own).constData()) == 0);
    if (fallback == QLatin1String("foreign")) {
      QVERIFY(::mkdir(Bytes(own).constData(), 0700) == 0);
      QVERIFY(::chown(Bytes(own).constData(), 65534, 65534) == 0);
    }
    ScopedEnv xdg("XDG_RUNTIME_DIR", Bytes(run), runtime != QLatin1String("unset"));
    ScopedEnv tmpdir("TMPDIR", Bytes(tmp));
    QString why;
    const QString got = CSingleInstance::DefaultDirectory(&why);
    const QString expected = chosen == QLatin1String("runtime")    ? run
                             : chosen == QLatin1String("fallback") ? own
                                                                   : QString();
    QCOMPARE(got, expected);
    QCOMPARE(why.isEmpty(), !expected.isEmpty());
    if (!expected.isEmpty()) {
      struct stat st {};
      QVERIFY(::lstat(Bytes(expected).constData(), &st) == 0);
      QVERIFY(S_ISDIR(st.st_mode));
      QCOMPARE(st.st_uid, ::geteuid());
      QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    // Nothing was put in the shared folder, nor left open.
    QVERIFY(QDir(shared).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  }

  // Whatever is in the way of the lock or the socket: a lock without a live
  // holder is taken over, whatever it holds; anything else is refused with
  // a reason, never waited on (a fifo) and never passed off as another tool.
  void in_the_way_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("first");
    QTest::newRow("empty lock") << "empty lock" << true;
    QTest::newRow("garbage lock") << "garbage lock" << true;
    QTest::newRow("stale socket") << "stale socket" << true;
    QTest::newRow("fifo at the lock") << "fifo lock" << false;
    QTest::newRow("folder at the lock") << "folder lock" << false;
    QTest::newRow("link at the lock") << "link lock" << false;
    QTest::newRow("folder at the socket") << "folder socket" << false;
  }
  void in_the_way() {
    QFETCH(QString, what);
    QFETCH(bool, first);
    QTemporaryDir dir;
    const QByteArray lock = Bytes(QDir(dir.path()).filePath(QLatin1String(kInstanceLockName)));
    const QByteArray socket = Bytes(QDir(dir.path()).filePath(QLatin1String(kWindowClassName)));
    if (what == QLatin1String("empty lock") || what == QLatin1String("garbage lock")) {
      std::ofstream out(lock.toStdString(), std::ios::binary);
      if (what == QLatin1String("garbage lock")) out << "\xff\x01not a process\n-7\n";
    } else if (what == QLatin1String("stale socket")) {
      // Bound by a run that has ended.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socket.constData(), size_t(socket.size()));
      QVERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0);
      ::close(fd);
    } else if (what == QLatin1String("fifo lock")) {
      QVERIFY(::mkfifo(lock.constData(), 0600) == 0);
    } else if (what == QLatin1String("folder lock")) {
      QVERIFY(::mkdir(lock.constData(), 0700) == 0);
    } else if (what == QLatin1String("link lock")) {
      const QByteArray target = Bytes(dir.filePath(QStringLiteral("elsewhere")));
      std::ofstream(target.toStdString()) << "x";
      QVERIFY(::symlink(target.constData(), lock.constData()) == 0);
    } else if (what == QLatin1String("folder socket")) {
      QVERIFY(::mkdir(socket.constData(), 0700) == 0);
    }
    CSingleInstance instance(dir.path());
    QCOMPARE(instance.TryBecomeFirst(), first);
    QCOMPARE(instance.Refusal().isEmpty(), first);
    if (!first) {
      // A refused start holds nothing: once the way is clear, a start runs.
      QVERIFY(::remove((what.endsWith(QLatin1String("socket")) ? socket : lock).constData()) == 0);
      CSingleInstance after(dir.path());
      QVERIFY(after.TryBecomeFirst());
      return;
    }
    QSignalSpy commands(&instance, &CSingleInstance::SysCommandRequested);
    auto sent = std::async(std::launch::async, [&] {
      return CSingleInstance::SendRequest(dir.path(), QLatin1String(kWindowClassName), "syscommand 16", 3000);
    });
    QTRY_COMPARE(commands.size(), 1);
    QVERIFY(sent.get());
    CSingleInstance second(dir.path());
    QVERIFY(!second.TryBecomeFirst());
    QVERIFY(second.Refusal().isEmpty());
  }

  // A request the tool did not answer did not arrive: the later start must
  // not take it as delivered (its file would be lost without a word).
  void unanswered_request_fails() {
    QTemporaryDir dir;
    QLocalServer dropper;
    QVERIFY(dropper.listen(QDir(dir.path()).filePath(QLatin1String(kWindowClassName))));
    connect(&dropper, &QLocalServer::newConnection, this, [&] {
      QLocalSocket* s = dropper.nextPendingConnection();
      connect(s, &QLocalSocket::readyRead, s, [s] {
        s->readAll();
        s->abort();
      });
    });
    auto asked = std::async(std::launch::async, [&] {
      return CSingleInstance::AskToOpen(dir.path(), "/tmp/x.qzv", {}, 3000);
    });
    QTRY_VERIFY(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(!asked.get());
  }

  // Out of descriptors, the tool cannot take a connection; it keeps
  // listening and takes it, and later ones, once it has room again.
  void listens_on_after_descriptor_exhaustion() {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    QSignalSpy commands(&first, &CSingleInstance::SysCommandRequested);

    // Every descriptor under a low ceiling taken, but one for the later start.
    struct Exhaustion {
      rlimit old{};
      std::vector<int> filler;
      void Fill() {
        int highest = 0;
        for (const QString& e : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
          highest = std::max(highest, e.toInt());
        ::getrlimit(RLIMIT_NOFILE, &old);
        rlimit low = old;
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, rlim_t(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
        ::close(filler.back());
        filler.pop_back();
      }
      void End() {
        for (const int fd : filler) ::close(fd);
        filler.clear();
        if (old.rlim_cur) ::setrlimit(RLIMIT_NOFILE, &old);
        old = {};
      }
      ~Exhaustion() { End(); }
    } exhaustion;
    exhaustion.Fill();
    const int client = ConnectRaw(dir.path());
    QVERIFY(client >= 0);
    QVERIFY(::write(client, "syscommand 16\n", 14) == 14);
    // The tool sees the connection and cannot take it.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCOMPARE(commands.size(), 0);
    exhaustion.End();

    QTRY_COMPARE(commands.size(), 1);
    char answer[8] = {};
    QCOMPARE(::read(client, answer, sizeof(answer)), ssize_t(3));
    QCOMPARE(QByteArray(answer), QByteArray("ok\n"));
    ::close(client);
    auto sent = std::async(std::launch::async, [&] {
      return CSingleInstance::SendRequest(dir.path(), QLatin1String(kWindowClassName), "syscommand 16", 3000);
    });
    QTRY_COMPARE(commands.size(), 2);
    QVERIFY(sent.get());
  }

  // Names are bytes: a later start's file whose name holds control
  // characters, a right-to-left override or bytes that are no UTF-8 is
  // chosen as it is, and the status line shows it with the controls visible.
  void hands_over_any_name_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("line end") << QByteArray("a\nb.qzv");
    QTest::newRow("escape and bell") << QByteArray("\x1b[31mred\x07.qzv");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe.qzv");
    QTest::newRow("right-to-left override") << QByteArray("evil\xe2\x80\xaevzq.qzv");
  }
  void hands_over_any_name() {
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    WindowRig rig;
    ConnectInstance(first, *rig.dlg);
    QVERIFY(rig.WaitConnected());
    const QString before = rig.WriteSample(QStringLiteral("before.qzv"), 4);
    rig.dlg->OpenFile(before);
    const QByteArray path = Bytes(rig.dir.path()) + '/' + name;
    {
      const std::vector<uint8_t> bytes = SampleUpdateBytes(4);
      std::ofstream out(path.toStdString(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      QVERIFY(bool(out));
    }
    auto asked = std::async(std::launch::async, [&] { return CSingleInstance::AskToOpen(dir.path(), path, {}, 3000); });
    QTRY_COMPARE(QByteArray::fromStdString(rig.dlg->LocalFile()), path);
    QVERIFY(asked.get());
    const QString display = rig.dlg->StatusLine()->DisplayText();
    QCOMPARE(display, VisibleControls(QFile::decodeName(path)));
    for (const QChar c : display) QVERIFY(c.unicode() >= 0x20 && c.unicode() != 0x7F && c.unicode() != 0x202E);
    QVERIFY(rig.dlg->SendButton()->isEnabled());
  }

  // While a job writes, a later start's file is not chosen (as a drop is
  // not): the start is told so instead of losing it without a word.
  void file_during_a_job_is_refused() {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    QVERIFY(first.TryBecomeFirst());
    RigOptions options;
    options.latency = std::chrono::microseconds(2000);
    WindowRig rig(std::move(options));
    ConnectInstance(first, *rig.dlg);
    QVERIFY(rig.WaitConnected());
    const QString file = rig.WriteSample(QStringLiteral("job.qzv"), 64);
    rig.dlg->OpenFile(file);
    QTest::mouseClick(rig.dlg->SendButton(), Qt::LeftButton);
    QVERIFY(rig.dlg->JobRunning());
    const QByteArray other = Bytes(rig.WriteSample(QStringLiteral("other.qzv"), 4));
    auto asked = std::async(std::launch::async, [&] { return CSingleInstance::AskToOpen(dir.path(), other, {}, 3000); });
    QTRY_VERIFY(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(rig.dlg->JobRunning());  // the answer came while the job ran
    QVERIFY(!asked.get());
    QCOMPARE(QString::fromStdString(rig.dlg->LocalFile()), file);
    QVERIFY(rig.WaitVerdict());
  }

  // A later start's path and token go only to a tool of this user, even
  // where another user's socket waits under the tool's name.
  void requests_go_only_to_this_user() {
    if (::geteuid() != 0) QSKIP("a tool of another user needs root to stand in");
    QTemporaryDir dir;
    QVERIFY(::chmod(Bytes(dir.path()).constData(), 0777) == 0);
    const QByteArray path = Bytes(QDir(dir.path()).filePath(QLatin1String(kWindowClassName)));
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // Another user's listener that takes everything.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
          ::chmod(path.constData(), 0777) != 0 || ::listen(fd, 4) != 0)
        ::_exit(1);
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        char buffer[8192];
        if (::read(c, buffer, sizeof(buffer)) > 0 && ::write(c, "ok\n", 3) != 3) ::_exit(1);
        ::close(c);
      }
    }
    ::close(ready[1]);
    char r = 0;
    const bool listening = ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    const bool sent =
        listening && CSingleInstance::SendRequest(dir.path(), QLatin1String(kWindowClassName), "activate tok", 3000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY(listening);
    QVERIFY(!sent);
  }

 private:
  PrivateRuntimeDir m_runtime;
};

ORVANE_GUI_TEST(SingleInstanceTest);
#include "single_instance_linux_test.moc"
