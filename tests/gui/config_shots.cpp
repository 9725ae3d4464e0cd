// orvane-config-shots OUTDIR DPR: the settings dialog in each of its layouts,
// rendered while it runs, to PNG files in OUTDIR (config-NAME@DPRx.png), each
// under a strip with the dialog's caption. Run by the tests at device pixel
// ratio 1 and 2; exits non-zero when a picture is missing or has the wrong
// size.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "config_records.h"
#include "gui/settings/config_dialog.h"
#include "gui/ui/dialog_units.h"
#include "shots.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct Scene {
  const char* name;
  ConfigInput input;
  DeviceSettings record;
  std::function<void(CConfigDialog&)> before;  // run inside the dialog before the picture
};

bool Shoot(const QString& dir, int dpr, const Scene& scene) {
  CConfigDialog dialog;
  DeviceSettings record = scene.record;
  QPixmap picture;
  QString caption;
  QTimer::singleShot(0, &dialog, [&] {
    if (scene.before) scene.before(dialog);
    caption = dialog.windowTitle();
    picture = dialog.grab();
    dialog.reject();
  });
  dialog.EditSettings(scene.input, &record);

  // The caption above the dialog, as a title bar would show it.
  const QFont font = DialogFont();
  const QFontMetrics fm(font);
  const QSize logical(dialog.width(), dialog.height() + fm.height() + 8);
  QPixmap shot(logical * dpr);
  shot.setDevicePixelRatio(dpr);
  shot.fill(dialog.palette().window().color().darker(115));
  QPainter p(&shot);
  p.setFont(font);
  p.setPen(dialog.palette().windowText().color());
  p.drawText(QRect(6, 0, logical.width() - 12, fm.height() + 8), Qt::AlignVCenter | Qt::AlignLeft, caption);
  p.drawPixmap(0, fm.height() + 8, picture);
  p.end();

  const QString path = QStringLiteral("%1/config-%2%3@%4x.png")
                           .arg(dir, ShotsDark() ? QStringLiteral("dark-") : QString(), QLatin1String(scene.name))
                           .arg(dpr);
  bool ok = true;
  if (picture.size() != dialog.size() * dpr) {
    std::fprintf(stderr, "%s: %dx%d pixels, expected %dx%d\n", scene.name, picture.width(), picture.height(),
                 dialog.width() * dpr, dialog.height() * dpr);
    ok = false;
  }
  if (!shot.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int dpr = ShotRatioFromArgs(argc, argv, "orvane-config-shots");
  if (dpr == 0) return 2;
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!PrepareShots(dir)) return 1;

  DeviceSettings hidden = Gen3T3KRecord();
  hidden.SetTimeZone(3, 14);
  hidden.SetBrightStart(3, -1);
  DeviceSettings rangesFF = Gen3Record({3, 3, 6, 10, 2});
  for (size_t off = settings_gen3::kBandRange; off + 4 <= kSettingsSize; off += 4) rangesFF.SetWord(off, 0xFFFFFFFF);
  const auto toBottom = [](CConfigDialog& d) {
    QScrollBar* bar = d.BandArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
  };
  const Scene scenes[] = {
      {"five-groups", RecordInput(2), OlderRecord(kModelJ9Q), nullptr},
      {"older-t3k", RecordInput(2), OlderRecord(kModelT3K), nullptr},
      {"gen3-11451", RecordInput(3), Gen3T3KRecord(), nullptr},
      {"gen3-24", RecordInput(3), Gen3Record({4, 2, 6, 10, 2}), nullptr},
      {"gen3-24-scrolled", RecordInput(3), Gen3Record({4, 2, 6, 10, 2}), toBottom},
      {"gen3-hidden-fields", RecordInput(3), hidden, nullptr},
      {"gen3-ranges-ffff", RecordInput(3), rangesFF, nullptr},
      {"gen3-no-ranges", RecordInput(3, brands::kBrand16NoRange), Gen3T3KRecord(), nullptr},
  };
  bool ok = true;
  for (const Scene& s : scenes) ok = Shoot(dir, dpr, s) && ok;
  return ok ? 0 : 1;
}
