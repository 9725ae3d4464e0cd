#include "gui/ui/button_st.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <climits>

#include "gui/ui/artwork.h"
#include "gui/ui/system_colors.h"

namespace orvane {

namespace {

// A 3D frame on the rectangle's outermost pixels; the bottom-right colour
// takes the two far corners.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  const int x = r.x(), y = r.y(), cx = r.width(), cy = r.height();
  if (cx <= 0 || cy <= 0) return;
  p.fillRect(QRect(x, y, cx - 1, 1), topLeft);
  p.fillRect(QRect(x, y, 1, cy - 1), topLeft);
  p.fillRect(QRect(x + cx - 1, y, 1, cy), bottomRight);
  p.fillRect(QRect(x, y + cy - 1, cx, 1), bottomRight);
}

}  // namespace

namespace {

// Whether the user's last input was a key, not the mouse. Qt moves the focus
// "by Tab" also when the button holding it is disabled, and when a window
// with no focus yet is activated: the reason alone does not tell a key.
bool s_lastInputWasKey = false;

class CLastInputFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        s_lastInputWasKey = true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        s_lastInputWasKey = false;
        break;
      default:
        break;
    }
    return false;
  }
};

void WatchLastInput() {
  static QPointer<CLastInputFilter> filter;
  if (filter || !QCoreApplication::instance()) return;
  filter = new CLastInputFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {
  // A click gives the button the keyboard focus, as Tab does.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover, false);  // hover is tracked here, not by the style
  // Every move, so a button entered with the mouse button held lights up at
  // the first move after its release.
  setMouseTracking(true);
  WatchLastInput();
}

int CButtonST::SetIcon(int nIconIn, int nIconOut) {
  const QIcon in = LoadArtworkIcon(nIconIn);
  const QSize size = ArtworkIconSize(nIconIn);
  if (in.isNull()) {
    SetIcon(QIcon(), QSize());
    return BTNST_INVALIDRESOURCE;
  }
  if (nIconOut == BTNST_AUTO_GRAY) return SetIcon(in, size, BTNST_AUTO_GRAY);
  const QIcon out = nIconOut ? LoadArtworkIcon(nIconOut) : QIcon();
  SetIcon(in, size, out);
  return (nIconOut && out.isNull()) ? BTNST_INVALIDRESOURCE : BTNST_OK;
}

int CButtonST::SetIcon(const QIcon& in, QSize size, const QIcon& out) {
  m_csIcons[0] = IconSlot{in, size};
  m_csIcons[1] = IconSlot{out, size};
  update();
  return in.isNull() ? BTNST_INVALIDRESOURCE : BTNST_OK;
}

int CButtonST::SetIcon(const QIcon& in, QSize size, int nIconOut) {
  return SetIcon(in, size, nIconOut == BTNST_AUTO_GRAY ? GrayIcon(in) : QIcon());
}

void CButtonST::SetFlat(bool flat) {
  m_bIsFlat = flat;
  if (!flat) m_bMouseOnButton = false;
  update();
}

void CButtonST::OnDrawBackground(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, GetSysColor(SysColor::BtnFace, palette()));
}

void CButtonST::OnDrawBorder(QPainter& painter, const QRect& rect) {
  const QColor shadow = GetSysColor(SysColor::BtnShadow, palette());
  const QColor light = GetSysColor(SysColor::BtnHighlight, palette());
  if (m_bIsPressed)
    Draw3dRect(painter, rect, shadow, light);  // sunken
  else
    Draw3dRect(painter, rect, light, shadow);  // raised
}

