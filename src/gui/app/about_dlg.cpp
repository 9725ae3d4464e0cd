#include "gui/app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "gui/ui/artwork.h"
#include "gui/ui/dialog_units.h"

namespace orvane {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Orvane"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.Size(170, 62));

  auto* icon = new QLabel(this);
  const QSize iconSize = ArtworkIconSize(IDR_MAINFRAME);
  icon->setPixmap(LoadArtworkIcon(IDR_MAINFRAME).pixmap(iconSize, devicePixelRatioF()));
  icon->setGeometry(QRect(du.Rect(14, 14, 21, 20).topLeft(), iconSize));

  auto* text = new QLabel(QStringLiteral("Orvane，2.0 版"), this);
  text->setTextFormat(Qt::PlainText);
  // The line is as tall as the font's own line, so Chinese glyphs from a
  // fallback font are not cut.
  const QRect line = du.Rect(42, 14, 114, 8);
  text->setGeometry(line.x(), line.y(), line.width(), std::max(line.height(), text->sizeHint().height()));

  auto* ok = new QPushButton(tr("确定"), this);  // the window speaks Chinese throughout
  ok->setGeometry(du.Rect(113, 41, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace orvane
