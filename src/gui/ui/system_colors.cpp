/*
 * Maps the skin's colour roles to the active palette and measures text contrast by relative
 * luminance. ReadableOn moves a colour in 40 steps, first toward a given colour and then toward
 * black or white, until its worst contrast against every background reaches kMinTextContrast.
 * GetProgressColours uses this in reverse: each fill is moved, with its letters as the only
 * background.
 */
#include "gui/ui/system_colors.h"

#include <algorithm>
#include <cmath>

namespace orvane {

QColor GetSysColor(SysColor role, const QPalette& palette) {
  switch (role) {
    case SysColor::BtnShadow: return palette.color(QPalette::Active, QPalette::Dark);
    case SysColor::BtnFace: return palette.color(QPalette::Active, QPalette::Button);
    case SysColor::BtnHighlight: return palette.color(QPalette::Active, QPalette::Light);
    case SysColor::BtnText: return palette.color(QPalette::Active, QPalette::ButtonText);
    case SysColor::Highlight: return palette.color(QPalette::Active, QPalette::Highlight);
    case SysColor::Window: return palette.color(QPalette::Active, QPalette::Base);
  }
  // Reached only for a value outside the enum; the result is an invalid QColor.
  return {};
}

}  // namespace orvane

namespace orvane {

namespace {

// Undoes the sRGB transfer curve on a channel in 0..1.
double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double t) {
  const auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

double WorstContrast(const QColor& colour, const QList<QColor>& backgrounds) {
  // Starts at 21, the highest ratio, so an empty list gives 21.
  double worst = 21.0;
  for (const QColor& b : backgrounds) worst = std::min(worst, ContrastRatio(colour, b));
  return worst;
}

// The fill behind `text` moved away from it until the text reads.
QColor FillFor(const QColor& fill, const QColor& text) {
  // The fill is pushed to the far side from the text. For white letters on a mid-blue fill, it is
  // mixed toward black.
  const QColor away = Luminance(text) > Luminance(fill) ? QColor(Qt::black) : QColor(Qt::white);
  return ReadableOn(fill, away, {text});
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // Black against white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& towards, const QList<QColor>& backgrounds) {
  if (backgrounds.isEmpty() || WorstContrast(colour, backgrounds) >= kMinTextContrast) return colour;
  constexpr int kSteps = 40;
  // Steps of 1/40 of the way. The first step that reaches the threshold is returned, so the colour
  // moves no further than needed.
  for (int i = 1; i <= kSteps; ++i) {
    const QColor c = Mix(colour, towards, double(i) / kSteps);
    if (WorstContrast(c, backgrounds) >= kMinTextContrast) return c;
  }
  // Not far enough: on to black or white, whichever the backgrounds leave more room for.
  double darkest = 1.0, lightest = 0.0;
  for (const QColor& b : backgrounds) {
    darkest = std::min(darkest, Luminance(b));
    lightest = std::max(lightest, Luminance(b));
  }
  // Black's worst contrast is against the darkest background, (darkest + 0.05) / 0.05, and white's
  // is against the lightest, 1.05 / (lightest + 0.05). The better of the two wins, and a tie goes
  // to black.
  const QColor extreme = (darkest + 0.05) / 0.05 >= 1.05 / (lightest + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
  for (int i = 1; i <= kSteps; ++i) {
    // This second run starts from `towards`, where the first run ended, not from `colour`.
    const QColor c = Mix(towards, extreme, double(i) / kSteps);
    if (WorstContrast(c, backgrounds) >= kMinTextContrast) return c;
  }
  // Returned even if it still falls short of the threshold.
  return extreme;
}

ProgressColours GetProgressColours(const QPalette& palette) {
  ProgressColours c;
  c.textOverBar = palette.color(QPalette::Active, QPalette::HighlightedText);
  c.textOverRemaining = GetSysColor(SysColor::BtnText, palette);
  c.bar = FillFor(GetSysColor(SysColor::Highlight, palette), c.textOverBar);
  c.remaining = FillFor(GetSysColor(SysColor::BtnShadow, palette), c.textOverRemaining);
  return c;
}

}  // namespace orvane
