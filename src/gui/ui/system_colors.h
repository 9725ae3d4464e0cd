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
//                                            background: light on a light
//                                            style, where text over the
//                                            highlight must be light too)
#pragma once

#include <QColor>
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

}  // namespace orvane
