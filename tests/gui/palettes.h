// Palettes the skin must stay readable in: the style's own light one and two
// dark ones as desktops ship them (a dark blue highlight, and a bright accent
// that white text does not read on).
#pragma once

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <utility>
#include <vector>

namespace orvane::test {

inline QPalette LightPalette() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

// window text, button, light, dark, mid, text, base, window, highlight, highlighted text, disabled text
inline QPalette MakeDarkPalette(QColor text, QColor button, QColor light, QColor dark, QColor mid, QColor base,
                                QColor window, QColor highlight, QColor highlightedText, QColor disabledText) {
  QPalette p(text, button, light, dark, mid, text, Qt::white, base, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, highlightedText);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  return p;
}

inline QPalette DarkPalette() {
  return MakeDarkPalette(QColor(0xe6, 0xe6, 0xe6), QColor(0x3a, 0x3a, 0x3a), QColor(0x50, 0x50, 0x50),
                         QColor(0x23, 0x23, 0x23), QColor(0x30, 0x30, 0x30), QColor(0x2d, 0x2d, 0x2d),
                         QColor(0x2b, 0x2b, 0x2b), QColor(0x1e, 0x3f, 0x66), QColor(0xff, 0xff, 0xff),
                         QColor(0x6e, 0x6e, 0x6e));
}

inline QPalette DarkAccentPalette() {
  return MakeDarkPalette(QColor(0xfc, 0xfc, 0xfc), QColor(0x31, 0x36, 0x3b), QColor(0x45, 0x4c, 0x53),
                         QColor(0x1b, 0x1e, 0x20), QColor(0x2a, 0x2e, 0x32), QColor(0x1b, 0x1e, 0x20),
                         QColor(0x2a, 0x2e, 0x32), QColor(0x3d, 0xae, 0xe9), QColor(0xfc, 0xfc, 0xfc),
                         QColor(0x6e, 0x71, 0x75));
}

inline std::vector<std::pair<const char*, QPalette>> TestPalettes() {
  return {{"light", LightPalette()}, {"dark", DarkPalette()}, {"dark accent", DarkAccentPalette()}};
}

}  // namespace orvane::test
