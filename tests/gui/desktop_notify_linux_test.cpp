// The verdict notification against a stand-in notification server on a
// private bus: what reaches the server (names, icon, the body escaped as
// markup, urgency), that the caller never waits for its answer, and that
// without a bus nothing happens and nothing is said.
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include "gui/app/desktop_notify.h"
#include "gui_test_main.h"
#include "private_bus.h"

namespace {

struct Notification {
  QString appName;
  uint replacesId = 99;
  QString icon, summary, body;
  QStringList actions;
  QVariantMap hints;
  int timeout = 0;
};

// Takes every call and answers none, as a server that hangs would.
class FakeNotifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<Notification> calls;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
    setDelayedReply(true);
    return 0;
  }
};

class DesktopNotifyTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Whatever the machine has, this process never talks to its session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
  }

  void sendsTheVerdict_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("failure");
    QTest::addColumn<QString>("sentBody");
    QTest::addColumn<int>("urgency");
    QTest::newRow("success") << "更新成功！" << "数据已写入设备" << false << "数据已写入设备" << 1;
    // A verdict's detail may quote a version file or a path.
    QTest::newRow("markup in a failure")
        << "更新失败！" << "<b>x</b> & <img src=\"file:///etc/passwd\"> a&amp;b" << true
        << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=\"file:///etc/passwd\"&gt; a&amp;amp;b" << 2;
    QTest::newRow("control characters")
        << "更新失败！" << QString::fromUtf8("a\x01" "b\nc\td\x1b[2J") << true
        << QString::fromUtf8("a\xEF\xBF\xBD" "b\nc\td\xEF\xBF\xBD[2J") << 2;
  }

  void sendsTheVerdict() {
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(bool, failure);
    QFETCH(QString, sentBody);
    QFETCH(int, urgency);
    orvane::test::PrivateBus privateBus;
    if (privateBus.Address().empty()) QSKIP("dbus-daemon is not installed");
    const QString address = QString::fromStdString(privateBus.Address());
    QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
    FakeNotifications fake;
    QVERIFY(server.isConnected() && client.isConnected());
    QVERIFY(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                  QDBusConnection::ExportAllSlots));

    // The server never answers; a caller that waited would stand still for
    // D-Bus's 25 s time-out.
    QElapsedTimer sending;
    sending.start();
    orvane::NotifyDesktop(client, title, body, failure);
    QVERIFY2(sending.elapsed() < 5000, "NotifyDesktop waited for the server");

    QTRY_COMPARE(fake.calls.size(), 1);
    const Notification& n = fake.calls.front();
    QCOMPARE(n.appName, QStringLiteral("数据更新服务"));
    QCOMPARE(n.replacesId, 0u);
    QCOMPARE(n.icon, QStringLiteral("orvane"));
    QCOMPARE(n.summary, title);
    QCOMPARE(n.body, sentBody);
    QVERIFY(n.actions.isEmpty());
    QCOMPARE(n.timeout, -1);
    // The protocol's urgency is a byte; servers ignore other types.
    const QVariant u = n.hints.value(QStringLiteral("urgency"));
    QCOMPARE(u.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(int(u.value<uchar>()), urgency);
  }

  // Named connections outlive a row; the next row's bus is another one.
  void cleanup() {
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }

  void silentWithoutABus() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    orvane::NotifyDesktop(QStringLiteral("更新成功！"), QStringLiteral("body"), false);
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
    QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/other"), QStringLiteral("nowhere"));
    orvane::NotifyDesktop(nowhere, QStringLiteral("更新失败！"), QStringLiteral("body"), true);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
  }
};

}  // namespace

ORVANE_GUI_TEST(DesktopNotifyTest);

#include "desktop_notify_linux_test.moc"
