// Screenshots for review: pictures saved as DIR/PREFIXNAME@DPRx.png and a
// contact sheet of them all, for the skin's and the window's shot programs.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/ui/dialog_units.h"
#include "gui/ui/translations.h"
#include "palettes.h"

namespace orvane::test {

// Pictures in a dark palette ("OUTDIR 1|2 dark"): named dark-NAME.
inline bool& ShotsDark() {
  static bool dark = false;
  return dark;
}

// The pixel ratio a shot program was asked for ("OUTDIR 1|2 [dark]"), set for
// the QApplication still to be made; 0 after printing the usage.
inline int ShotRatioFromArgs(int argc, char** argv, const char* program) {
  if (argc < 3 || argc > 4 || (std::string(argv[2]) != "1" && std::string(argv[2]) != "2") ||
      (argc == 4 && std::string(argv[3]) != "dark")) {
    std::fprintf(stderr, "usage: %s OUTDIR 1|2 [dark]\n", program);
    return 0;
  }
  ShotsDark() = argc == 4;
  const int dpr = std::atoi(argv[2]);
  qputenv("QT_SCALE_FACTOR", QByteArray::number(dpr));
  return dpr;
}

// With the QApplication made: the window font, Qt's own texts in Chinese as
// the program has them, a font for Chinese text (without one every caption
// would come out as empty boxes) and the output folder.
inline bool PrepareShots(const QString& dir) {
  QApplication::setFont(DialogFont());
  if (!InstallQtTranslations(*qApp)) {
    std::fprintf(stderr, "Qt's Chinese translations are not installed (qt6-translations-l10n)\n");
    return false;
  }
  if (ShotsDark()) QApplication::setPalette(DarkPalette());
  if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
    std::fprintf(stderr, "no font for Chinese text installed (fonts-noto-cjk)\n");
    return false;
  }
  return QDir().mkpath(dir);
}

class Shots {
 public:
  Shots(QString dir, int dpr, QString prefix = QString())
      : m_dir(std::move(dir)), m_dpr(dpr), m_prefix(prefix + (ShotsDark() ? QStringLiteral("dark-") : QString())) {}

  // `picture` must be `logical` device-independent pixels at the ratio.
  void Add(const QString& name, const QPixmap& picture, QSize logical) {
    m_shots.push_back({name, picture});
    const QString path = QStringLiteral("%1/%2%3@%4x.png").arg(m_dir, m_prefix, name).arg(m_dpr);
    if (picture.size() != logical * m_dpr) {
      std::fprintf(stderr, "%s: %dx%d pixels, expected %dx%d\n", qPrintable(name), picture.width(),
                   picture.height(), logical.width() * m_dpr, logical.height() * m_dpr);
      m_failed = true;
    }
    if (!picture.save(path, "PNG")) Fail(QStringLiteral("cannot write ") + path);
  }
  void Add(const QString& name, const QPixmap& picture) {
    Add(name, picture, picture.deviceIndependentSize().toSize());
  }

  // A window with its title above it, as a desktop frames it.
  void AddWindow(const QString& name, QWidget& window) {
    const QPixmap body = window.grab();
    const int bar = QFontMetrics(window.font()).height() + 10;
    const QSize size(window.width(), window.height() + bar);
    QPixmap framed(size * m_dpr);
    framed.setDevicePixelRatio(m_dpr);
    framed.fill(QColor(0x2b, 0x4a, 0x7a));
    QPainter p(&framed);
    p.setFont(window.font());
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, size.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    p.drawPixmap(0, bar, body);
    p.end();
    Add(name, framed, size);
  }

  // All pictures in a column, each under its name.
  void SaveSheet(const QColor& background) {
    const QFontMetrics fm(DialogFont());
    int width = 0, height = 8;
    for (const Shot& s : m_shots) {
      const QSize size = s.picture.deviceIndependentSize().toSize();
      width = std::max(width, std::max(size.width(), fm.horizontalAdvance(s.name)));
      height += fm.height() + size.height() + 10;
    }
    QPixmap sheet(QSize(width + 16, height) * m_dpr);
    sheet.setDevicePixelRatio(m_dpr);
    sheet.fill(background);
    QPainter p(&sheet);
    p.setFont(DialogFont());
    p.setPen(QApplication::palette().color(QPalette::WindowText));
    int y = 8;
    for (const Shot& s : m_shots) {
      p.drawText(8, y + fm.ascent(), s.name);
      y += fm.height();
      p.drawPixmap(8, y, s.picture);
      y += s.picture.deviceIndependentSize().toSize().height() + 10;
    }
    p.end();
    Add(QStringLiteral("sheet"), sheet, QSize(width + 16, height));
  }

  void Fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    m_failed = true;
  }
  bool Failed() const { return m_failed; }

 private:
  struct Shot {
    QString name;
    QPixmap picture;
  };

  QString m_dir;
  int m_dpr;
  QString m_prefix;
  std::vector<Shot> m_shots;
  bool m_failed = false;
};

}  // namespace orvane::test
