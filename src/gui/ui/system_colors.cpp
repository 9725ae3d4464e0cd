#include "gui/ui/system_colors.h"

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
  return {};
}

}  // namespace orvane
