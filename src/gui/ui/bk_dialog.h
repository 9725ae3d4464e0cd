// A dialog whose background can be tiled from a picture.
#pragma once

#include <QDialog>
#include <QPixmap>

class QPainter;
class QRect;

namespace orvane {

// Holds an optional background picture and tiles it.
class CBackgroundUtil {
 public:
  CBackgroundUtil() = default;
  virtual ~CBackgroundUtil() = default;

  // Attaches `bitmap` (a null pixmap detaches). One tile is the picture's
  // size in device-independent pixels, at least 1 x 1.
  void SetBitmap(const QPixmap& bitmap);
  bool HasBitmap() const { return !m_bitmap.isNull(); }

  // Tiles the picture over `rect` on `painter`; false when none is attached.
  // Tiles start at the painter's origin, not at the rectangle's corner, so a
  // partial repaint lines up with the rest.
  bool TileBitmap(QPainter& painter, const QRect& rect) const;

 private:
  QPixmap m_bitmap;
  int m_nTileWidth = 0;
  int m_nTileHeight = 0;
};

// Without a picture it paints exactly like a plain QDialog (the main window's
// case): the window background comes from the style's palette.
class CBkDialog : public QDialog, public CBackgroundUtil {
  Q_OBJECT
 public:
  explicit CBkDialog(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvane
