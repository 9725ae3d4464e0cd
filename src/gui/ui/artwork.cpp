/*
 * Turns the SVG artwork into Qt icons, images and the banner pixmap. LoadArtworkIcon looks an id
 * up in kIcons and wraps a CArtRenderer, plus an optional small picture, in an SvgIconEngine. That
 * engine renders each requested size, mode and state on demand and keeps the latest in a
 * PixmapCache. GrayIcon wraps any icon in a GrayIconEngine, which grays its source's pixmaps
 * through GrayCopy. RenderBanner draws the banner centred at its own aspect ratio and stretches
 * its edge columns or rows over the rest of the pixmap.
 */
#include "gui/ui/artwork.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "gui/ui/art_renderer.h"

namespace orvane {

namespace {

struct IconEntry {
  int id;
  const char* path;
  int size;               // shown size in device-independent pixels
  const char* smallPath;  // drawn for kSmallPixels and less, when there is one
};

// The small picture is chosen only when both sides are at most this: 16x16 qualifies, 20x16 does
// not.
constexpr int kSmallPixels = 16;
constexpr IconEntry kIcons[] = {
    {IDR_MAINFRAME, ":/orvane/icons/orvane.svg", 32, ":/orvane/icons/orvane-small.svg"},
    {IDI_CLOSE, ":/orvane/icons/close.svg", 32, nullptr},
    {IDI_UPDATE, ":/orvane/icons/update.svg", 32, nullptr},
    {IDI_OPEN, ":/orvane/icons/open.svg", 24, nullptr},
    {IDI_CONFIG, ":/orvane/icons/configure.svg", 32, nullptr},
};
constexpr const char* kBannerPath = ":/orvane/banner.svg";

// Linear search over the table; null for an unknown id, which callers turn into an empty icon or
// size.
const IconEntry* FindIcon(int id) {
  for (const IconEntry& e : kIcons)
    if (e.id == id) return &e;
  return nullptr;
}

// The other modes (disabled, selected) the way the running style makes them.
QPixmap StyledPixmap(const QPixmap& normal, QIcon::Mode mode) {
  // Normal needs no change, and a null pixmap gives the style nothing to work on.
  if (mode == QIcon::Normal || normal.isNull()) return normal;
  QStyleOption opt;
  opt.palette = QApplication::palette();
  return QApplication::style()->generatedIconPixmap(mode, normal, &opt);
}

// The last few pixmaps an engine made: a button asks for the same one at
// every paint, and rendering an SVG costs far more than the paint itself.
class PixmapCache {
 public:
  template <typename Make>
  QPixmap Get(const QSize& size, QIcon::Mode mode, QIcon::State state, Make&& make) {
    // Size, mode and state form the key; paint already asks in device pixels, so the ratio needs
    // no place in it.
    const Key key{size.width(), size.height(), int(mode), int(state)};
    if (auto it = m_pixmaps.find(key); it != m_pixmaps.end()) return it->second;
    // A new key arriving with eight entries held drops all of them, not just one, so the map never
    // holds more than eight.
    if (m_pixmaps.size() >= 8) m_pixmaps.clear();
    return m_pixmaps[key] = make();
  }

 private:
  using Key = std::tuple<int, int, int, int>;
  std::map<Key, QPixmap> m_pixmaps;
};

// Paints the pixmap made for the device pixels of the target, so icons stay
// sharp at any device pixel ratio.
class PixmapIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // A painter with no device is treated as ratio 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A 32x32 rect at ratio 1.5 asks for a 48x48 pixmap; setting the ratio makes it draw back at
    // 32x32 logical pixels.
    QPixmap pm = pixmap(rect.size() * dpr, mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect.topLeft(), pm);
  }

 protected:
  PixmapCache m_cache;
};

// Renders the SVG at whatever size is asked for.
class SvgIconEngine : public PixmapIconEngine {
 public:
  SvgIconEngine(std::shared_ptr<CArtRenderer> renderer, std::shared_ptr<CArtRenderer> small)
      : m_renderer(std::move(renderer)), m_small(std::move(small)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // Empty sizes, and sizes over 4096 on either side, return a null pixmap without touching the
    // cache.
    if (size.isEmpty() || size.width() > 4096 || size.height() > 4096) return {};
    return m_cache.Get(size, mode, state, [&] {
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      // The small picture is used only if it loaded and both sides fit within kSmallPixels;
      // otherwise the main one is scaled.
      const bool small = m_small && size.width() <= kSmallPixels && size.height() <= kSmallPixels;
      (small ? m_small : m_renderer)->Render(&p, QRectF(QPointF(0, 0), size));
      p.end();
      return StyledPixmap(QPixmap::fromImage(std::move(image)), mode);
    });
  }
  // The SVG scales freely, so the size asked for is the size given.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // The clone shares the renderers through the shared pointers but starts with an empty cache.
  QIconEngine* clone() const override { return new SvgIconEngine(m_renderer, m_small); }
  QString key() const override { return QStringLiteral("orvane-svg"); }

 private:
  std::shared_ptr<CArtRenderer> m_renderer;
  std::shared_ptr<CArtRenderer> m_small;  // may be null
};

