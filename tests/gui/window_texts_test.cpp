// Texts of the main window that do not need a device: how untrusted texts
// are shown, the version item, the test on dropped names, the status line and
// the message boxes.
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "core/brands.h"
#include "gui/app/display_text.h"
#include "gui/app/orvane_app.h"
#include "gui/app/prompts.h"
#include "gui/app/window_parts.h"
#include "gui_test_main.h"

using namespace orvane;

class WindowTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void visible_controls_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("chinese stays") << QStringLiteral("网络版本号：20261120") << QStringLiteral("网络版本号：20261120");
    QTest::newRow("line end dropped") << QStringLiteral("20261120\r\n") << QStringLiteral("20261120");
    QTest::newRow("escape sequence shown") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\\x1B[2Jb");
    QTest::newRow("inner line break shown") << QStringLiteral("a\nb") << QStringLiteral("a\\x0Ab");
    QTest::newRow("C1 control") << QString::fromUtf8("a\xc2\x9b" "b") << QStringLiteral("a\\x9Bb");
    QTest::newRow("right-to-left override") << QString::fromUtf8("exe.\xe2\x80\xaeqzv") << QStringLiteral("exe.\\u202Eqzv");
    QTest::newRow("markup stays text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
  }
  void visible_controls() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(VisibleControls(in), out);
  }

  void version_item() {
    // Brand 7 shows no name, brand 1 its short form, others their name.
    QCOMPARE(VersionItemText(brands::kBrand7), QStringLiteral("版本100"));
    QCOMPARE(VersionItemText(brands::kBrand1), QStringLiteral("凯维达版本100"));
    QCOMPARE(VersionItemText(brands::kBrand2), QStringLiteral("瑞克T版本100"));
    QCOMPARE(VersionItemText(brands::kUnbranded), QString(21, u' ') + QStringLiteral("版本100"));
  }

  // --help and --version are found before the application object (and a
  // display) exists; after "--" and as --version-url's value they are words.
  void answer_without_display_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("answer");  // "usage", "version" or empty
    QTest::newRow("help") << QStringList{"--help"} << "usage";
    QTest::newRow("short help") << QStringList{"-h"} << "usage";
    QTest::newRow("version") << QStringList{"--version"} << "version";
    QTest::newRow("after other options") << QStringList{"--virtual-device", "a.qzv", "--version"} << "version";
    QTest::newRow("a file named --help") << QStringList{"--", "--help"} << "";
    QTest::newRow("a URL named --help") << QStringList{"--version-url", "--help"} << "";
    QTest::newRow("neither") << QStringList{"--virtual-device", "a.qzv"} << "";
  }
  void answer_without_display() {
    QFETCH(QStringList, args);
    QFETCH(QString, answer);
    std::vector<QByteArray> bytes{"orvane"};
    for (const QString& a : args) bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) argv.push_back(b.constData());
    const std::optional<std::string> got = AnswerWithoutDisplay(int(argv.size()), argv.data());
    if (answer.isEmpty()) {
      QVERIFY(!got);
      return;
    }
    QVERIFY(got);
    QCOMPARE(*got, answer == QLatin1String("usage") ? AppUsage() : AppVersionText());
  }

  void dropped_names_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper case") << "/tmp/A.QZV" << true;
    QTest::newRow("lower case") << "/tmp/data.qzv" << true;
    QTest::newRow("mixed case") << "/tmp/data.QzV" << true;
    QTest::newRow("backup") << "/tmp/data.qzv.bak" << false;
    QTest::newRow("no dot: the whole path is compared") << "/tmp/qzv" << false;
    QTest::newRow("dot only in a folder") << "/tmp/x.qzv/file" << false;
    QTest::newRow("other type") << "/tmp/data.zip" << false;
  }
  void dropped_names() {
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(IsUpdateFileName(path), accepted);
  }

  // The status line keeps the text as set, draws it with control characters
  // made visible and shortens it in the middle when it does not fit.
  void status_line() {
    CStatusLine line;
    line.resize(200, 20);
    const QString path = QStringLiteral("/home/user/") + QString(60, u'x') + QStringLiteral("/update.qzv");
    line.setText(path);
    QCOMPARE(line.text(), path);
    QVERIFY(line.ShownText().contains(QChar(0x2026)));
    QVERIFY(line.ShownText().endsWith(QStringLiteral("update.qzv")));
    QVERIFY(!line.toolTip().isEmpty());
    QVERIFY(!line.toolTip().contains(QStringLiteral("<b>")));

    line.setText(QStringLiteral("<b>1</b>\x1b"));
    QCOMPARE(line.DisplayText(), QStringLiteral("<b>1</b>\\x1B"));
    QCOMPARE(line.accessibleName(), line.DisplayText());
  }

  // Texts from the network end up in message boxes as plain text.
  void message_boxes_are_plain() {
    const QString hostile = QStringLiteral("<img src=x><b>bold</b>\x1b");
    for (BoxKind kind : {BoxKind::Question, BoxKind::Information, BoxKind::Error}) {
      std::unique_ptr<QMessageBox> box(MakeMessageBox(nullptr, kind, QStringLiteral("数据更新服务"), hostile));
      QCOMPARE(box->textFormat(), Qt::PlainText);
      QCOMPARE(box->text(), QStringLiteral("<img src=x><b>bold</b>\\x1B"));
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      QVERIFY(label);
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    std::unique_ptr<QMessageBox> question(MakeMessageBox(nullptr, BoxKind::Question, QString(), QString()));
    QCOMPARE(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    std::unique_ptr<QMessageBox> error(MakeMessageBox(nullptr, BoxKind::Error, QString(), QString()));
    QCOMPARE(error->icon(), QMessageBox::Critical);
    QVERIFY(error->windowTitle().isEmpty());
  }

  void file_filters() {
    QCOMPARE(UpdateFileFilters(), QStringLiteral("Update File(*.qzv);;All File(*.*)"));
  }
};

ORVANE_GUI_TEST(WindowTextsTest);
#include "window_texts_test.moc"
