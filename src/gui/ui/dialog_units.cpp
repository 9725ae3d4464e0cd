/*
 * Converts dialog units to pixels for a font: four horizontal units make one average letter width,
 * and eight vertical units make one line height.
 */
#include "gui/ui/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace orvane {

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(9);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // This is twice the average width, halved with rounding: 364 pixels gives 14, then (14 + 1) / 2
  // = 7.
  m_baseX = std::max(1, (letters / 26 + 1) / 2);
  m_baseY = std::max(1, fm.height());
}

// Rounded to the nearest pixel, halves away from zero.
static int ScaleRound(int value, int num, int den) {
  return int(std::lround(double(value) * num / den));
}

int DialogUnits::X(int dlu) const { return ScaleRound(dlu, m_baseX, 4); }
int DialogUnits::Y(int dlu) const { return ScaleRound(dlu, m_baseY, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
  const int left = X(x), top = Y(y);
  // The size comes from the rounded far edge, so adjacent rectangles meet exactly.
  return QRect(left, top, X(x + w) - left, Y(y + h) - top);
}

}  // namespace orvane