class GrayIconEngine : public PixmapIconEngine {
 public:
  explicit GrayIconEngine(QIcon source) : m_source(std::move(source)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return m_cache.Get(size, mode, state, [&]() -> QPixmap {
      // Takes the source's Normal pixmap at ratio 1, grays it, and only then applies the requested
      // mode, so a disabled gray icon is styled from the gray picture.
      const QPixmap colour = m_source.pixmap(size, 1.0, QIcon::Normal, state);
      if (colour.isNull()) return {};
      return StyledPixmap(QPixmap::fromImage(GrayCopy(colour.toImage())), mode);
    });
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return m_source.actualSize(size, mode, state);
  }
  QIconEngine* clone() const override { return new GrayIconEngine(m_source); }
  QString key() const override { return QStringLiteral("orvane-gray"); }

 private:
  QIcon m_source;
};

}  // namespace

QIcon LoadArtworkIcon(int id) {
  const IconEntry* e = FindIcon(id);
  if (!e) return {};
  // A main picture that cannot be loaded gives a null icon; a small one that cannot be loaded only
  // makes the engine use the main one.
  auto renderer = std::make_shared<CArtRenderer>(QString::fromLatin1(e->path));
  if (!renderer->IsValid()) return {};
  std::shared_ptr<CArtRenderer> small;
  if (e->smallPath) {
    small = std::make_shared<CArtRenderer>(QString::fromLatin1(e->smallPath));
    if (!small->IsValid()) small.reset();
  }
  return QIcon(new SvgIconEngine(std::move(renderer), std::move(small)));
}

QSize ArtworkIconSize(int id) {
  const IconEntry* e = FindIcon(id);
  return e ? QSize(e->size, e->size) : QSize();
}

QImage RenderSvg(const QString& path, QSize pixels) {
  CArtRenderer renderer(path);
  // Null when the file cannot be rendered, the size is empty, or the image cannot be allocated.
  if (!renderer.IsValid() || pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter p(&image);
  renderer.Render(&p, QRectF(QPointF(0, 0), pixels));
  return image;
}

namespace {

QSizeF BannerViewBox() {
  // A static local, so the view box is read from the file only on the first call.
  static const QSizeF box = CArtRenderer(QString::fromLatin1(kBannerPath)).ViewBox();
  return box;
}

}  // namespace

QRectF BannerArtRect(QSizeF size) {
  const QSizeF box = BannerViewBox();
  if (box.isEmpty() || size.isEmpty()) return {};
  // A 400x100 view box in a 300x300 target becomes 300x75, placed (300 - 75) / 2 = 112.5 pixels
  // down.
  const QSizeF drawn = box.scaled(size, Qt::KeepAspectRatio);
  return QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn);
}

QPixmap RenderBanner(QSize size, qreal dpr) {
  // The !(dpr > 0) form also rejects a NaN ratio.
  if (size.isEmpty() || !(dpr > 0)) return {};
  CArtRenderer renderer(QString::fromLatin1(kBannerPath));
  // Works in device pixels: a 200x50 widget at ratio 2 renders into 400x100.
  const QSize pixels = (QSizeF(size) * dpr).toSize();
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (!renderer.IsValid() || image.isNull()) return {};
  image.fill(Qt::transparent);
  const QRectF art = BannerArtRect(QSizeF(pixels));
  if (art.isEmpty()) return {};
  // Whole pixels, so the edges carried on below are the artwork's own.
  const QRect whole(QPoint(int(std::ceil(art.left())), int(std::ceil(art.top()))),
                    QPoint(int(std::floor(art.right())) - 1, int(std::floor(art.bottom())) - 1));
  // Art spanning x 10.4 to 289.6 gives whole columns 11 to 288. The partly covered column 10 is
  // then painted over by the left band.
  QPainter p(&image);
  renderer.Render(&p, art);
  // Art less than one pixel wide or tall has no whole pixel, and then no bands are drawn.
  if (whole.isValid()) {
    // The bands: the first and last whole column (or row), stretched.
    if (whole.left() > 0) {
      p.drawImage(QRect(0, 0, whole.left(), pixels.height()), image.copy(whole.left(), 0, 1, pixels.height()));
      p.drawImage(QRect(whole.right() + 1, 0, pixels.width() - whole.right() - 1, pixels.height()),
                  image.copy(whole.right(), 0, 1, pixels.height()));
    }
    // Rows work the same way above and below; the copied rows span the full width, so they carry
    // any side bands already drawn.
    if (whole.top() > 0) {
      p.drawImage(QRect(0, 0, pixels.width(), whole.top()), image.copy(0, whole.top(), pixels.width(), 1));
      p.drawImage(QRect(0, whole.bottom() + 1, pixels.width(), pixels.height() - whole.bottom() - 1),
                  image.copy(0, whole.bottom(), pixels.width(), 1));
    }
  }
  p.end();
  QPixmap pm = QPixmap::fromImage(std::move(image));
  // The ratio makes the pixmap draw at the widget's logical size.
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QImage GrayCopy(const QImage& image) {
  // Non-premultiplied ARGB, so the gray level comes from the true colour while alpha is kept
  // unchanged.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb px = line[x];
      const int r = qRed(px), g = qGreen(px), b = qBlue(px);
      // Pure black pixels are left as they are, including fully transparent ones stored as all
      // zero.
      if ((r | g | b) == 0) continue;
      // Weighted luminance: pure red 255 gives level int(0.299 * 255) = 76.
      const int level = int(0.587 * g + 0.299 * r + 0.114 * b);
      line[x] = qRgba(level, level, level, qAlpha(px));
    }
  }
  return out;
}

QIcon GrayIcon(const QIcon& source) {
  // A null source gives a null icon rather than an engine with nothing to gray.
  if (source.isNull()) return {};
  return QIcon(new GrayIconEngine(source));
}

}  // namespace orvane
