// The 8-bit picture behind the shaded faces: its block layout, palette
// blending, cloning and drawing bottom row last.
#include <QImage>
#include <QPainter>
#include <QTest>

#include "core/util/bytes.h"
#include "gui/ui/cexdib.h"
#include "gui_test_main.h"

using orvane::CCeXDib;

class CeXDibTest : public QObject {
  Q_OBJECT
 private slots:
  // Stride is the row's byte length rounded up to a multiple of 4: 3 pixels at 8 bits take 3
  // bytes, so 4; 33 pixels at 1 bit take 5 bytes, so 8; 9 at 4 bits take 5, so 8; 3 at 24 bits
  // take 9, so 12. Only the depths up to 8 bits have a palette, of 2^bits entries.
  void layout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("colours");
    QTest::newRow("8 bits") << 3 << 2 << 8 << 4 << 256;
    QTest::newRow("8 bits, row of 4") << 4 << 3 << 8 << 4 << 256;
    QTest::newRow("1 bit") << 33 << 1 << 1 << 8 << 2;
    QTest::newRow("4 bits") << 9 << 2 << 4 << 8 << 16;
    QTest::newRow("24 bits") << 3 << 1 << 24 << 12 << 0;
    QTest::newRow("32 bits") << 2 << 2 << 32 << 8 << 0;
  }
  void layout() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(int, stride);
    QFETCH(int, colours);
    CCeXDib dib;
    QVERIFY(dib.Create(width, height, bits));
    QCOMPARE(int(dib.GetStride()), stride);
    QCOMPARE(dib.GetNumColors(), colours);
    const auto& b = dib.Block();
    // The block is a 40-byte header, then 4 bytes per palette entry, then the rows. For 3 x 2 at 8
    // bits that is 40 + 256 * 4 + 4 * 2 = 1072 bytes.
    QCOMPARE(b.size(), size_t(40 + colours * 4 + stride * height));
    const uint8_t* p = b.data();
    QCOMPARE(orvane::LoadLE32At(p), 40u);
    QCOMPARE(orvane::LoadLE32At(p + 4), uint32_t(width));
    QCOMPARE(orvane::LoadLE32At(p + 8), uint32_t(height));  // positive: bottom-up
    QCOMPARE(p[12] | p[13] << 8, 1);                         // planes
    QCOMPARE(p[14] | p[15] << 8, bits);
    QCOMPARE(orvane::LoadLE32At(p + 16), 0u);                // no compression
    QCOMPARE(orvane::LoadLE32At(p + 20), uint32_t(stride * height));
    // The last four header words, at offsets 24 to 36, all stay zero.
    for (int off = 24; off < 40; off += 4) QCOMPARE(orvane::LoadLE32At(p + off), 0u);
  }

  void refuses_bad_sizes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::newRow("zero width") << 0 << 10 << 8;
    QTest::newRow("zero height") << 10 << 0 << 8;
    QTest::newRow("negative") << -5 << 5 << 8;
    QTest::newRow("odd depth") << 5 << 5 << 7;
    // At 32 bits a row of 32767 pixels is 131068 bytes, so the rows alone would take 4,294,705,156
    // bytes.
    QTest::newRow("huge") << 32767 << 32767 << 32;
  }
  void refuses_bad_sizes() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    CCeXDib dib;
    // A valid picture exists before the refused Create, so the refusal must also drop the old
    // picture, not keep it.
    QVERIFY(dib.Create(4, 4, 8));
    QVERIFY(!dib.Create(width, height, bits));
    QVERIFY(!dib.IsValid());
    QVERIFY(dib.GetBits() == nullptr);
    QCOMPARE(dib.PixelIndex(0, 0), -1);
    // Once the picture is gone, each call must act on nothing: PixelIndex gives -1, and Draw
    // leaves the white target as it was.
    dib.BlendPalette(qRgb(1, 2, 3), 50);  // nothing to blend, nothing breaks
    QImage target(8, 8, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    dib.Draw(painter, 0, 0);
    painter.end();
    QCOMPARE(target.pixel(0, 0), qRgb(255, 255, 255));
  }

  void blend_palette_rounds_down_per_channel() {
    CCeXDib dib;
    QVERIFY(dib.Create(1, 1, 8));
    dib.SetPaletteIndex(0, 10, 200, 30);
    dib.SetPaletteIndex(255, 255, 255, 255);
    dib.BlendPalette(qRgb(55, 55, 255), 5);
    // (5 * 55 + 95 * 10) / 100 = 12, (275 + 19000) / 100 = 192, (1275 + 2850) / 100 = 41
    QCOMPARE(dib.GetPaletteIndex(0), qRgb(12, 192, 41));
    // Each channel becomes (percent * colour + (100 - percent) * old) / 100, rounded down. For
    // entry 255: (275 + 95 * 255) / 100 = 245 for red and green, and (1275 + 24225) / 100 = 255
    // for blue. Entry 1 starts black, so it gets 275 / 100 = 2 and 1275 / 100 = 12.
    QCOMPARE(dib.GetPaletteIndex(255), qRgb(245, 245, 255));
    QCOMPARE(dib.GetPaletteIndex(1), qRgb(2, 2, 12));  // from black
    // The palette starts right after the 40-byte header. Each 4-byte entry ends in a byte that
    // blending must leave at zero.
    QCOMPARE(dib.Block()[40 + 3], uint8_t(0));          // reserved byte stays 0
  }

  // The clone gets the same block. Changing the clone's palette and pixels afterwards must not
  // reach the source. Cloning an empty picture fails and leaves the target invalid.
  void clone_is_an_independent_copy() {
    CCeXDib a, b;
    QVERIFY(a.Create(5, 3, 8));
    a.GetBits()[0] = 7;
    a.SetPaletteIndex(7, 1, 2, 3);
    QVERIFY(b.Clone(a));
    QCOMPARE(b.Block(), a.Block());
    b.BlendPalette(qRgb(255, 255, 255), 20);
    b.GetBits()[0] = 9;
    QCOMPARE(a.GetPaletteIndex(7), qRgb(1, 2, 3));
    QCOMPARE(a.PixelIndex(0, 0), 7);
    CCeXDib empty;
    QVERIFY(!b.Clone(empty));
    QVERIFY(!b.IsValid());
  }

  // The block's first row is the picture's bottom row; later changes to the
  // rows show at the next draw.
  void draws_bottom_row_last() {
    CCeXDib dib;
    QVERIFY(dib.Create(2, 2, 8));
    dib.SetPaletteIndex(1, 255, 0, 0);
    dib.SetPaletteIndex(2, 0, 0, 255);
    uint8_t* bits = dib.GetBits();
    // Drawn at (1, 1), this first row lands on y = 2, and the second row lands on y = 1.
    bits[0] = 1;  // bottom-left
    bits[1] = 1;
    bits[dib.GetStride()] = 2;  // top-left
    bits[dib.GetStride() + 1] = 2;
    QImage target(4, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
      QPainter painter(&target);
      dib.Draw(painter, 1, 1);
    }
    QCOMPARE(target.pixel(1, 1), qRgb(0, 0, 255));
    QCOMPARE(target.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(target.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(target.pixel(3, 3), qRgb(255, 255, 255));
    // This changes the bottom-left pixel after a draw; the next draw must show it at (1, 2).
    bits[0] = 2;
    {
      QPainter painter(&target);
      dib.Draw(painter, 1, 1);
    }
    QCOMPARE(target.pixel(1, 2), qRgb(0, 0, 255));
  }
};

ORVANE_GUI_TEST(CeXDibTest);
#include "cexdib_test.moc"
