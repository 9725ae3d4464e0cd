// The shaded buttons: the generated faces (palette, row bases, noise from the
// fixed generator, tint, hover face), which face and frame each state draws,
// icon choice, hover tracking, and bad input.
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include "gui/ui/artwork.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/runtime_rand.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/system_colors.h"
#include "gui_test_main.h"
#include "palettes.h"

using orvane::CButtonST;
using orvane::CRuntimeRand;
using orvane::CShadeButtonST;

namespace {

const QColor kShadow(100, 60, 20);
const QColor kFace(200, 190, 180);
const QColor kLight(250, 248, 246);

void UseColours(QWidget& w) {
  QPalette pal = w.palette();
  pal.setColor(QPalette::Dark, kShadow);
  pal.setColor(QPalette::Button, kFace);
  pal.setColor(QPalette::Light, kLight);
  w.setPalette(pal);
}

void Enter(QWidget& w) {
  QEnterEvent enter(QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)), w.mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(&w, &enter);
}

void Leave(QWidget& w) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&w, &leave);
}

QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// (p * c + (100 - p) * old) / 100 per channel.
QRgb Blend(QRgb old, QRgb c, int p) {
  return qRgb((p * qRed(c) + (100 - p) * qRed(old)) / 100, (p * qGreen(c) + (100 - p) * qGreen(old)) / 100,
              (p * qBlue(c) + (100 - p) * qBlue(old)) / 100);
}

QIcon SolidIcon(QColor c, int size) {
  QPixmap pm(size, size);
  pm.fill(c);
  return QIcon(pm);
}

}  // namespace

