// One tool per session on Windows, as the program uses it: the mutex keeps a
// second start out, the window of our class takes a later start's file (its
// full path, Chinese characters too) and system commands, and asks the tool
// to the front; a file while the tool cannot choose one is refused.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include "gui/app/single_instance.h"
#include "gui_test_main.h"

namespace orvane {

class SingleInstanceWinTest : public QObject {
  Q_OBJECT
 private slots:
  void later_start_hands_over_and_asks_to_the_front() {
    const QString dir = CSingleInstance::DefaultDirectory();
    auto first = std::make_unique<CSingleInstance>(dir);
    QVERIFY(first->TryBecomeFirst());
    {
      CSingleInstance second(dir);
      QVERIFY(!second.TryBecomeFirst());
      QVERIFY(second.Refusal().isEmpty());
    }
    QSignalSpy opened(first.get(), &CSingleInstance::OpenRequested);
    QSignalSpy fronted(first.get(), &CSingleInstance::ActivateRequested);
    QSignalSpy commands(first.get(), &CSingleInstance::SysCommandRequested);

    // The later start waits for this thread's loop, as another process would.
    QTemporaryDir files;
    const QByteArray name = QDir(files.path()).filePath(QStringLiteral("新 数据.qzv")).toUtf8();
    auto handed = std::async(std::launch::async, [&] { return CSingleInstance::AskToOpen(dir, name, {}, 5000); });
    QTRY_VERIFY(handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(handed.get());
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(QDir::fromNativeSeparators(QString::fromUtf8(opened[0][0].toByteArray())),
             QDir::fromNativeSeparators(QString::fromUtf8(name)));

    auto asked = std::async(std::launch::async, [&] { return CSingleInstance::AskToFront(dir, {}, 5000); });
    QTRY_VERIFY(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(asked.get());
    QTRY_VERIFY(fronted.count() >= 1);

    auto command = std::async(std::launch::async, [&] {
      return CSingleInstance::SendRequest(dir, QStringLiteral("UPDATE_FLASH_CLASS"), "syscommand 0x0010", 5000);
    });
    QTRY_VERIFY(command.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(command.get());
    QTRY_COMPARE(commands.count(), 1);
    QCOMPARE(commands[0][0].toUInt(), 0x0010u);

    // While a job writes the tool chooses no file: the later start hears so.
    first->SetTakesFiles([] { return false; });
    auto refused = std::async(std::launch::async, [&] { return CSingleInstance::AskToOpen(dir, name, {}, 5000); });
    QTRY_VERIFY(refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(!refused.get());
    QCOMPARE(opened.count(), 1);

    // Once the tool has ended, the next start is the first.
    first.reset();
    CSingleInstance next(dir);
    QVERIFY(next.TryBecomeFirst());
  }
};

ORVANE_GUI_TEST(SingleInstanceWinTest);

}  // namespace orvane

#include "single_instance_win_test.moc"
