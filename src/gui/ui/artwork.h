// Our artwork: the application icon, the button icons and the banner, drawn as
// SVG (res/) and rendered at the exact pixel size a screen asks for, so they
// stay sharp at every size and device pixel ratio.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

namespace orvane {

// Resource numbers of the main window's pictures.
enum ArtworkId : int {
  IDR_MAINFRAME = 128,  // application icon
  IDI_CLOSE = 129,
  IDI_UPDATE = 130,
  IDI_OPEN = 131,
  IDI_CONFIG = 142,
  IDB_BANNER = 144,
};

// The icon `id`, scalable; a null icon for a number that names no icon.
QIcon LoadArtworkIcon(int id);
// The size in device-independent pixels an icon is shown at on a button (the
// size of its "resource image"); empty for a number that names no icon.
QSize ArtworkIconSize(int id);

// The banner rendered to fill `size` (device-independent pixels) at `dpr`:
// whole, centred and keeping its proportions (fonts with tall lines make the
// area narrower than the artwork: cutting it to fit lost the service's name);
// the bands beside it carry on its edge columns (or rows).
QPixmap RenderBanner(QSize size, qreal dpr);
// Where the whole artwork lies in an area of `size`.
QRectF BannerArtRect(QSizeF size);

// An SVG file rendered at exactly `pixels`; null when the file cannot be read.
QImage RenderSvg(const QString& path, QSize pixels);

// A grey copy: every pixel that is not black takes the level
// trunc(0.587 G + 0.299 R + 0.114 B) in all three channels; black pixels and
// the alpha channel stay as they are.
QImage GrayCopy(const QImage& image);
// An icon whose every pixmap is the GrayCopy of `source`'s.
QIcon GrayIcon(const QIcon& source);

}  // namespace orvane
