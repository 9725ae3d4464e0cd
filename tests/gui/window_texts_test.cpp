// Texts of the main window that do not need a device: how untrusted texts
// are shown, the version item, the test on dropped names, the status line and
// the message boxes.
#include <QAbstractButton>
#include <QPushButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

#include <memory>

#include "core/brands.h"
#include "gui/app/display_text.h"
#include "gui/app/history_dlg.h"
#include "gui/app/orvane_app.h"
#include "gui/app/prompts.h"
#include "gui/app/window_parts.h"
#include "gui/ui/translations.h"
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
    QCOMPARE(UpdateFileFilters(), QStringLiteral("Update File(*.qzv);;All File(*)"));
  }

  // "All File" lists a file whose name has no dot, and a name typed without
  // an extension is the file of that name, not NAME.file.
  void file_dialog_takes_names_without_a_dot() {
    QTemporaryDir dir;
    for (const char* name : {"update", "a.qzv", "notes.txt"}) {
      QFile f(dir.filePath(QString::fromLatin1(name)));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QFileDialog> dialog(MakeUpdateFileDialog(nullptr));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    dialog->open();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list);
    const auto listed = [&] {
      QStringList names;
      const QModelIndex root = list->rootIndex();
      for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
      names.sort();
      return names;
    };
    QTRY_COMPARE(listed(), QStringList{QStringLiteral("a.qzv")});
    dialog->selectNameFilter(UpdateFileFilters().split(QStringLiteral(";;")).at(1));
    QTRY_COMPARE(listed(), (QStringList{QStringLiteral("a.qzv"), QStringLiteral("notes.txt"), QStringLiteral("update")}));

    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QStringLiteral("update"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->selectedFiles(), QStringList{dir.filePath(QStringLiteral("update"))});
  }

  // A record's cells: local time, the versions, the result in words, texts
  // from the file as plain text.
  void history_rows() {
    const QByteArray oldTz = qgetenv("TZ");
#ifdef _WIN32
    qputenv("TZ", "CST-8");  // the C runtime's form: hours west of UTC
#else
    qputenv("TZ", "Asia/Shanghai");
#endif
    tzset();
    HistoryRecord r;
    r.time = "2026-12-31T18:30:05Z";
    r.model = "QZ-7";
    r.brand = "数据";
    r.versionBefore = 20261001;
    r.versionAfter = 20261120;
    r.fileName = "a\x1b.qzv";
    r.outcome = "success";
    r.seconds = 12.46;
    QCOMPARE(HistoryRowTexts(r), (QStringList{"2027-01-01 02:30:05", "QZ-7 数据", "20261001", "20261120",
                                              "a\\x1B.qzv", "成功", "12.5 秒"}));
    r.versionBefore = 0;
    r.versionAfter.reset();
    r.time = "yesterday";
    const QStringList cells = HistoryRowTexts(r);
    QCOMPARE(cells.at(0), QStringLiteral("yesterday"));
    QCOMPARE(cells.at(2), QStringLiteral("—"));
    QCOMPARE(cells.at(3), QStringLiteral("?"));
    // The table words every outcome as the history's own listing does; a word
    // it does not know is shown as it is.
    for (const char* word : {kOutcomeSuccess, kOutcomeFailed, kOutcomeCancelled, kOutcomeInterrupted, kOutcomeStarted}) {
      HistoryRecord record;
      record.outcome = word;
      QCOMPARE(HistoryOutcomeText(word), QString::fromStdString(HistoryOutcomeText(record)));
    }
    QCOMPARE(HistoryOutcomeText("later<b>"), QStringLiteral("later<b>"));
    if (oldTz.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", oldTz);
    tzset();
  }

  // The table copies the selected row (all rows when none is), and exports
  // every record as one JSON array that reads back as the history's lines.
  void history_copy_and_export() {
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("history"))).toStdString();
    HistoryRecord r;
    r.time = "2026-12-12T14:00:00Z";
    r.model = "QZ-7";
    r.fileName = "old.qzv";
    r.outcome = "success";
    QVERIFY(AppendHistory(path, r, nullptr));
    r.time = "2026-12-12T15:00:00Z";
    r.fileName = "new \"x\".qzv";
    r.outcome = "failed";
    QVERIFY(AppendHistory(path, r, nullptr));

    CHistoryDialog dialog(path);
    QTRY_VERIFY(dialog.Loaded());
    QCOMPARE(dialog.Table()->rowCount(), 2);
    QCOMPARE(dialog.Table()->item(0, 4)->text(), QStringLiteral("new \"x\".qzv"));  // newest first
    QCOMPARE(dialog.Text().count(u'\n'), 2);
    dialog.Table()->selectRow(1);
    QTest::mouseClick(dialog.CopyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), dialog.Text());
    QVERIFY(dialog.Text().startsWith(dialog.Table()->item(1, 0)->text() + u'\t'));
    QVERIFY(dialog.Text().contains(QStringLiteral("\told.qzv\t")));
    QCOMPARE(dialog.Text().count(u'\n'), 1);

    const QString out = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(dialog.ExportTo(out));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray records = doc.array();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).toObject().value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-12T14:00:00Z"));
    QVERIFY(dialog.Note()->text().contains(out));
    QVERIFY(!dialog.ExportTo(dir.filePath(QStringLiteral("no/such/folder/x.json"))));
  }

  // Texts from the history are shown, copied and exported as `orvane-cli
  // history` prints them: no control or bidirectional character raw (a
  // pasted line could drive a terminal, an override would turn
  // "evil\u202Eexe.qzv" around), and no credentials of an archive's URL.
  void history_escapes_what_it_shows_and_copies() {
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("history"))).toStdString();
    const std::string hostile = "a\x1b]0;x\x07\x0e\xc2\x9b\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8\\b";
    const std::string escaped = "a\\x1B]0;x\\x07\\x0E\\u009B\\u202E\\u2066\\u2028\\\\b";
    HistoryRecord r;
    r.time = "2026-12-12T14:00:00Z" + hostile;  // no time: shown as it is
    r.model = hostile;
    r.brand = hostile;
    r.fileName = hostile + ".qzv";
    r.outcome = "later" + hostile;  // a word this version does not know
    r.verdict = hostile;
    r.reason = hostile;
    r.archiveUrl = "http://user:secret@example.com/a.zip";
    QVERIFY(AppendHistory(path, r, nullptr));
    CHistoryDialog dialog(path);
    QTRY_VERIFY(dialog.Loaded());
    QCOMPARE(dialog.Table()->rowCount(), 1);
    const QString shown = QString::fromStdString(escaped);
    QCOMPARE(dialog.Table()->item(0, 1)->text(), shown + u' ' + shown);
    QCOMPARE(dialog.Table()->item(0, 4)->text(), shown + QStringLiteral(".qzv"));
    auto raw = [](const QString& text) {
      for (const char32_t c : text.toUcs4())
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
            c == 0x2028)
          return true;
      return false;
    };
    QString all = dialog.Text() + dialog.Table()->item(0, 5)->toolTip();
    all.remove(u'\n').remove(u'\t');  // the copy's own line and cell breaks
    QVERIFY2(!raw(all), qPrintable(all));
    QVERIFY(all.contains(shown));

    const QString out = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(dialog.ExportTo(out));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\n');
    QVERIFY2(!raw(text), bytes.constData());
    QVERIFY(!bytes.contains("secret"));
    // Escaped as JSON, so the export still reads back as the history holds it.
    const QJsonObject record = QJsonDocument::fromJson(bytes).array().at(0).toObject();
    QCOMPARE(record.value(QStringLiteral("verdict")).toString(), QString::fromStdString(hostile));
  }

  // A long history lists its newest jobs, newest first, and says that older
  // ones are not listed.
  void history_lists_the_newest() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history"));
    QByteArray lines;
    HistoryRecord r;
    r.time = "2026-12-12T14:00:00Z";
    r.outcome = kOutcomeSuccess;
    for (size_t i = 0; i < kHistoryListed + 5; ++i) {
      r.id = std::to_string(i);
      r.fileName = "job " + std::to_string(i) + ".qzv";
      lines += QByteArray::fromStdString(HistoryRecordToJson(r)) + '\n';
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(lines), lines.size());
    file.close();
    CHistoryDialog dialog(QFile::encodeName(path).toStdString());
    QTRY_VERIFY(dialog.Loaded());
    QCOMPARE(dialog.Table()->rowCount(), int(kHistoryListed));
    QCOMPARE(dialog.Table()->item(0, 4)->text(), QStringLiteral("job %1.qzv").arg(kHistoryListed + 4));
    QCOMPARE(dialog.Table()->item(int(kHistoryListed) - 1, 4)->text(), QStringLiteral("job 5.qzv"));
    QVERIFY2(dialog.Note()->text().contains(QStringLiteral("只列出了最近的 %1 次更新").arg(kHistoryListed)),
             qPrintable(dialog.Note()->text()));
  }

  // Qt's own texts come in Chinese: the standard buttons of our boxes and
  // the labels of the file dialog.
  void qt_texts_are_chinese() {
    QVERIFY2(InstallQtTranslations(*qApp), "qt6-translations-l10n is not installed");
    std::unique_ptr<QMessageBox> question(MakeMessageBox(nullptr, BoxKind::Question, QString(), QStringLiteral("?")));
    QCOMPARE(question->button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(question->button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    std::unique_ptr<QMessageBox> error(MakeMessageBox(nullptr, BoxKind::Error, QString(), QStringLiteral("!")));
    QCOMPARE(error->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    std::unique_ptr<QFileDialog> dialog(MakeUpdateFileDialog(nullptr));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QVERIFY2(!lookIn->text().contains(QStringLiteral("Look")), qPrintable(lookIn->text()));
  }
};

ORVANE_GUI_TEST(WindowTextsTest);
#include "window_texts_test.moc"
