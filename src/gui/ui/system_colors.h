// The skin's colours, taken from the palette of the running style.
//
// The controls are drawn in the "system colours" of a classic desktop; this is
// the one place that says which palette role stands for which of them, so a
// dark or high-contrast style recolours every control the same way:
//
//   button shadow     QPalette::Dark        (the lower edge of a raised frame)
//   button face       QPalette::Button
//   button highlight  QPalette::Light       (the lit edge of a raised frame)
//   button text       QPalette::ButtonText
//   highlight         QPalette::Highlight   (the done part of the progress bar)
//   window            QPalette::Base        (the colour of a text field's
//                                            background)
//
// The progress bar's letters over its done part take HighlightedText instead
// (GetProgressColours): the window colour is dark on a dark style.
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

namespace orvane {

enum class SysColor {
  BtnShadow,
  BtnFace,
  BtnHighlight,
  BtnText,
  Highlight,
  Window,
};

// The colour of `role` in `palette` (active colour group).
QColor GetSysColor(SysColor role, const QPalette& palette);

// Text must stay readable on any style, dark ones too: the contrast ratio of
// two colours by their relative luminance (1 to 21), and the least needed
// for text.
double ContrastRatio(const QColor& a, const QColor& b);
inline constexpr double kMinTextContrast = 4.5;

// `colour` moved toward `towards` (then on toward black or white, whichever
// lies further from the backgrounds) in small steps until it stands out from
// every one of `backgrounds` by kMinTextContrast; `colour` itself when it
// does already.
QColor ReadableOn(const QColor& colour, const QColor& towards, const QList<QColor>& backgrounds);

// The text progress bar's colours. The letters over the done part take the
// style's text colour for its highlight (the window colour is dark on a dark
// style, where it vanished in a dark bar), over the rest the button text
// colour; each fill is moved away from its letters as far as they need.
struct ProgressColours {
  QColor bar;
  QColor remaining;
  QColor textOverBar;
  QColor textOverRemaining;
};
ProgressColours GetProgressColours(const QPalette& palette);

}  // namespace orvane
