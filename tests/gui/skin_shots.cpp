// orvane-skin-shots OUTDIR DPR: renders every skinned control in each of its
// states, at the sizes the main window gives them, to PNG files in OUTDIR
// (NAME@DPRx.png), plus one contact sheet of them all. Run by the tests at
// device pixel ratio 1 and 2; exits non-zero when a picture is missing or has
// the wrong size.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/session/job_progress.h"
#include "gui/ui/artwork.h"
#include "gui/ui/bk_dialog.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"
#include "shots.h"

using namespace orvane;
using orvane::test::Shots;

namespace {

void Enter(QWidget& w) {
  QEnterEvent enter(QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)), w.mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(&w, &enter);
}

void Leave(QWidget& w) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&w, &leave);
}

enum State { kRest, kHover, kPressed, kPressedHover, kDisabled };

void ShootButton(Shots& shots, CShadeButtonST& button, const QString& name, State state) {
  if (state == kHover || state == kPressedHover) Enter(button);
  button.setDown(state == kPressed || state == kPressedHover);
  button.setEnabled(state != kDisabled);
  shots.Add(name, button.grab(), button.size());
  Leave(button);
  button.setDown(false);
  button.setEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  const int dpr = orvane::test::ShotRatioFromArgs(argc, argv, "orvane-skin-shots");
  if (dpr == 0) return 2;
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!orvane::test::PrepareShots(dir)) return 1;
  Shots shots(dir, dpr);
  const DialogUnits du(DialogFont());

  // The controls sit on a dialog, as in the main window.
  CBkDialog dialog;
  dialog.resize(du.Size(282, 250));

  const QSize bannerSize = du.Size(282, 134);
  shots.Add(QStringLiteral("banner"), RenderBanner(bannerSize, dpr), bannerSize);

  // Every icon at its size: in colour, grey (the browse button at rest) and
  // disabled; then the application icon at the sizes a desktop asks for.
  {
    const int ids[] = {IDR_MAINFRAME, IDI_CLOSE, IDI_UPDATE, IDI_OPEN, IDI_CONFIG};
    const int appSizes[] = {16, 22, 24, 32, 48, 64};
    QSize size(8, 8 + 3 * 36);
    for (int id : ids) size.rwidth() += ArtworkIconSize(id).width() + 12;
    for (int s : appSizes) size.rwidth() += s + 12;
    QPixmap sheet(size * dpr);
    sheet.setDevicePixelRatio(dpr);
    sheet.fill(dialog.palette().window().color());
    QPainter p(&sheet);
    int x = 8;
    for (int id : ids) {
      const QIcon icon = LoadArtworkIcon(id);
      const QSize s = ArtworkIconSize(id);
      p.drawPixmap(x, 4, icon.pixmap(s, dpr));
      p.drawPixmap(x, 4 + 36, GrayIcon(icon).pixmap(s, dpr));
      p.drawPixmap(x, 4 + 72, icon.pixmap(s, dpr, QIcon::Disabled));
      x += s.width() + 12;
    }
    for (int s : appSizes) {
      p.drawPixmap(x, 4, LoadArtworkIcon(IDR_MAINFRAME).pixmap(QSize(s, s), dpr));
      x += s + 12;
    }
    p.end();
    shots.Add(QStringLiteral("icons"), sheet, size);
  }

  // The buttons at their window sizes.
  struct ButtonLayout {
    const char* name;
    QRect dlu;
    int icon;
    bool autoGray;
    QString caption;
  };
  const ButtonLayout layouts[] = {
      {"send", {96, 215, 84, 28}, IDI_UPDATE, false, QStringLiteral("更新")},
      {"browse", {228, 146, 42, 20}, IDI_OPEN, true, QStringLiteral("打开")},
      {"close", {194, 215, 84, 28}, IDI_CLOSE, false, QStringLiteral("关闭")},
      {"config", {3, 215, 84, 28}, IDI_CONFIG, false, QStringLiteral("配置")},
      {"noicon", {96, 215, 84, 28}, 0, false, QStringLiteral("更新")},
      {"icononly", {228, 146, 42, 20}, IDI_OPEN, false, QString()},
  };
  for (const ButtonLayout& layout : layouts) {
    CShadeButtonST button;
    button.setParent(&dialog);
    button.setGeometry(du.Rect(layout.dlu.x(), layout.dlu.y(), layout.dlu.width(), layout.dlu.height()));
    button.SetShade();
    if (layout.icon) button.SetIcon(layout.icon, layout.autoGray ? CButtonST::BTNST_AUTO_GRAY : 0);
    button.setText(layout.caption);
    const QString base = QStringLiteral("button-%1-").arg(QLatin1String(layout.name));
    ShootButton(shots, button, base + "rest", kRest);
    ShootButton(shots, button, base + "hover", kHover);
    if (std::string(layout.name) == "send" || std::string(layout.name) == "browse") {
      ShootButton(shots, button, base + "pressed", kPressed);
      ShootButton(shots, button, base + "pressed-hover", kPressedHover);
      ShootButton(shots, button, base + "disabled", kDisabled);
    }
  }

  // The progress bar at its window size: percentages, a phase text, a job's
  // progress text crossing the edge, and an empty range.
  {
    CTextProgressCtrl bar;
    bar.setParent(&dialog);
    bar.setGeometry(du.Rect(12, 185, 258, 16));
    bar.SetMaximum(1000);
    const auto shoot = [&](const char* name, int pos, const QString& text) {
      bar.SetWindowText(text);
      bar.SetPos(pos);
      shots.Add(QStringLiteral("progress-%1").arg(QLatin1String(name)), bar.grab(), bar.size());
    };
    shoot("0", 0, QString());
    shoot("37", 379, QString());
    shoot("100", 1000, QString());
    JobProgress job;
    job.m_nBytesTotal = 12288;
    job.m_nBytesDone = 5591;
    job.m_nProgressTicks = 72;
    std::string saved;
    shoot("update-text", 455, QString::fromStdString(UpdateProgressText(job, saved, "")));
    shoot("title-text", 520, QStringLiteral("数据更新服务"));
    bar.SetMaximum(0);
    shoot("empty-range", 0, QString());
  }

  shots.SaveSheet(dialog.palette().window().color());
  return shots.Failed() ? 1 : 0;
}
