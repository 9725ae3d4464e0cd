// The settings dialog: the model reaches the widgets, every checkbox has its
// place and stays reachable, OK stores and Cancel or closing leave the record,
// refused entries keep the dialog open, and an edit through the dialog and
// the Config exchange reaches the virtual device's settings page.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include "config_records.h"
#include "core/device/byte_sum.h"
#include "core/session/config_exchange.h"
#include "gui/settings/config_dialog.h"
#include "gui_test_main.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Each refusal's text is stored instead of being shown, so a test can check which entries were
// refused and in what order, or that none were.
struct RecordingPrompt final : IConfigPrompt {
  QStringList texts;
  void RefuseEntry(QWidget*, const QString& text) override { texts << text; }
};

// Runs EditSettings with `inside` called once the dialog runs; `inside` ends
// the dialog. A dialog left open is cancelled after 10 s, failing the test.
int Run(CConfigDialog& dialog, const ConfigInput& input, DeviceSettings* record,
        const std::function<void(CConfigDialog&)>& inside) {
  bool ran = false;
  // The zero-delay timer fires only once EditSettings runs its event loop, so `inside` sees the
  // shown dialog. With the dialog as context, the call is dropped if the dialog is deleted first.
  QTimer::singleShot(0, &dialog, [&] {
    ran = true;
    inside(dialog);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] {
    qWarning("the dialog was left open");
    dialog.reject();
  });
  watchdog.start(10000);
  const int result = dialog.EditSettings(input, record);
  // With a null record, EditSettings returns without running the dialog, so `ran` stays false
  // there without a warning.
  if (record && !ran) qWarning("the dialog never ran");
  return result;
}

// qobject_cast gives null when the control under that id is of another class.
QPushButton* Button(const CConfigDialog& d, int id) { return qobject_cast<QPushButton*>(d.Control(id)); }
QLineEdit* Edit(const CConfigDialog& d, int id) { return qobject_cast<QLineEdit*>(d.Control(id)); }

// Counts only the checkboxes carrying a controlId property. The tests expect 0 between runs, so
// only the band boxes made for a run carry it.
int BandBoxesAlive(const CConfigDialog& d) {
  int n = 0;
  for (const QCheckBox* box : d.findChildren<QCheckBox*>())
    if (box->property("controlId").isValid()) ++n;
  return n;
}

// One case for the layout tests: a name for failure messages, the input the dialog is opened with,
// and the record it edits.
struct Scene {
  const char* name;
  ConfigInput input;
  DeviceSettings record;
};

std::vector<Scene> Scenes() {
  DeviceSettings hidden = Gen3T3KRecord();
  hidden.SetTimeZone(3, 14);
  hidden.SetBrightStart(3, -1);
  DeviceSettings fewSubBands = Gen3Record({1, 1, 1, 0, 0}, 0, 0);
  // Records no device should hold.
  DeviceSettings allFF;
  allFF.Raw().fill(0xFF);
  DeviceSettings rangesFF = Gen3Record({3, 3, 6, 10, 2});
  // Every whole 4-byte word from kBandRange to the end becomes 0xFFFFFFFF. The off + 4 test stops
  // before a word that would run past kSettingsSize.
  for (size_t off = settings_gen3::kBandRange; off + 4 <= kSettingsSize; off += 4) rangesFF.SetWord(off, 0xFFFFFFFF);
  return {
      {"256 x 0xFF as gen 3", RecordInput(3), allFF},
      {"256 x 0xFF as gen 1", RecordInput(1), allFF},
      {"negative counts", RecordInput(3), Gen3Record({-1, 3, -128, 2, -5})},
      {"24 sub-bands, ranges 0xFFFF", RecordInput(3), rangesFF},
      {"five groups", RecordInput(2), OlderRecord(kModelJ9Q)},
      {"older T3K", RecordInput(2), OlderRecord(kModelT3K)},
      {"gen 1 per band", RecordInput(1), OlderRecord(kModelJ9Q, 1)},
      {"gen 3 1,1,4,5,1", RecordInput(3), Gen3T3KRecord()},
      {"gen 3 24 sub-bands", RecordInput(3), Gen3Record({4, 2, 6, 10, 2})},
      {"gen 3 hidden fields", RecordInput(3), hidden},
      {"gen 3 five groups, 3 sub-bands", RecordInput(3), fewSubBands},
      {"no-range build", RecordInput(3, brands::kBrand16NoRange), Gen3T3KRecord()},
      {"no-clock build", RecordInput(2, brands::kBrand15NoClock), OlderRecord(kModelT3K)},
  };
}

}  // namespace

class ConfigDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // `expect` keeps only the first failure, because a QVERIFY inside the lambda would return from
  // the lambda alone and leave the dialog open. The same model the dialog builds from the scene is
  // the reference for every widget.
  void model_reaches_the_widgets() {
    for (const Scene& scene : Scenes()) {
      const CConfigModel model(scene.input, scene.record);
      CConfigDialog dialog;
      DeviceSettings record = scene.record;
      QString failure;
      const auto expect = [&](bool ok, const QString& what) {
        if (!ok && failure.isEmpty()) failure = QStringLiteral("%1: %2").arg(QLatin1String(scene.name), what);
      };
      Run(dialog, scene.input, &record, [&](CConfigDialog& d) {
        expect(d.windowTitle() == QString::fromStdString(model.Caption()), "caption");
        expect(d.BandButtons().size() == model.Bands().size(), "number of band checkboxes");
        for (size_t i = 0; i < d.BandButtons().size() && i < model.Bands().size(); ++i) {
          const QCheckBox* box = d.BandButtons()[i];
          const ConfigBand& band = model.Bands()[i];
          expect(box->text() == QString::fromStdString(band.label), "label " + box->text());
          expect(box->isChecked() == band.checked, "state of " + box->text());
          expect(box->isEnabled() == band.storable, "enabled " + box->text());
          // Band box i must carry control id 100 + i, and Control must find it by that id.
          expect(box->property("controlId").toInt() == 100 + int(i), "id of " + box->text());
          expect(d.Control(100 + int(i)) == box, "Control(id) of " + box->text());
        }
        const auto shown = [&](int id) { return d.Control(id)->isVisibleTo(&d); };
        expect(shown(IDC_CFG_SHOW_NUMBER) == model.ShowNumber().shown, "1034 shown");
        // The 12-hour checkbox stays hidden in every scene, whatever the model says.
        expect(!shown(IDC_CFG_12HOUR), "1033 hidden");
        expect(shown(IDC_CFG_TIMEZONE) == model.TimeZone().shown && shown(IDC_CFG_TIMEZONE_LABEL) == model.TimeZone().shown,
               "time zone shown");
        expect(shown(IDC_CFG_BRIGHT_START) == model.BrightStart().shown &&
                   shown(IDC_CFG_BRIGHT_START_LABEL) == model.BrightStart().shown,
               "bright start shown");
        expect(shown(IDC_CFG_BRIGHT_END) == model.BrightEnd().shown, "bright end shown");
        if (model.ShowNumber().shown)
          expect(qobject_cast<QCheckBox*>(d.Control(IDC_CFG_SHOW_NUMBER))->text() == QStringLiteral("是否显示频点"),
                 "1034 text");
        if (model.TimeZone().shown)
          expect(Edit(d, IDC_CFG_TIMEZONE)->text() == QString::number(model.TimeZone().value), "time zone value");
        expect(qobject_cast<QLabel*>(d.Control(IDC_CFG_BRIGHT_END_LABEL))->text() == QStringLiteral("白天亮度结束时间(15~23)"),
               "1029 text");
        // A screen reader names each number field by its label.
        for (const auto& [edit, label] : {std::pair{IDC_CFG_TIMEZONE, IDC_CFG_TIMEZONE_LABEL},
                                          std::pair{IDC_CFG_BRIGHT_START, IDC_CFG_BRIGHT_START_LABEL},
                                          std::pair{IDC_CFG_BRIGHT_END, IDC_CFG_BRIGHT_END_LABEL}}) {
          // queryAccessibleInterface may return null, so the field is checked before its role and
          // name are read. The name must equal the label's text, which must not be empty.
          QAccessibleInterface* field = QAccessible::queryAccessibleInterface(d.Control(edit));
          const QString labelText = qobject_cast<QLabel*>(d.Control(label))->text();
          expect(field && field->role() == QAccessible::EditableText && !labelText.isEmpty() &&
                     field->text(QAccessible::Name) == labelText,
                 "accessible name of " + QString::number(edit));
        }
        d.reject();
      });
      QVERIFY2(failure.isEmpty(), qPrintable(failure));
      // Rejecting the dialog must leave the record byte for byte as the scene gave it.
      QCOMPARE(record.Raw(), scene.record.Raw());
    }
  }

  // Rows step by the row height plus 15 pixels from the template's column
  // rectangles; nothing overlaps, no text is cut off, every checkbox can be
  // scrolled into view.
  void every_checkbox_has_its_place_and_is_reachable() {
    for (const Scene& scene : Scenes()) {
      CConfigDialog dialog;
      const DialogUnits du(ConfigDialogFont());
      DeviceSettings record = scene.record;
      QString failure;
      const auto expect = [&](bool ok, const QString& what) {
        if (!ok && failure.isEmpty()) failure = QStringLiteral("%1: %2").arg(QLatin1String(scene.name), what);
      };
      Run(dialog, scene.input, &record, [&](CConfigDialog& d) {
        // A band row is du.Y(10) pixels high plus 15. A box in column 1, row 2, is du.Rect(136, 7,
        // 122, 10) moved down by 2 * step.
        const int step = du.Y(10) + 15;
        const QRect columns[2] = {du.Rect(7, 7, 122, 10), du.Rect(136, 7, 122, 10)};
        const CConfigModel& m = *d.Model();
        QScrollArea* area = d.BandArea();
        expect(area->verticalScrollBar()->value() == 0, "scrolled at the start");
        for (size_t i = 0; i < d.BandButtons().size(); ++i) {
          const ConfigBand& band = m.Bands()[i];
          const QRect want = columns[band.column].translated(0, band.row * step);
          expect(d.BandRect(i) == want, QStringLiteral("rectangle of box %1").arg(i));
          QCheckBox* box = d.BandButtons()[i];
          // A size hint wider than the box means its label would be clipped.
          expect(box->sizeHint().width() <= box->width(), "label cut off: " + box->text());
          for (size_t j = 0; j < i; ++j)
            expect(!d.BandRect(i).intersects(d.BandRect(j)), QStringLiteral("boxes %1 and %2 overlap").arg(j).arg(i));
          // Unscrolled, a box inside the region sits exactly at its rectangle.
          const QRect onDialog(box->mapTo(&d, QPoint(0, 0)), box->size());
          // Only a box whose rectangle lies inside the scroll area's geometry is checked at its
          // unscrolled place, since the others can only be seen after scrolling.
          if (area->geometry().contains(want)) expect(onDialog == want, "unscrolled place of " + box->text());
          // Scrolled to, its box and whole label are inside the region's view
          // (its rectangle's empty right end may lie under the scroll bar).
          area->ensureWidgetVisible(box, 0, 0);
          const QRect seen(box->mapTo(area->viewport(), QPoint(0, 0)), QSize(box->sizeHint().width(), box->height()));
          expect(area->viewport()->rect().contains(seen), "cannot be scrolled into view: " + box->text());
        }
        // The region and the visible controls keep apart; their texts fit.
        const QRect region = d.BandRegion();
        // The scroll area must fill exactly the band region, and the loop below keeps every
        // visible control out of it.
        expect(area->geometry() == region, "band region");
        for (int id : {IDC_CFG_OK, IDC_CFG_CANCEL, IDC_CFG_TIMEZONE, IDC_CFG_TIMEZONE_LABEL, IDC_CFG_BRIGHT_START,
                       IDC_CFG_BRIGHT_START_LABEL, IDC_CFG_BRIGHT_END, IDC_CFG_BRIGHT_END_LABEL, IDC_CFG_SHOW_NUMBER,
                       IDC_CFG_12HOUR}) {
          QWidget* w = d.Control(id);
          if (!w->isVisibleTo(&d)) continue;
          expect(!w->geometry().intersects(region), QStringLiteral("control %1 inside the band region").arg(id));
          if (auto* label = qobject_cast<QLabel*>(w))
            expect(label->heightForWidth(label->width()) <= label->height(), "label cut off: " + label->text());
          if (auto* box = qobject_cast<QCheckBox*>(w))
            expect(box->sizeHint().width() <= box->width(), "checkbox cut off: " + box->text());
        }
        d.reject();
      });
      QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
  }

  // One dialog serves every run here, so each run must build its own band boxes and remove them
  // afterwards.
  void ok_stores_and_cancel_or_closing_leave_the_record() {
    RecordingPrompt prompt;
    CConfigDialog dialog(nullptr, &prompt);
    const DeviceSettings original = Gen3T3KRecord();

    // Cancel, closing the window and Escape: result 2, the record byte for byte.
    const std::function<void(CConfigDialog&)> endings[] = {
        [](CConfigDialog& d) { Button(d, IDC_CFG_CANCEL)->click(); },
        [](CConfigDialog& d) { d.close(); },
        [](CConfigDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    // Each run first unchecks a box and edits the time zone, so an unchanged record proves those
    // edits were thrown away. Result 2 is the cancel outcome.
    for (const auto& end : endings) {
      DeviceSettings record = original;
      const int result = Run(dialog, RecordInput(3), &record, [&](CConfigDialog& d) {
        d.BandButtons()[0]->setChecked(false);
        Edit(d, IDC_CFG_TIMEZONE)->setText(QStringLiteral("-3"));
        end(d);
      });
      QCOMPARE(result, 2);
      QCOMPARE(record.Raw(), original.Raw());
      QCOMPARE(BandBoxesAlive(dialog), 0);
    }

    // OK: the entries through the model into the record.
    DeviceSettings record = original;
    int boxesWhileRunning = 0;
    // The time zone is given with surrounding spaces and the bright end with a leading plus, and
    // the stored values show both are read as numbers.
    const int result = Run(dialog, RecordInput(3), &record, [&](CConfigDialog& d) {
      boxesWhileRunning = BandBoxesAlive(d);
      d.BandButtons()[0]->setChecked(false);
      d.BandButtons()[1]->setChecked(true);
      qobject_cast<QCheckBox*>(d.Control(IDC_CFG_SHOW_NUMBER))->setChecked(false);
      Edit(d, IDC_CFG_TIMEZONE)->setText(QStringLiteral(" -12 "));
      Edit(d, IDC_CFG_BRIGHT_START)->setText(QStringLiteral("10"));
      Edit(d, IDC_CFG_BRIGHT_END)->setText(QStringLiteral("+15"));
      QTest::keyClick(&d, Qt::Key_Return);  // the default button
    });
    QCOMPARE(result, 1);
    // Gen3T3KRecord's scene is "gen 3 1,1,4,5,1", and 1 + 1 + 4 + 5 + 1 = 12 band boxes.
    QCOMPARE(boxesWhileRunning, 12);
    QCOMPARE(BandBoxesAlive(dialog), 0);
    QVERIFY(prompt.texts.isEmpty());
    QCOMPARE(record.BandEnabled(3, 0), std::optional<bool>(false));
    QCOMPARE(record.BandEnabled(3, 1), std::optional<bool>(true));
    QCOMPARE(record.ShowNumber(3), false);
    QCOMPARE(int(record.TimeZone(3)), -12);
    QCOMPARE(int(record.BrightStart(3)), 10);
    QCOMPARE(int(record.BrightEnd(3)), 15);
    // The edited fields all lie below byte 63, and the checksum covers bytes 4 to 62, so OK must
    // leave every later byte as it was.
    for (size_t i = 63; i < 256; ++i) QCOMPARE(record.Byte(i), original.Byte(i));

    // The next call makes a fresh set for its own record.
    DeviceSettings older = OlderRecord(kModelJ9Q);
    QCOMPARE(Run(dialog, RecordInput(2), &older, [&](CConfigDialog& d) {
               boxesWhileRunning = BandBoxesAlive(d);
               d.reject();
             }),
             2);
    // The older J9Q record at generation 2 is the "five groups" scene, so the fresh run builds 5
    // boxes.
    QCOMPARE(boxesWhileRunning, 5);

    // Deleted with its window while it runs: Cancel, the record untouched.
    auto* doomed = new CConfigDialog(nullptr, &prompt);
    DeviceSettings kept = original;
    // The timer has no context object, so it still fires after EditSettings has started. It
    // deletes the dialog inside that dialog's own loop, and EditSettings must still return 2 with
    // the record untouched.
    QTimer::singleShot(0, [&] {
      doomed->BandButtons()[0]->setChecked(false);
      delete doomed;
    });
    QCOMPARE(doomed->EditSettings(RecordInput(3), &kept), 2);
    QCOMPARE(kept.Raw(), original.Raw());

    // No record: Cancel without a dialog.
    QCOMPARE(dialog.EditSettings(RecordInput(3), nullptr), 2);
    // The other overload of EditSettings likewise returns 2 without running when it is given no
    // record.
    QCOMPARE(dialog.EditSettings(QStringLiteral("配置"), 1011, 3, "", nullptr, nullptr), 2);
  }

  // Each OK press with a bad entry must add one refusal text and leave the dialog open. The
  // entries are fixed one at a time until the fifth press closes the dialog.
  void refused_entries_keep_the_dialog_open() {
    RecordingPrompt prompt;
    CConfigDialog dialog(nullptr, &prompt);
    DeviceSettings zeroStart = Gen3T3KRecord();
    zeroStart.SetBrightStart(3, 0);  // shown, and refused until 3..10
    DeviceSettings record = zeroStart;
    QStringList openAfter;
    const int result = Run(dialog, RecordInput(3), &record, [&](CConfigDialog& d) {
      const auto ok = [&] {
        Button(d, IDC_CFG_OK)->click();
        openAfter << (d.isVisible() ? "open" : "closed");
      };
      ok();  // the start as the record holds it
      Edit(d, IDC_CFG_BRIGHT_START)->setText(QStringLiteral("3"));
      Edit(d, IDC_CFG_TIMEZONE)->setText(QStringLiteral("14"));
      ok();
      Edit(d, IDC_CFG_TIMEZONE)->setText(QStringLiteral("abc"));  // not a whole number
      ok();
      Edit(d, IDC_CFG_TIMEZONE)->setText(QStringLiteral("13"));
      Edit(d, IDC_CFG_BRIGHT_END)->setText(QStringLiteral("24"));
      ok();
      Edit(d, IDC_CFG_BRIGHT_END)->setText(QStringLiteral("23"));
      ok();
    });
    QCOMPARE(prompt.texts, QStringList({QStringLiteral("白天亮度开始时间 出错！"), QStringLiteral("时区 出错！"),
                                        QStringLiteral("时区 出错！"), QStringLiteral("白天亮度结束时间 出错！")}));
    QCOMPARE(openAfter, QStringList({"open", "open", "open", "open", "closed"}));
    QCOMPARE(result, 1);
    // The record holds only the last accepted values: start 3, time zone 13, end 23.
    QCOMPARE(int(record.BrightStart(3)), 3);
    QCOMPARE(int(record.TimeZone(3)), 13);
    QCOMPARE(int(record.BrightEnd(3)), 23);
  }

  // The desktop's side of Config: the dialog as the exchange's editor against
  // the virtual device, down to page 0x110.
  void edit_reaches_the_settings_page() {
    auto device = std::shared_ptr<sim::CVirtualDevice>(sim::MakeFactoryDevice());
    DeviceSettings factory(device->ReadPageDirect(0, kSettingsPage));
    // Byte 230 is set so the later byte comparison shows that the write keeps a byte outside every
    // field.
    factory.SetByte(230, 0x77);  // a byte no field names
    factory.UpdateChecksum(3);
    device->WritePageDirect(0, kSettingsPage, factory.Raw());
    CDeviceSession session(std::make_unique<sim::CVirtualHidIO>(device));
    QVERIFY(session.Open());
    QVERIFY(session.RunConnectSequence());
    const std::vector<uint8_t> before = device->ReadPageDirect(0, kSettingsPage);

    RecordingPrompt prompt;
    CConfigDialog dialog(nullptr, &prompt);
    QStringList boxes;
    // The three callbacks take the exchange's fail, ask and inform messages. Each is logged to
    // `boxes`, and ask returns true to confirm.
    CDialogConfigUser user(dialog, {[&](const QString& t) { boxes << "fail: " + t; },
                                    [&](const QString& c, const QString& t) {
                                      boxes << "ask: " + c + "|" + t;
                                      return true;
                                    },
                                    [&](const QString& c, const QString& t) { boxes << "inform: " + c + "|" + t; }});
    // The timer fires inside the dialog that RunConfigExchange opens. It unchecks band 2, sets the
    // time zone and the bright end, then presses OK.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.BandButtons()[2]->setChecked(false);  // K1
      Edit(dialog, IDC_CFG_TIMEZONE)->setText(QStringLiteral("-7"));
      Edit(dialog, IDC_CFG_BRIGHT_END)->setText(QStringLiteral("22"));
      Button(dialog, IDC_CFG_OK)->click();
    });
    QCOMPARE(RunConfigExchange(session, user), ConfigOutcome::Written);
    QCOMPARE(boxes, QStringList({QStringLiteral("inform: 数据更新服务|配置成功！")}));

    const std::vector<uint8_t> after = device->ReadPageDirect(0, kSettingsPage);
    const DeviceSettings stored(after);
    QCOMPARE(int(stored.TimeZone(3)), -7);
    QCOMPARE(int(stored.BrightEnd(3)), 22);
    QCOMPARE(stored.BandEnabled(3, 2), std::optional<bool>(false));
    // The stored checksum must be the byte sum of the 59 bytes from offset 4, that is bytes 4 to
    // 62.
    QCOMPARE(stored.Checksum(), ByteSum(after.data() + 4, 59));
    // Every byte from 4 on must match the page read before the exchange, except the three edited
    // fields; that includes byte 230.
    for (size_t i = 4; i < 256; ++i) {
      if (i == settings_gen3::kTimeZone || i == settings_gen3::kBrightEnd || i == settings_gen3::kBandEnable + 2)
        continue;
      QVERIFY2(after[i] == before[i], qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }

    // A record with default values asks first; the device leaving while the
    // dialog is open sends nothing and says nothing.
    DeviceSettings defaults = stored;
    // With kRadarLink set like this, the exchange asks before writing, as the expected ask text
    // below shows.
    defaults.SetByte(settings_gen3::kRadarLink, 0x80);
    defaults.UpdateChecksum(3);
    device->WritePageDirect(0, kSettingsPage, defaults.Raw());
    // The connect sequence runs again so the session works from the changed page rather than the
    // one it read before.
    QVERIFY(session.RunConnectSequence());
    boxes.clear();
    QTimer::singleShot(0, &dialog, [&] {
      Edit(dialog, IDC_CFG_TIMEZONE)->setText(QStringLiteral("3"));
      // The session closes inside the open dialog, before OK. The exchange must then end as
      // DeviceGone, with only the ask box and no page written.
      session.Close();
      Button(dialog, IDC_CFG_OK)->click();
    });
    // The write count is taken before this exchange, so the comparison covers this run alone.
    const auto writes = device->GetStats().pagesWritten;
    QCOMPARE(RunConfigExchange(session, user), ConfigOutcome::DeviceGone);
    QCOMPARE(boxes, QStringList({QStringLiteral("ask: 数据更新服务|未正确连接一次雷达，将使用默认值，雷达配置有可能出错！确认配置？")}));
    QCOMPARE(device->GetStats().pagesWritten, writes);
  }
};

ORVANE_GUI_TEST(ConfigDialogTest);
#include "config_dialog_test.moc"