void CButtonST::paintEvent(QPaintEvent*) {
  const QRect itemRect = rect();
  if (itemRect.isEmpty()) return;
  m_bIsPressed = isDown();
  m_bIsFocused = hasFocus();
  m_bIsDisabled = !isEnabled();

  QPainter painter(this);
  painter.setBackgroundMode(Qt::TransparentMode);
  OnDrawBackground(painter, itemRect);

  if (m_bIsPressed || !m_bIsFlat || (m_bDrawBorder && m_bMouseOnButton)) OnDrawBorder(painter, itemRect);

  const QString caption = text();
  QRect captionRect = itemRect;
  const bool useOut = m_csIcons[1].IsSet() && !m_bIsPressed && !m_bMouseOnButton;
  const IconSlot& slot = useOut ? m_csIcons[1] : m_csIcons[0];
  m_nLastIcon = slot.IsSet() ? (useOut ? 2 : 1) : 0;
  if (slot.IsSet()) DrawTheIcon(painter, slot, !caption.isEmpty(), itemRect, captionRect);

  if (!caption.isEmpty()) {
    if (m_bIsPressed) captionRect.translate(1, 1);
    DrawTheText(painter, caption, captionRect);
  }

  m_bFocusShown = m_bIsFocused && (!m_bIsFlat || m_bDrawFlatFocus || m_bKeyboardFocus);
  if (m_bFocusShown) {
    // A dotted frame in the caption's colour: it reads wherever the caption does.
    QPen pen(m_crLastCaption.isValid() ? m_crLastCaption : GetSysColor(SysColor::BtnText, palette()), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(itemRect.adjusted(3, 3, -4, -4));
  }
}

QList<QColor> CButtonST::FaceColours(const QRect&) const { return {GetSysColor(SysColor::BtnFace, palette())}; }

void CButtonST::DrawTheIcon(QPainter& painter, const IconSlot& slot, bool hasTitle, const QRect& itemRect,
                            QRect& captionRect) {
  const QSize size = slot.size;
  QPoint at;
  if (hasTitle) {
    at.setX(itemRect.left() + 3);
    captionRect.setLeft(captionRect.left() + size.width() + 3);
  } else {
    at.setX(itemRect.left() + (itemRect.width() - size.width()) / 2);
  }
  at.setY(itemRect.top() + (itemRect.height() - size.height()) / 2);
  if (m_bIsPressed) at += QPoint(1, 1);

  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
  const QPixmap pm = slot.icon.pixmap(size, dpr, m_bIsDisabled ? QIcon::Disabled : QIcon::Normal);
  if (!pm.isNull()) painter.drawPixmap(at, pm);
}

void CButtonST::DrawTheText(QPainter& painter, const QString& text, const QRect& captionRect) {
  const int flags = Qt::TextWordWrap | Qt::AlignHCenter;
  const QFontMetrics fm(font());
  // The measured block, centred in the caption rectangle both ways.
  const QSize block =
      fm.boundingRect(QRect(0, 0, std::max(1, captionRect.width()), INT_MAX / 4), flags | Qt::AlignTop, text).size();
  const QRect centred(captionRect.left() + (captionRect.width() - block.width()) / 2,
                      captionRect.top() + (captionRect.height() - block.height()) / 2, block.width(),
                      block.height());
  painter.setFont(font());
  const QList<QColor> face = FaceColours(centred);
  const QColor buttonText = GetSysColor(SysColor::BtnText, palette());
  if (m_bIsDisabled) {
    // Embossed: a lit copy one pixel right and down under the shadowed text.
    // The shadow colour is taken toward the text colour as far as it must
    // to stay readable (on a dark style it would vanish in the face).
    painter.setPen(GetSysColor(SysColor::BtnHighlight, palette()));
    painter.drawText(centred.translated(1, 1), flags, text);
    m_crLastCaption = ReadableOn(GetSysColor(SysColor::BtnShadow, palette()), buttonText, face);
    painter.setPen(m_crLastCaption);
    painter.drawText(centred, flags, text);
    return;
  }
  const QColor& chosen = (m_bMouseOnButton || m_bIsPressed) ? m_crInColor : m_crOutColor;
  const QColor colour = chosen.isValid() ? chosen : buttonText;
  m_crLastCaption = ReadableOn(colour, colour, face);
  painter.setPen(m_crLastCaption);
  painter.drawText(centred, flags, text);
}

void CButtonST::PointerOver(bool over, Qt::MouseButtons buttons) {
  if (!m_bIsFlat || !isEnabled()) return;
  // A drag that started elsewhere does not light the button up.
  if ((buttons & Qt::LeftButton) && !m_bMouseOnButton) return;
  if (over) {
    if (m_bMouseOnButton) return;
    if (!m_bAlwaysTrack && !isActiveWindow()) return;
    m_bMouseOnButton = true;
    update();
  } else {
    CancelHover();
  }
}

void CButtonST::CancelHover() {
  if (!m_bMouseOnButton) return;
  m_bMouseOnButton = false;
  update();
}

void CButtonST::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  PointerOver(true, QGuiApplication::mouseButtons());
}

void CButtonST::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  CancelHover();
}

void CButtonST::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  PointerOver(rect().contains(event->position().toPoint()), event->buttons());
}

void CButtonST::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
      m_bKeyboardFocus = s_lastInputWasKey;
      break;
    case Qt::ShortcutFocusReason:
      m_bKeyboardFocus = true;
      break;
    case Qt::MouseFocusReason:
      m_bKeyboardFocus = false;
      break;
    default:  // given by the program or back with the window: as it was
      break;
  }
}

void CButtonST::keyPressEvent(QKeyEvent* event) {
  if (!m_bKeyboardFocus) {
    m_bKeyboardFocus = true;
    update();
  }
  QPushButton::keyPressEvent(event);
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  CancelHover();
}

void CButtonST::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    CancelHover();
  } else if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    // Qt has already moved the keyboard focus on to the next tab stop.
    CancelHover();
  }
}

}  // namespace orvane
