/*
 * Implements CArtRenderer over a QSvgRenderer loaded from the path at construction. Validity, view
 * box and drawing go straight to it, so the picture is vector-sharp at any target size.
 */
#include <QSvgRenderer>

#include "gui/ui/art_renderer.h"

namespace orvane {

struct CArtRenderer::Impl {
  explicit Impl(const QString& path) : svg(path) {}
  QSvgRenderer svg;
};

CArtRenderer::CArtRenderer(const QString& path) : d(std::make_unique<Impl>(path)) {}
CArtRenderer::~CArtRenderer() = default;

bool CArtRenderer::IsValid() const { return d->svg.isValid(); }
QSizeF CArtRenderer::ViewBox() const { return d->svg.viewBoxF().size(); }
void CArtRenderer::Render(QPainter* painter, const QRectF& target) const { d->svg.render(painter, target); }

}  // namespace orvane
