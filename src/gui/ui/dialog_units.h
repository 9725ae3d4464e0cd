// Dialog units: window layouts are given in units of the window font, a
// quarter of its average character width across and an eighth of its height
// down, so a window keeps its proportions at any font size and pixel ratio.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace orvane {

// The font of our dialogs: the desktop's user-interface family at 9 points.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  // Base units in pixels: average width of the Latin letters, rounded the way
  // dialog managers round it, and the font's line height.
  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }

  int X(int dlu) const;
  int Y(int dlu) const;
  QSize Size(int w, int h) const { return {X(w), Y(h)}; }
  // Edges are converted, not sizes, so neighbouring controls meet exactly.
  QRect Rect(int x, int y, int w, int h) const;

 private:
  int m_baseX;
  int m_baseY;
};

}  // namespace orvane
