// One picture of our artwork (an SVG file of res/, by its resource path),
// drawn at any size. Where Qt has its SVG module the file itself is rendered
// (art_renderer_svg.cpp). Qt for Windows built without that module gets the
// same files rendered at build time at a few scales of their view box, and
// the nearest larger one is scaled down (art_renderer_raster.cpp): the
// artwork is drawn, never vector-sharp there, but never missing.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;

namespace orvane {

class CArtRenderer {
 public:
  explicit CArtRenderer(const QString& path);
  ~CArtRenderer();
  CArtRenderer(const CArtRenderer&) = delete;
  CArtRenderer& operator=(const CArtRenderer&) = delete;

  bool IsValid() const;
  // The picture's own size (the SVG's view box).
  QSizeF ViewBox() const;
  // Draws the whole picture into `target` (the painter's coordinates).
  void Render(QPainter* painter, const QRectF& target) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace orvane
