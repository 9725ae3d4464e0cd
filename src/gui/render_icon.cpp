// orvane-render-icon IN.svg OUT.png SIZE: renders an SVG at SIZE x SIZE pixels.
// orvane-render-icon --ico OUT.ico IN.svg SIZE [IN.svg SIZE]...: the Windows
// icon of those renderings, each size stored as a PNG image.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <optional>
#include <vector>

#include "core/util/bytes.h"

namespace {

// toInt gives 0 for text that is not a number, so a bad SIZE fails the size <= 0 check; only 1 to
// 4096 pixels are rendered.
std::optional<QImage> Render(const char* svg, const char* sizeText) {
  const int size = QString::fromLocal8Bit(sizeText).toInt();
  QSvgRenderer renderer(QString::fromLocal8Bit(svg));
  if (!renderer.isValid() || size <= 0 || size > 4096) {
    std::fprintf(stderr, "orvane-render-icon: cannot render %s at %s\n", svg, sizeText);
    return std::nullopt;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Starts fully transparent so whatever the SVG leaves unpainted stays clear in the PNG.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, size, size));
  // Ends the painter before the image is returned, so all drawing has reached it.
  painter.end();
  return image;
}

// The icon file: its header, one directory entry per image, then the images.
int WriteIcon(const QString& out, int argc, char** argv) {
  std::vector<QByteArray> pngs;
  std::vector<int> sizes;
  // argc here is even and at least 2 because main passes argc - 3 of an odd count of at least 5; 7
  // arguments give two SVG/size pairs.
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::optional<QImage> image = Render(argv[i], argv[i + 1]);
    // A directory entry stores width in one byte, so anything wider than 256 is refused; 256
    // itself is written as 0 below.
    if (!image || image->width() > 256) return 1;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG")) return 1;
    pngs.push_back(png);
    sizes.push_back(image->width());
  }
  // The header is 6 bytes plus 16 per entry; with two images the first PNG starts at byte 38.
  const size_t header = 6 + 16 * pngs.size();
  size_t total = header;
  for (const QByteArray& png : pngs) total += size_t(png.size());
  std::vector<uint8_t> icon(header);
  // Header fields: reserved 0, type 1 (icon), then the image count.
  bool ok = orvane::TryStoreLE16(icon, 0, 0) && orvane::TryStoreLE16(icon, 2, 1) &&
            orvane::TryStoreLE16(icon, 4, uint16_t(pngs.size()));
  uint32_t offset = uint32_t(header);
  for (size_t i = 0; i < pngs.size(); ++i) {
    const size_t at = 6 + 16 * i;
    icon[at] = uint8_t(sizes[i] == 256 ? 0 : sizes[i]);  // 0 stands for 256
    // Height equals width since every rendering is square.
    icon[at + 1] = icon[at];
    // Per entry: 1 colour plane, 32 bits per pixel, the PNG's byte size and its offset from the
    // start of the file.
    ok = ok && orvane::TryStoreLE16(icon, at + 4, 1) && orvane::TryStoreLE16(icon, at + 6, 32) &&
         orvane::TryStoreLE32(icon, at + 8, uint32_t(pngs[i].size())) && orvane::TryStoreLE32(icon, at + 12, offset);
    // Each image starts where the previous one ends, e.g. 38 plus the size of the first PNG.
    offset += uint32_t(pngs[i].size());
  }
  QFile file(out);
  QDir().mkpath(QFileInfo(out).absolutePath());
  // Sizes and offsets are stored in 32-bit fields, so a larger file is refused; if any store
  // failed, ok is false and the file is never opened.
  if (!ok || total > 0xFFFFFFFFu || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(icon.data()), qint64(icon.size())) != qint64(icon.size())) {
    std::fprintf(stderr, "orvane-render-icon: cannot write %s\n", qPrintable(out));
    return 1;
  }
  // The PNGs follow in directory order, matching the offsets written above.
  for (const QByteArray& png : pngs)
    if (file.write(png) != png.size()) return 1;
  return file.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --ico needs OUT plus at least one SVG/size pair, and an odd argc so the rest splits into
  // pairs: argc 5 is one pair, 7 is two.
  const bool ico = argc >= 5 && argc % 2 == 1 && QByteArray(argv[1]) == "--ico";
  if (argc != 4 && !ico) {
    std::fprintf(stderr,
                 "usage: orvane-render-icon IN.svg OUT.png SIZE\n"
                 "       orvane-render-icon --ico OUT.ico IN.svg SIZE [IN.svg SIZE]...\n");
    return 2;
  }
  // The application object is created only after the arguments have passed the usage check.
  QGuiApplication app(argc, argv);
  if (ico) return WriteIcon(QString::fromLocal8Bit(argv[2]), argc - 3, argv + 3);
  const std::optional<QImage> image = Render(argv[1], argv[3]);
  if (!image) return 1;
  const QString out = QString::fromLocal8Bit(argv[2]);
  // Creates the output's directory first, so saving into a directory that does not exist yet still
  // works.
  QDir().mkpath(QFileInfo(out).absolutePath());
  if (!image->save(out, "PNG")) {
    std::fprintf(stderr, "orvane-render-icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
