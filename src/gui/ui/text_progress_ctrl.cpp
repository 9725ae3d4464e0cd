#include "gui/ui/text_progress_ctrl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/ui/system_colors.h"

namespace orvane {

namespace {

// Truncation toward zero that stays inside int for any double (positions far
// outside the range give huge fractions; NaN gives 0).
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// What assistive technology reads: a progress bar whose name and value are
// the text it shows, and whose numeric value is the position in the range.
class AccessibleTextProgress : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleTextProgress(QWidget* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name || t == QAccessible::Value) return Bar()->ShownText();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return Bar()->GetPos(); }
  void setCurrentValue(const QVariant&) override {}  // read-only
  QVariant maximumValue() const override { return Bar()->GetMaximum(); }
  QVariant minimumValue() const override { return Bar()->GetMinimum(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  const CTextProgressCtrl* Bar() const { return static_cast<const CTextProgressCtrl*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("orvane::CTextProgressCtrl") && object && object->isWidgetType())
    return new AccessibleTextProgress(static_cast<QWidget*>(object));
  return nullptr;
}

void InstallAccessibleFactory() { QAccessible::installFactory(AccessibleFactory); }

void AnnounceShownText(CTextProgressCtrl* bar) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent nameChanged(bar, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&nameChanged);
  QAccessibleValueChangeEvent valueChanged(bar, bar->ShownText());
  QAccessible::updateAccessibility(&valueChanged);
}

}  // namespace

// Registered with every application that links the control.
Q_COREAPP_STARTUP_FUNCTION(InstallAccessibleFactory)

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
  // Colours are taken once, when the control is made.
  const ProgressColours colours = GetProgressColours(palette());
  m_colFore = colours.bar;
  m_colBk = colours.remaining;
  m_colTextFore = colours.textOverRemaining;
  m_colTextBk = colours.textOverBar;
  // Every pixel is painted; nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CTextProgressCtrl::Fraction(double& fraction) const {
  if (m_nMin >= m_nMax) return false;
  fraction = (double(m_nPos) - m_nMin) / (double(m_nMax) - m_nMin);
  return true;
}

int CTextProgressCtrl::SetPos(int pos) {
  const int old = m_nPos;
  m_nPos = pos;
  // An empty range has no bar; -1 then, so the first SetPos after the range
  // becomes valid repaints.
  double fraction = 0;
  const int bar = Fraction(fraction) ? TruncToInt(fraction * width()) : -1;
  if (bar != m_nBarWidth) {
    m_nBarWidth = bar;
    repaint();
    AnnounceShownText(this);
  }
  return old;
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
  if (text == m_strText) return;  // a null text equals the empty one
  m_strText = text;
  update();
  AnnounceShownText(this);
}

QString CTextProgressCtrl::ShownText() const {
  double fraction = 0;
  if (!Fraction(fraction)) return {};
  if (!m_strText.isEmpty()) return m_strText;
  return QString::asprintf("%d%%", TruncToInt(fraction * 100));
}

QSize CTextProgressCtrl::sizeHint() const {
  return {200, std::max(16, fontMetrics().height() + 4)};
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  double fraction = 0;
  if (!Fraction(fraction)) {
    // Nothing of the bar to draw; the window's background shows instead.
    painter.fillRect(rect(), palette().window());
    return;
  }
  const QRect r = rect();
  // The done edge, kept just outside the bar when the position is beyond the
  // range (the picture is the same as with the edge further out).
  const int edge = std::clamp(r.left() + TruncToInt(r.width() * fraction), r.left() - 1, r.right() + 2);
  const QRect done(r.left(), r.top(), std::max(0, edge - r.left()), r.height());
  const QRect remaining(std::max(edge, r.left()), r.top(), std::max(0, r.right() + 1 - edge), r.height());
  painter.fillRect(done, m_colFore);
  painter.fillRect(remaining, m_colBk);

  if (!m_bShowText) return;
  const QString text = ShownText();
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  painter.setFont(font());
  painter.setClipRect(done);
  painter.setPen(m_colTextBk);
  painter.drawText(r, flags, text);
  painter.setClipRect(remaining);
  painter.setPen(m_colTextFore);
  painter.drawText(r, flags, text);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_nBarWidth = -1;
}

}  // namespace orvane
