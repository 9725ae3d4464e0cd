// Cost of the skin's paints on the offscreen platform, at the main window's
// sizes: the progress bar with text (258 x 16 dialog units), one progress
// refresh as the window's timer does it (new position and text, then its
// paints), a shaded button (84 x 28 units, icon and caption), and one
// SetShade. Prints "name: value unit", best of several rounds.
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/session/job_progress.h"
#include "gui/ui/artwork.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"

using namespace orvane;

namespace {

constexpr int kRounds = 5;

// Microseconds per call of `run`, best of kRounds rounds of `n` calls.
template <typename F>
double MicrosPerCall(int n, F&& run) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) run(i);
    const std::chrono::duration<double, std::micro> dt = std::chrono::steady_clock::now() - t0;
    best = std::min(best, dt.count() / n);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setFont(DialogFont());
  const DialogUnits du(DialogFont());

  QWidget window;
  window.resize(du.Size(282, 250));
  auto* bar = new CTextProgressCtrl(&window);
  bar->setGeometry(du.Rect(12, 185, 258, 16));
  auto* button = new CShadeButtonST(&window);
  button->setGeometry(du.Rect(96, 215, 84, 28));
  window.show();
  QApplication::processEvents();

  // A job of 12 MiB; each refresh moves the bar by at least one pixel.
  JobProgress job;
  job.m_nBytesTotal = 12u << 20;
  std::string saved;
  bar->SetMaximum(int(job.m_nBytesTotal.load()));
  bar->SetWindowText(QStringLiteral("已更新 45.50%   时间 12 秒"));
  bar->SetPos(int(job.m_nBytesTotal / 2));
  const double paint = MicrosPerCall(2000, [&](int) { bar->repaint(); });

  const int step = int(job.m_nBytesTotal / 400);
  const double refresh = MicrosPerCall(400, [&](int i) {
    job.m_nBytesDone = uint32_t(i + 1) * uint32_t(step);
    const std::string text = UpdateProgressText(job, saved, "");
    bar->SetPos(int(job.m_nBytesDone.load()));
    bar->SetWindowText(QString::fromStdString(text));
    QApplication::processEvents();  // the text's deferred paint
  });

  const double setShade = MicrosPerCall(200, [&](int) { button->SetShade(); });
  button->SetIcon(IDI_UPDATE);
  button->setText(QStringLiteral("更新"));
  const double buttonPaint = MicrosPerCall(2000, [&](int) { button->repaint(); });

  std::printf("progress_size: %dx%d px\n", bar->width(), bar->height());
  std::printf("progress_paint_text: %.1f us\n", paint);
  std::printf("progress_refresh: %.1f us\n", refresh);
  std::printf("progress_refresh_share_of_core_at_6_per_s: %.3f %%\n", refresh * 6 / 1e6 * 100);
  std::printf("shade_button_size: %dx%d px\n", button->width(), button->height());
  std::printf("shade_button_paint: %.1f us\n", buttonPaint);
  std::printf("set_shade: %.1f us\n", setShade);
  return 0;
}
