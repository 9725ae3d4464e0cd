#include <QImage>
#include <QPainter>

#include <vector>

#include "gui/ui/art_renderer.h"

namespace orvane {

namespace {

// Scales of the view box rendered at build time (src/gui/CMakeLists.txt).
constexpr int kScales[] = {1, 2, 4, 8};

}  // namespace

struct CArtRenderer::Impl {
  std::vector<QImage> images;  // growing sizes; the first at scale 1
};

// ":/orvane/icons/close.svg" was rendered to ":/orvane/raster/icons/close@S.png".
CArtRenderer::CArtRenderer(const QString& path) : d(std::make_unique<Impl>()) {
  const QString prefix = QStringLiteral(":/orvane/");
  if (!path.startsWith(prefix) || !path.endsWith(QLatin1String(".svg"))) return;
  const QString stem = path.mid(prefix.size(), path.size() - prefix.size() - 4);
  for (int scale : kScales) {
    QImage image(QStringLiteral(":/orvane/raster/%1@%2.png").arg(stem).arg(scale));
    if (image.isNull()) {
      if (d->images.empty()) return;  // no picture at its own size: none at all
      continue;
    }
    d->images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

CArtRenderer::~CArtRenderer() = default;

bool CArtRenderer::IsValid() const { return !d->images.empty(); }

QSizeF CArtRenderer::ViewBox() const { return d->images.empty() ? QSizeF() : QSizeF(d->images.front().size()); }

void CArtRenderer::Render(QPainter* painter, const QRectF& target) const {
  if (d->images.empty() || target.isEmpty()) return;
  // The smallest image that still has a pixel for every pixel drawn.
  const QRectF device = painter->deviceTransform().mapRect(target);
  const QImage* chosen = &d->images.back();
  for (const QImage& image : d->images) {
    if (image.width() >= device.width() && image.height() >= device.height()) {
      chosen = &image;
      break;
    }
  }
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, *chosen);
  painter->restore();
}

}  // namespace orvane
