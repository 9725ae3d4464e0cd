// The text progress bar: the shown text, when it repaints (counted paint
// events), the two colours of bar and text, positions outside the range, and
// what assistive technology reads.
#include <QAccessible>
#include <QImage>
#include <QTest>

#include <climits>

#include "gui/ui/system_colors.h"
#include "gui/ui/text_progress_ctrl.h"
#include "gui_test_main.h"
#include "palettes.h"

using orvane::CTextProgressCtrl;
using orvane::GetProgressColours;
using orvane::GetSysColor;
using orvane::ProgressColours;
using orvane::SysColor;

namespace {

class CountingProgress : public CTextProgressCtrl {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    CTextProgressCtrl::paintEvent(e);
  }
};

QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Pixels of exactly `colour` in columns [x0, x1).
int CountColour(const QImage& img, int x0, int x1, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = x0; x < x1; ++x) n += img.pixel(x, y) == colour;
  return n;
}

}  // namespace

class TextProgressTest : public QObject {
  Q_OBJECT
 private slots:
  void shown_text_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("379 of 1000 truncates") << 0 << 1000 << 379 << QString() << "37%";
    QTest::newRow("start") << 0 << 100 << 0 << QString() << "0%";
    QTest::newRow("end") << 0 << 100 << 100 << QString() << "100%";
    QTest::newRow("offset range") << 50 << 150 << 149 << QString() << "99%";
    QTest::newRow("past the end, not clamped") << 0 << 100 << 150 << QString() << "150%";
    QTest::newRow("before the start, not clamped") << 0 << 100 << -20 << QString() << "-20%";
    QTest::newRow("stored text wins") << 0 << 100 << 50 << "正在下载" << "正在下载";
    QTest::newRow("empty range") << 0 << 0 << 0 << QString() << "";
    QTest::newRow("maximum below minimum") << 100 << 0 << 50 << "文字" << "";
    QTest::newRow("whole int range") << INT_MIN << INT_MAX << INT_MAX << QString() << "100%";
    QTest::newRow("far past a tiny range") << 0 << 1 << INT_MAX << QString() << "2147483647%";
  }
  void shown_text() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, pos);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    CTextProgressCtrl bar;
    bar.resize(258, 20);
    bar.SetMinimum(min);
    bar.SetMaximum(max);
    bar.SetWindowText(text);
    bar.SetPos(pos);
    QCOMPARE(bar.ShownText(), shown);
    (void)bar.grab();  // and it paints without trouble
  }

  // Repaints at once when the done width in pixels changes, else not; a
  // resize makes the next SetPos repaint; the same text twice repaints once.
  void repaints_only_for_visible_change() {
    CountingProgress bar;
    bar.resize(50, 20);
    bar.SetMaximum(1000);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    int paints = bar.paints;

    QCOMPARE(bar.SetPos(360), 0);  // 18 pixels: first SetPos always draws
    QCOMPARE(bar.paints, ++paints);
    QCOMPARE(bar.SetPos(379), 360);  // still 18 pixels, though "36%" became "37%"
    QCOMPARE(bar.paints, paints);
    bar.SetPos(380);  // 19 pixels
    QCOMPARE(bar.paints, ++paints);

    bar.resize(50, 22);
    QCoreApplication::processEvents();
    paints = bar.paints;
    bar.SetPos(380);  // same position, but resized
    QCOMPARE(bar.paints, ++paints);

    bar.SetWindowText(QStringLiteral("正在写入"));
    bar.SetWindowText(QStringLiteral("正在写入"));
    QCoreApplication::processEvents();
    QCOMPARE(bar.paints, ++paints);
    bar.SetWindowText(QStringLiteral("正在写入"));
    QCoreApplication::processEvents();
    QCOMPARE(bar.paints, paints);
  }

  // An empty range draws no bar; the first SetPos once the range is valid
  // draws it.
  void empty_range_draws_nothing() {
    CountingProgress bar;
    bar.resize(100, 20);
    bar.SetMaximum(0);
    bar.SetPos(0);
    QImage img = Grab(bar);
    const QRgb highlight = GetProgressColours(bar.palette()).bar.rgb();
    const QRgb remaining = GetProgressColours(bar.palette()).remaining.rgb();
    QCOMPARE(CountColour(img, 0, 100, highlight) + CountColour(img, 0, 100, remaining), 0);

    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    const int paints = bar.paints;
    bar.SetPos(0);
    QCOMPARE(bar.paints, paints);  // still no bar
    bar.SetMaximum(1000);
    bar.SetPos(0);
    QCOMPARE(bar.paints, paints + 1);
    img = Grab(bar);
    QCOMPARE(img.pixel(1, 1), remaining);
  }

  // Beyond the range the done part passes the right edge (or stays left of
  // the left one): the whole bar takes one colour.
  void out_of_range_is_not_clamped_data() {
    QTest::addColumn<int>("pos");
    QTest::addColumn<bool>("allDone");
    QTest::newRow("past the end") << 150 << true;
    QTest::newRow("far past the end") << INT_MAX << true;
    QTest::newRow("before the start") << -50 << false;
    QTest::newRow("far before the start") << INT_MIN << false;
  }
  void out_of_range_is_not_clamped() {
    QFETCH(int, pos);
    QFETCH(bool, allDone);
    CTextProgressCtrl bar;
    bar.resize(200, 16);
    bar.SetPos(pos);
    QCOMPARE(bar.GetPos(), pos);
    const QImage img = Grab(bar);
    const ProgressColours colours = GetProgressColours(bar.palette());
    const QRgb expected = (allDone ? colours.bar : colours.remaining).rgb();
    for (QPoint p : {QPoint(0, 0), QPoint(1, 8), QPoint(199, 15), QPoint(198, 2)}) QCOMPARE(img.pixel(p), expected);
  }

  // Over the done part the letters take the highlight's text colour, over the
  // rest the button text colour.
  void text_takes_the_other_colour_at_the_edge() {
    CTextProgressCtrl bar;
    QFont font = bar.font();
    font.setPixelSize(28);
    font.setBold(true);
    bar.setFont(font);
    bar.resize(300, 40);
    bar.SetPos(50);
    bar.SetWindowText(QStringLiteral("MMMMMMMMMMMM"));
    const QImage img = Grab(bar);
    const QRgb overBar = GetProgressColours(bar.palette()).textOverBar.rgb();
    const QRgb overRest = GetProgressColours(bar.palette()).textOverRemaining.rgb();
    QVERIFY(CountColour(img, 0, 150, overBar) > 20);
    QCOMPARE(CountColour(img, 0, 150, overRest), 0);
    QVERIFY(CountColour(img, 150, 300, overRest) > 20);
    QCOMPARE(CountColour(img, 150, 300, overBar), 0);
  }

  // The letters read over both parts (4.5:1) in light and dark palettes,
  // and the bar is drawn in those colours.
  void text_readable_in_every_palette_data() {
    QTest::addColumn<QPalette>("palette");
    for (const auto& [name, palette] : orvane::test::TestPalettes()) QTest::newRow(name) << palette;
  }
  void text_readable_in_every_palette() {
    QFETCH(QPalette, palette);
    const ProgressColours c = GetProgressColours(palette);
    QVERIFY2(orvane::ContrastRatio(c.textOverBar, c.bar) >= orvane::kMinTextContrast, qPrintable(c.bar.name()));
    QVERIFY2(orvane::ContrastRatio(c.textOverRemaining, c.remaining) >= orvane::kMinTextContrast,
             qPrintable(c.remaining.name()));
    // Made under the palette: the colours are taken at construction.
    QWidget parent;
    parent.setPalette(palette);
    auto* inside = new CTextProgressCtrl(&parent);
    inside->resize(200, 16);
    inside->SetPos(50);
    const QImage img = inside->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.pixel(1, 1), c.bar.rgb());
    QCOMPARE(img.pixel(198, 1), c.remaining.rgb());
  }

  // A palette whose colours read already keeps them.
  void readable_colours_stay() {
    QPalette p = orvane::test::DarkPalette();
    p.setColor(QPalette::Highlight, QColor(0, 0, 128));
    p.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    const ProgressColours c = GetProgressColours(p);
    QCOMPARE(c.bar, QColor(0, 0, 128));
    QCOMPARE(c.remaining, QColor(0x10, 0x10, 0x10));
    QCOMPARE(c.textOverBar, p.color(QPalette::HighlightedText));
  }

  void long_text_and_tiny_bars_do_not_break() {
    for (QSize size : {QSize(0, 0), QSize(0, 16), QSize(1, 1), QSize(258, 16)}) {
      CTextProgressCtrl bar;
      bar.resize(size);
      bar.SetWindowText(QString(10000, QChar(0x6570)));  // 数
      for (int pos : {0, 37, 100, 1000}) {
        bar.SetPos(pos);
        (void)bar.grab();
      }
    }
  }

  void reports_the_shown_text() {
    CTextProgressCtrl bar;
    bar.SetMaximum(1000);
    bar.SetPos(379);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("37%"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("37%"));
    QVERIFY(iface->valueInterface());
    QCOMPARE(iface->valueInterface()->currentValue().toInt(), 379);
    QCOMPARE(iface->valueInterface()->maximumValue().toInt(), 1000);
    bar.SetWindowText(QStringLiteral("更新成功！"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("更新成功！"));
  }
};

ORVANE_GUI_TEST(TextProgressTest);
#include "text_progress_test.moc"
