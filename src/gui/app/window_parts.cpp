#include "gui/app/window_parts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include "gui/app/display_text.h"
#include "gui/ui/artwork.h"

namespace orvane {

namespace {

// What assistive technology reads: a status bar, named by its text.
class AccessibleStatusLine : public QAccessibleWidget {
 public:
  explicit AccessibleStatusLine(QWidget* w) : QAccessibleWidget(w, QAccessible::StatusBar) {}
};

QAccessibleInterface* StatusLineFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("orvane::CStatusLine") && object && object->isWidgetType())
    return new AccessibleStatusLine(static_cast<QWidget*>(object));
  return nullptr;
}

void InstallStatusLineFactory() { QAccessible::installFactory(StatusLineFactory); }

}  // namespace

// Registered with every application that links the window.
Q_COREAPP_STARTUP_FUNCTION(InstallStatusLineFactory)

CStatusLine::CStatusLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CStatusLine::setText(const QString& text, Qt::TextElideMode elide) {
  if (text == m_text && elide == m_elide) return;
  m_text = text;
  m_elide = elide;
  m_display = VisibleControls(text);
  // The whole line, not the shortened one drawn; the change is announced
  // (a name change event), so a screen reader learns what the line says now.
  setAccessibleName(m_display);
  UpdateToolTip();
  update();
}

QString CStatusLine::ShownText() const {
  return fontMetrics().elidedText(m_display, m_elide, contentsRect().width());
}

QSize CStatusLine::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return {fm.horizontalAdvance(m_display), fm.height()};
}

void CStatusLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), ShownText());
}

void CStatusLine::resizeEvent(QResizeEvent*) { UpdateToolTip(); }

void CStatusLine::UpdateToolTip() {
  // The whole text when it is shortened; as escaped plain text, since a tool
  // tip guesses markup.
  setToolTip(ShownText() == m_display ? QString() : Qt::convertFromPlainText(m_display, Qt::WhiteSpaceNormal));
}

CBannerPicture::CBannerPicture(QWidget* parent) : QWidget(parent) {}

void CBannerPicture::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != size() || m_cache.devicePixelRatio() != dpr)
    m_cache = RenderBanner(size(), dpr);
  QPainter p(this);
  p.drawPixmap(0, 0, m_cache);
}

}  // namespace orvane