class ShadeButtonTest : public QObject {
  Q_OBJECT
 private slots:
  void generator_is_the_classic_runtime_one() {
    CRuntimeRand rand;
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) QCOMPARE(rand.Next(), e);
  }

  // 80 pixels high: bases 0, 2, 5, ... 236 from the bottom row up, and each
  // pixel adds n / 2047 of the fixed generator, row by row from the bottom.
  void face_indices_follow_rows_and_noise() {
    CShadeButtonST button;
    button.resize(37, 80);
    CRuntimeRand::Shared().Seed(1);
    button.SetShade();
    const orvane::CCeXDib& face = button.NormalFace();
    QCOMPARE(face.GetWidth(), 37);
    QCOMPARE(face.GetHeight(), 80);
    CRuntimeRand replay;
    int bases[80];
    for (int r = 0; r < 80; ++r) {
      bases[r] = 239 * r / 80;
      for (int x = 0; x < 37; ++x) QCOMPARE(face.PixelIndex(x, r), bases[r] + replay.Next() / 2047);
    }
    QCOMPARE(bases[0], 0);
    QCOMPARE(bases[1], 2);
    QCOMPARE(bases[2], 5);
    QCOMPARE(bases[79], 236);
    // The hover face has the same pixels.
    for (int r = 0; r < 80; r += 13)
      for (int x = 0; x < 37; x += 5) QCOMPARE(button.HoverFace().PixelIndex(x, r), face.PixelIndex(x, r));
  }

  // Shadow to face to highlight, tinted 5 % blue; the hover face a further
  // 20 % towards the highlight.
  void palettes_come_from_the_style_colours() {
    CShadeButtonST button;
    UseColours(button);
    button.resize(20, 10);
    button.SetShade();
    const auto entry = [](int i) {
      if (i <= 128)
        return qRgb((i * kFace.red() + (128 - i) * kShadow.red()) / 128,
                    (i * kFace.green() + (128 - i) * kShadow.green()) / 128,
                    (i * kFace.blue() + (128 - i) * kShadow.blue()) / 128);
      const int k = i - 127;
      return qRgb((k * kLight.red() + (128 - k) * kFace.red()) / 128,
                  (k * kLight.green() + (128 - k) * kFace.green()) / 128,
                  (k * kLight.blue() + (128 - k) * kFace.blue()) / 128);
    };
    QCOMPARE(entry(0), kShadow.rgb());
    QCOMPARE(entry(128), kFace.rgb());
    QCOMPARE(entry(255), kLight.rgb());
    for (int i : {0, 1, 64, 127, 128, 129, 200, 254, 255}) {
      const QRgb normal = Blend(entry(i), qRgb(55, 55, 255), 5);
      QCOMPARE(button.NormalFace().GetPaletteIndex(i), normal);
      QCOMPARE(button.HoverFace().GetPaletteIndex(i), Blend(normal, kLight.rgb(), 20));
    }
  }

  // Which face, where, and which frame each state draws.
  void states_draw_face_and_frame_data() {
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("hoverFace");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("frame");  // 0 none, 1 raised, 2 sunken
    QTest::newRow("rest") << false << false << false << 0 << 0;
    QTest::newRow("hovered") << true << false << true << 0 << 1;
    QTest::newRow("pressed and hovered") << true << true << true << 1 << 2;
    QTest::newRow("pressed by keyboard") << false << true << false << 0 << 2;
  }
  void states_draw_face_and_frame() {
    QFETCH(bool, hover);
    QFETCH(bool, pressed);
    QFETCH(bool, hoverFace);
    QFETCH(int, shift);
    QFETCH(int, frame);
    CShadeButtonST button;
    UseColours(button);
    button.resize(60, 30);
    button.SetShade();
    if (hover) Enter(button);
    button.setDown(pressed);
    QCOMPARE(button.IsHovered(), hover);
    const QImage img = Grab(button);
    QCOMPARE(button.WasPressed(), pressed);

    const orvane::CCeXDib& face = hoverFace ? button.HoverFace() : button.NormalFace();
    const auto faceColour = [&](int x, int y) {  // widget pixel -> face pixel
      return face.GetPaletteIndex(face.PixelIndex(x - shift, face.GetHeight() - 1 - (y - shift)));
    };
    for (QPoint p : {QPoint(5, 5), QPoint(30, 15), QPoint(50, 25), QPoint(2, 27)})
      QCOMPARE(img.pixel(p), faceColour(p.x(), p.y()));

    const QRgb topLeft = img.pixel(10, 0), left = img.pixel(0, 10);
    const QRgb bottom = img.pixel(10, 29), right = img.pixel(59, 10);
    if (frame == 0) {
      QCOMPARE(topLeft, faceColour(10, 0));
      QCOMPARE(bottom, faceColour(10, 29));
    } else {
      const QRgb lit = frame == 1 ? kLight.rgb() : kShadow.rgb();
      const QRgb dark = frame == 1 ? kShadow.rgb() : kLight.rgb();
      QCOMPARE(topLeft, lit);
      QCOMPARE(left, lit);
      QCOMPARE(bottom, dark);
      QCOMPARE(right, dark);
    }
  }

  // The browse button: grey at rest, in colour while hovered or pressed; a
  // button without an out-icon is always in colour.
  void icon_choice_data() {
    QTest::addColumn<bool>("autoGray");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("grey");
    QTest::newRow("browse at rest") << true << false << false << true;
    QTest::newRow("browse hovered") << true << true << false << false;
    QTest::newRow("browse pressed") << true << false << true << false;
    QTest::newRow("send at rest") << false << false << false << false;
    QTest::newRow("send hovered") << false << true << false << false;
  }
  void icon_choice() {
    QFETCH(bool, autoGray);
    QFETCH(bool, hover);
    QFETCH(bool, pressed);
    QFETCH(bool, grey);
    CShadeButtonST button;
    button.resize(60, 30);
    button.SetShade();
    const QIcon red = SolidIcon(QColor(255, 0, 0), 8);
    if (autoGray)
      QCOMPARE(button.SetIcon(red, QSize(8, 8), CButtonST::BTNST_AUTO_GRAY), int(CButtonST::BTNST_OK));
    else
      button.SetIcon(red, QSize(8, 8));
    if (hover) Enter(button);
    button.setDown(pressed);
    const QImage img = Grab(button);
    // No caption: the icon is centred, at (26, 11), one pixel further when pressed.
    const QPoint inIcon = QPoint(29, 14) + (pressed ? QPoint(1, 1) : QPoint());
    QCOMPARE(img.pixel(inIcon), grey ? qRgb(76, 76, 76) : qRgb(255, 0, 0));
    QCOMPARE(button.LastIconShown(), grey ? 2 : 1);
  }

  void grey_copy_uses_luma_weights_data() {
    QTest::addColumn<QRgb>("in");
    QTest::addColumn<QRgb>("out");
    QTest::newRow("black stays") << qRgba(0, 0, 0, 255) << qRgba(0, 0, 0, 255);
    QTest::newRow("transparent black stays") << qRgba(0, 0, 0, 0) << qRgba(0, 0, 0, 0);
    QTest::newRow("red") << qRgb(255, 0, 0) << qRgb(76, 76, 76);
    QTest::newRow("green") << qRgb(0, 255, 0) << qRgb(149, 149, 149);
    QTest::newRow("blue") << qRgb(0, 0, 255) << qRgb(29, 29, 29);
    QTest::newRow("white") << qRgb(255, 255, 255) << qRgb(255, 255, 255);
    QTest::newRow("dark") << qRgb(10, 20, 30) << qRgb(18, 18, 18);
    QTest::newRow("alpha kept") << qRgba(200, 100, 50, 128) << qRgba(124, 124, 124, 128);
  }
  void grey_copy_uses_luma_weights() {
    QFETCH(QRgb, in);
    QFETCH(QRgb, out);
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, in);
    QCOMPARE(orvane::GrayCopy(img).pixel(0, 0), out);
  }

  void disabled_draws_embossed_and_disabled_icon() {
    CShadeButtonST button;
    button.resize(60, 30);
    button.SetShade();
    button.SetIcon(SolidIcon(QColor(255, 0, 0), 8), QSize(8, 8));
    Enter(button);
    button.setEnabled(false);
    QVERIFY(!button.IsHovered());
    Enter(button);  // a disabled button does not light up
    QVERIFY(!button.IsHovered());
    const QImage img = Grab(button);
    QVERIFY(button.WasDisabled());
    QVERIFY(img.pixel(29, 14) != qRgb(255, 0, 0));  // the style's disabled look
  }

  // The caption reads on the face behind it (contrast 4.5:1 against every
  // face pixel of its rows), enabled and disabled, in light and dark
  // palettes; disabled, it stays lighter than the enabled caption on a light
  // face and darker on a dark one.
  void captions_readable_data() {
    QTest::addColumn<QPalette>("palette");
    for (const auto& [name, palette] : orvane::test::TestPalettes()) QTest::newRow(name) << palette;
  }
  void captions_readable() {
    QFETCH(QPalette, palette);
    CShadeButtonST button;
    button.setPalette(palette);
    button.setFont(orvane::DialogFont());
    button.resize(orvane::DialogUnits(button.font()).Size(84, 28));
    button.SetShade();
    const QImage face = Grab(button);  // no caption yet
    button.setText(QStringLiteral("更新"));
    const int line = QFontMetrics(button.font()).height();
    const int top = (button.height() - line) / 2;
    QColor enabled;
    for (const bool disabled : {false, true}) {
      button.setEnabled(!disabled);
      (void)Grab(button);
      const QColor caption = button.LastCaptionColour();
      if (!disabled) enabled = caption;
      for (int y = top; y < top + line; ++y)
        for (int x = 0; x < face.width(); ++x)
          QVERIFY2(orvane::ContrastRatio(caption, QColor(face.pixel(x, y))) >= orvane::kMinTextContrast,
                   qPrintable(QStringLiteral("%1 on %2 at %3,%4").arg(caption.name(), QColor(face.pixel(x, y)).name()).arg(x).arg(y)));
      if (disabled) QVERIFY(caption != enabled);
    }
  }

  // The focus rectangle shows when the focus came from the keyboard (Tab
  // after a key) or a key was pressed on the button, not after a click nor
  // when Qt hands the focus of a disabled button on.
  void focus_shows_for_the_keyboard() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new CShadeButtonST;
    auto* second = new CShadeButtonST;
    first->setText(QStringLiteral("更新"));
    second->setText(QStringLiteral("关闭"));
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto shown = [](CShadeButtonST* b) {
      (void)b->grab();
      return b->FocusShown();
    };
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(first->hasFocus());
    QVERIFY(!shown(first));
    first->setEnabled(false);  // handed on "by Tab", but no key was pressed
    QVERIFY(second->hasFocus());
    QVERIFY(!shown(second));
    first->setEnabled(true);
    QTest::keyClick(second, Qt::Key_Tab);
    QVERIFY(first->hasFocus());
    QVERIFY(shown(first));
    QVERIFY(!shown(second));
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(second->hasFocus());
    QVERIFY(!shown(second));
    QTest::keyClick(second, Qt::Key_Shift);  // any key on the button
    QVERIFY(shown(second));
    // The program's focus keeps what the button had.
    first->setFocus(Qt::OtherFocusReason);
    second->setFocus(Qt::OtherFocusReason);
    QVERIFY(shown(second));
  }

  // Events that end hover, and a drag that started elsewhere.
  void hover_tracking() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new CShadeButtonST;
    auto* other = new CShadeButtonST;
    layout->addWidget(button);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    Enter(*button);
    QVERIFY(button->IsHovered());
    Leave(*button);
    QVERIFY(!button->IsHovered());

    // Moving in with the left button held (a drag from elsewhere): no hover.
    QMouseEvent dragIn(QEvent::MouseMove, QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &dragIn);
    QVERIFY(!button->IsHovered());
    // A plain move over it lights it; a held move out of it ends hover.
    QMouseEvent moveIn(QEvent::MouseMove, QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &moveIn);
    QVERIFY(button->IsHovered());
    QMouseEvent dragOut(QEvent::MouseMove, QPointF(-5, 3), button->mapToGlobal(QPointF(-5, 3)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &dragOut);
    QVERIFY(!button->IsHovered());

    button->setFocus();
    Enter(*button);
    other->setFocus();
    QVERIFY(!button->IsHovered());

    // Disabling ends hover and moves the focus on.
    button->setFocus();
    QVERIFY(button->hasFocus());
    Enter(*button);
    button->setEnabled(false);
    QVERIFY(!button->IsHovered());
    QVERIFY(other->hasFocus());
  }

  // A click gives the focus, and the parent still hears of it.
  void click_focuses_and_notifies() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new CShadeButtonST;
    auto* other = new CShadeButtonST;
    layout->addWidget(other);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->hasFocus());
    QCOMPARE(clicks, 1);
  }

  void bad_input_is_drawn_sensibly_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("iconId");
    QTest::addColumn<int>("captionLength");
    QTest::newRow("zero width") << 0 << 30 << int(orvane::IDI_UPDATE) << 2;
    QTest::newRow("zero height") << 80 << 0 << int(orvane::IDI_UPDATE) << 2;
    QTest::newRow("one pixel, icon and caption") << 1 << 1 << int(orvane::IDI_UPDATE) << 2;
    QTest::newRow("missing icon") << 80 << 30 << 999 << 2;
    QTest::newRow("10,000-character caption") << 80 << 30 << int(orvane::IDI_OPEN) << 10000;
  }
  void bad_input_is_drawn_sensibly() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, iconId);
    QFETCH(int, captionLength);
    CShadeButtonST button;
    button.resize(width, height);
    button.SetShade();
    QCOMPARE(button.NormalFace().IsValid(), width > 0 && height > 0);
    const int rc = button.SetIcon(iconId, CButtonST::BTNST_AUTO_GRAY);
    QCOMPARE(rc, iconId == 999 ? int(CButtonST::BTNST_INVALIDRESOURCE) : int(CButtonST::BTNST_OK));
    button.setText(QString(captionLength, QChar(0x66F4)));  // 更
    for (bool pressed : {false, true}) {
      Enter(button);
      button.setDown(pressed);
      (void)button.grab();
      Leave(button);
      (void)button.grab();
    }
    button.setEnabled(false);
    (void)button.grab();
    if (iconId == 999) QCOMPARE(button.LastIconShown(), 0);
  }

  void reports_its_caption() {
    CShadeButtonST button;
    button.setText(QStringLiteral("打开"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("打开"));
  }
};

ORVANE_GUI_TEST(ShadeButtonTest);
#include "shade_button_test.moc"
