#include "gui/ui/bk_dialog.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace orvane {

void CBackgroundUtil::SetBitmap(const QPixmap& bitmap) {
  m_bitmap = bitmap;
  if (m_bitmap.isNull()) {
    m_nTileWidth = m_nTileHeight = 0;
    return;
  }
  // A tile below one unit (a 1-pixel picture at ratio 2) still advances;
  // fractional tiles overlap rather than leave gaps.
  const QSizeF size = m_bitmap.deviceIndependentSize();
  m_nTileWidth = std::max(1, int(std::floor(size.width())));
  m_nTileHeight = std::max(1, int(std::floor(size.height())));
}

bool CBackgroundUtil::TileBitmap(QPainter& painter, const QRect& rect) const {
  if (m_bitmap.isNull()) return false;
  const int width = rect.width(), height = rect.height();
  for (int y = 0; y < height; y += m_nTileHeight)
    for (int x = 0; x < width; x += m_nTileWidth) painter.drawPixmap(x, y, m_bitmap);
  return true;
}

CBkDialog::CBkDialog(QWidget* parent) : QDialog(parent) {}

void CBkDialog::paintEvent(QPaintEvent* event) {
  // The window's own background fill has already run; a tiled picture covers it.
  QPainter painter(this);
  if (!TileBitmap(painter, rect())) QDialog::paintEvent(event);
}

}  // namespace orvane
