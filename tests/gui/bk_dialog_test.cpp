// The dialog base (plain, or tiled from the origin) and our artwork.
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "gui/ui/artwork.h"
#include "gui/ui/bk_dialog.h"
#include "gui/ui/dialog_units.h"
#include "gui_test_main.h"

using orvane::CBkDialog;

class BkDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void without_bitmap_paints_like_a_plain_dialog() {
    CBkDialog skinned;
    QDialog plain;
    skinned.resize(40, 30);
    plain.resize(40, 30);
    QCOMPARE(skinned.grab().toImage(), plain.grab().toImage());

    QPixmap tile(2, 2);
    tile.fill(Qt::red);
    skinned.SetBitmap(tile);
    skinned.SetBitmap(QPixmap());  // detached again
    QCOMPARE(skinned.grab().toImage(), plain.grab().toImage());
  }

  void tiles_from_the_origin() {
    QImage tile(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) tile.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 7));
    CBkDialog dialog;
    dialog.SetBitmap(QPixmap::fromImage(tile));
    dialog.resize(10, 7);
    const QImage img = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x) QCOMPARE(img.pixel(x, y), tile.pixel(x % 3, y % 2));

    // Tiles start at the painter's origin whatever rectangle is given.
    QImage target(7, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    QVERIFY(dialog.TileBitmap(painter, QRect(2, 1, 5, 3)));
    painter.end();
    QCOMPARE(target.pixel(0, 0), tile.pixel(0, 0));
    QCOMPARE(target.pixel(4, 1), tile.pixel(1, 1));
  }

  // A tile smaller than one unit (1 pixel at ratio 2) or a rectangle of no
  // area ends without drawing past it.
  void degenerate_tiles_end() {
    QPixmap dot(1, 1);
    dot.fill(Qt::blue);
    dot.setDevicePixelRatio(2);
    orvane::CBackgroundUtil util;
    util.SetBitmap(dot);
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    QVERIFY(util.TileBitmap(painter, QRect(0, 0, 20, 20)));
    QVERIFY(util.TileBitmap(painter, QRect(5, 5, 0, -3)));
    orvane::CBackgroundUtil none;
    QVERIFY(!none.TileBitmap(painter, QRect(0, 0, 20, 20)));
  }

  // Every picture the window uses exists and renders at its size and, for a
  // screen of ratio 2, at twice as many pixels (drawn, not enlarged).
  void artwork_renders_at_every_ratio() {
    for (int id : {orvane::IDR_MAINFRAME, orvane::IDI_CLOSE, orvane::IDI_UPDATE, orvane::IDI_OPEN,
                   orvane::IDI_CONFIG}) {
      const QIcon icon = orvane::LoadArtworkIcon(id);
      const QSize size = orvane::ArtworkIconSize(id);
      QVERIFY2(!icon.isNull() && !size.isEmpty(), qPrintable(QString::number(id)));
      for (qreal dpr : {1.0, 2.0}) {
        const QPixmap pm = icon.pixmap(size, dpr);
        QCOMPARE(pm.size(), size * dpr);
        QCOMPARE(pm.devicePixelRatio(), dpr);
        const QImage img = pm.toImage();
        QVERIFY(qAlpha(img.pixel(img.width() / 2, img.height() / 2)) > 0);
      }
      // Disabled and grey forms exist too.
      QVERIFY(!icon.pixmap(size, 1.0, QIcon::Disabled).isNull());
      QVERIFY(!orvane::GrayIcon(icon).pixmap(size, 2.0).isNull());
    }
    // The application icon's own small drawing.
    QCOMPARE(orvane::LoadArtworkIcon(orvane::IDR_MAINFRAME).pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
    QVERIFY(orvane::LoadArtworkIcon(999).isNull());
    QVERIFY(orvane::ArtworkIconSize(999).isEmpty());

    const orvane::DialogUnits du(orvane::DialogFont());
    const QSize bannerSize = du.Size(282, 134);
    for (qreal dpr : {1.0, 2.0}) {
      const QPixmap banner = orvane::RenderBanner(bannerSize, dpr);
      QCOMPARE(banner.size(), bannerSize * dpr);
      const QImage img = banner.toImage();
      for (QPoint p : {QPoint(0, 0), QPoint(img.width() - 1, img.height() - 1)})
        QCOMPARE(qAlpha(img.pixel(p)), 255);  // covered to the corners
    }
    QVERIFY(orvane::RenderBanner(QSize(0, 10), 1.0).isNull());
  }

  // An area of other proportions shows the whole artwork, not a cut-out of
  // it: the middle is the artwork at its own proportions, the bands beside it
  // carry on its edge rows (or columns).
  void banner_is_scaled_not_cut_data() {
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("art");
    QTest::newRow("taller (fonts with tall lines)") << QSize(564, 400) << QRect(0, 66, 564, 268);
    QTest::newRow("wider") << QSize(700, 268) << QRect(68, 0, 564, 268);
  }
  void banner_is_scaled_not_cut() {
    QFETCH(QSize, area);
    QFETCH(QRect, art);
    QCOMPARE(orvane::BannerArtRect(QSizeF(area)), QRectF(art));
    const QImage whole = orvane::RenderBanner(art.size(), 1.0).toImage();
    const QImage banner = orvane::RenderBanner(area, 1.0).toImage();
    // Alike up to the rounding of gradients drawn at another offset.
    const QImage middle = banner.copy(art).convertToFormat(QImage::Format_ARGB32);
    const QImage alone = whole.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < alone.height(); ++y)
      for (int x = 0; x < alone.width(); ++x) {
        const QRgb a = middle.pixel(x, y), b = alone.pixel(x, y);
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        worst = std::max(worst, d);
      }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    // A band pixel repeats the artwork's edge next to it.
    if (art.top() > 0) {
      QCOMPARE(banner.pixel(area.width() / 2, 0), banner.pixel(area.width() / 2, art.top()));
      QCOMPARE(banner.pixel(10, area.height() - 1), banner.pixel(10, art.bottom()));
    } else {
      QCOMPARE(banner.pixel(0, 100), banner.pixel(art.left(), 100));
      QCOMPARE(banner.pixel(area.width() - 1, 200), banner.pixel(art.right(), 200));
    }
  }

  // The main window's controls hold their texts with the common CJK UI fonts
  // (and a Latin one) at 9 to 12 points: each button's caption fits beside
  // its icon on one line, the status line and the progress bar are a line
  // high at least.
  void layout_holds_with_cjk_fonts_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "DejaVu Sans"})
      for (int points = 9; points <= 12; ++points) QTest::addRow("%s %d pt", family, points) << family << points;
  }
  void layout_holds_with_cjk_fonts() {
    QFETCH(QString, family);
    QFETCH(int, points);
    if (!QFontDatabase::hasFamily(family)) QSKIP("font not installed");
    QFont font(family);
    font.setPointSize(points);
    const orvane::DialogUnits du(font);
    const QFontMetrics fm(font);
    const struct {
      QRect dlu;
      int icon;
      const char* caption;
    } buttons[] = {{{96, 215, 84, 28}, orvane::IDI_UPDATE, "更新"},
                   {{3, 215, 84, 28}, orvane::IDI_CONFIG, "配置"},
                   {{228, 146, 42, 20}, orvane::IDI_OPEN, "打开"},
                   {{194, 215, 84, 28}, orvane::IDI_CLOSE, "关闭"}};
    for (const auto& b : buttons) {
      const QRect r = du.Rect(b.dlu.x(), b.dlu.y(), b.dlu.width(), b.dlu.height());
      const QSize icon = orvane::ArtworkIconSize(b.icon);
      const QString caption = QString::fromUtf8(b.caption);
      QVERIFY2(3 + icon.width() + fm.horizontalAdvance(caption) <= r.width(), b.caption);
      QVERIFY2(fm.height() <= r.height() && icon.height() <= r.height(), b.caption);
    }
    QVERIFY(fm.height() <= du.Rect(12, 148, 210, 18).height());  // the status line
    QVERIFY(fm.height() <= du.Rect(12, 185, 258, 16).height());  // the progress bar
    // The group titles fit above their frames' contents.
    QVERIFY(fm.horizontalAdvance(QStringLiteral("更新文件")) < du.X(282) / 2);
  }

  // Edges are converted, so controls that touch in dialog units touch in pixels.
  void dialog_units_convert_edges() {
    const orvane::DialogUnits du(orvane::DialogFont());
    QVERIFY(du.BaseX() > 0 && du.BaseY() > 0);
    const QRect browse = du.Rect(228, 146, 42, 20);
    QCOMPARE(browse.left(), du.X(228));
    QCOMPARE(browse.right() + 1, du.X(270));
    QCOMPARE(browse.bottom() + 1, du.Y(166));
    QCOMPARE(du.Rect(0, 0, 96, 8).right() + 1, du.Rect(96, 0, 84, 8).left());
  }
};

ORVANE_GUI_TEST(BkDialogTest);
#include "bk_dialog_test.moc"
