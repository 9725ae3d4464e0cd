// The owner-drawn flat push button: it keeps its own state (hover, pressed,
// focused, disabled), tracks the mouse itself, and draws its face, frame, icon
// and word-wrapped caption. Subclasses change the face (OnDrawBackground) or
// the frame (OnDrawBorder).
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QSize>

class QPainter;

namespace orvane {

class CButtonST : public QPushButton {
  Q_OBJECT
 public:
  enum { BTNST_OK = 0, BTNST_INVALIDRESOURCE = 1 };
  // Out-icon marker: a grey copy of the in-icon.
  static constexpr int BTNST_AUTO_GRAY = -2;

  explicit CButtonST(QWidget* parent = nullptr);

  // Icons from our artwork (ArtworkId): the in-icon shows while hovered or
  // pressed, the out-icon at rest; `nIconOut` 0 for none (the in-icon always
  // shows) or BTNST_AUTO_GRAY. A number that names no icon leaves the button
  // without one and returns BTNST_INVALIDRESOURCE.
  int SetIcon(int nIconIn, int nIconOut = 0);
  // The same with icons of `size` device-independent pixels.
  int SetIcon(const QIcon& in, QSize size, const QIcon& out = QIcon());
  int SetIcon(const QIcon& in, QSize size, int nIconOut);

  void SetFlat(bool flat);
  void SetInColor(const QColor& colour) { m_crInColor = colour; update(); }
  void SetOutColor(const QColor& colour) { m_crOutColor = colour; update(); }

  bool IsHovered() const { return m_bMouseOnButton; }
  // The state as taken at the last paint.
  bool WasPressed() const { return m_bIsPressed; }
  bool WasDisabled() const { return m_bIsDisabled; }
  // Which icon the last paint showed: 0 none, 1 the in-icon, 2 the out-icon.
  int LastIconShown() const { return m_nLastIcon; }
  // Whether the last paint drew the focus rectangle, and the caption's colour.
  bool FocusShown() const { return m_bFocusShown; }
  QColor LastCaptionColour() const { return m_crLastCaption; }

 protected:
  virtual void OnDrawBackground(QPainter& painter, const QRect& rect);
  virtual void OnDrawBorder(QPainter& painter, const QRect& rect);
  // The colours the face shows behind `area` (in the button's coordinates),
  // which the caption must stand out from.
  virtual QList<QColor> FaceColours(const QRect& area) const;

  bool IsPressedState() const { return m_bIsPressed; }

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct IconSlot {
    QIcon icon;
    QSize size;
    bool IsSet() const { return !icon.isNull() && !size.isEmpty(); }
  };

  void PointerOver(bool over, Qt::MouseButtons buttons);
  void CancelHover();
  void DrawTheIcon(QPainter& painter, const IconSlot& slot, bool hasTitle, const QRect& itemRect,
                   QRect& captionRect);
  void DrawTheText(QPainter& painter, const QString& text, const QRect& captionRect);

  bool m_bIsFlat = true;
  bool m_bMouseOnButton = false;
  bool m_bIsPressed = false;
  bool m_bIsFocused = false;
  bool m_bIsDisabled = false;
  bool m_bDrawBorder = true;
  bool m_bDrawFlatFocus = false;
  bool m_bAlwaysTrack = true;
  // The focus came from the keyboard (Tab, a shortcut) or a key was pressed
  // on the button: the focus rectangle shows then, as the desktop shows it on
  // flat buttons; a click hides it again.
  bool m_bKeyboardFocus = false;
  bool m_bFocusShown = false;
  QColor m_crLastCaption;
  QColor m_crInColor;   // invalid: the style's button text colour
  QColor m_crOutColor;  // invalid: the style's button text colour
  IconSlot m_csIcons[2];  // in, out
  int m_nLastIcon = 0;
};

}  // namespace orvane
