/*
 * Builds each button face as two 8-bit palette pictures at the button's device-pixel size: a
 * normal face, and a hover face that shares its pixel indices but has its own palette. SetShade
 * writes the colour ramp, the noisy pixels and the tints. OnDrawBackground draws the face that
 * matches the hover state, and FaceColours reports the palette entries behind an area. One
 * generator state runs across all SetShade calls, so each face depends on how many faces were
 * built before it.
 */
#include "gui/ui/shade_button_st.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "gui/ui/runtime_rand.h"
#include "gui/ui/system_colors.h"

namespace orvane {

// Created on first use, at state 1, and never reseeded here.
CRuntimeRand& CRuntimeRand::Shared() {
  static CRuntimeRand generator;
  return generator;
}

CShadeButtonST::CShadeButtonST(QWidget* parent) : CButtonST(parent) {}

void CShadeButtonST::SetShade() {
  m_faceDpr = devicePixelRatioF();
  const int w = int(std::lround(width() * m_faceDpr));
  const int h = int(std::lround(height() * m_faceDpr));
  if (!m_dNormal.Create(w, h, 8)) {
    m_dOver.Release();
    update();
    return;
  }

  // Shadow to face in entries 0..128, face to highlight in 128..255 (entry
  // 128 takes its second value, the face).
  const QColor s = GetSysColor(SysColor::BtnShadow, palette());
  const QColor f = GetSysColor(SysColor::BtnFace, palette());
  const QColor l = GetSysColor(SysColor::BtnHighlight, palette());
  // Entry i mixes i/128 of the face with the rest shadow, so entry 64 lies halfway between them.
  // The second loop then overwrites entry 128, which becomes (highlight + 127 × face) / 128.
  for (int i = 0; i <= 128; ++i) {
    m_dNormal.SetPaletteIndex(i, (i * f.red() + (128 - i) * s.red()) / 128,
                              (i * f.green() + (128 - i) * s.green()) / 128,
                              (i * f.blue() + (128 - i) * s.blue()) / 128);
  }
  for (int k = 1; k <= 128; ++k) {
    m_dNormal.SetPaletteIndex(127 + k, (k * l.red() + (128 - k) * f.red()) / 128,
                              (k * l.green() + (128 - k) * f.green()) / 128,
                              (k * l.blue() + (128 - k) * f.blue()) / 128);
  }

  // Row 0 is the bottom row; each pixel adds noise 0..16 to its row's base,
  // so no index passes 254.
  CRuntimeRand& rand = CRuntimeRand::Shared();
  uint8_t* bits = m_dNormal.GetBits();
  const size_t stride = m_dNormal.GetStride();
  // Next() is at most 32767 and 32767 / 2047 = 16. For h = 20 and r = 10, the base is 239 × 10 /
  // 20 = 119, so that row holds indices 119..135.
  for (int r = 0; r < h; ++r) {
    const int base = 239 * r / h;
    uint8_t* row = bits + size_t(r) * stride;
    for (int x = 0; x < w; ++x) row[x] = uint8_t(base + rand.Next() / 2047);
  }

  m_dNormal.BlendPalette(qRgb(55, 55, 255), 5);
  // Cloning after the blue tint and before the highlight blend gives the hover face the same noise
  // and the tint, and lightens only the hover face.
  m_dOver.Clone(m_dNormal);
  m_dOver.BlendPalette(l.rgb(), 20);
  update();
}

void CShadeButtonST::OnDrawBackground(QPainter& painter, const QRect& rect) {
  if (!m_dNormal.IsValid()) {
    CButtonST::OnDrawBackground(painter, rect);
    return;
  }
  // Only the hover face is shifted one pixel right and down while pressed.
  if (!IsHovered())
    m_dNormal.Draw(painter, 0, 0, m_faceDpr);
  else
    m_dOver.Draw(painter, IsPressedState() ? 1 : 0, IsPressedState() ? 1 : 0, m_faceDpr);
}

}  // namespace orvane

namespace orvane {

QList<QColor> CShadeButtonST::FaceColours(const QRect& area) const {
  const CCeXDib& face = IsHovered() ? m_dOver : m_dNormal;
  if (!face.IsValid()) return CButtonST::FaceColours(area);
  const int h = face.GetHeight();
  // Rows count from the bottom; the top of the area is the highest row.
  const int top = std::clamp(int(std::floor(area.top() * m_faceDpr)), 0, h - 1);
  const int bottom = std::clamp(int(std::ceil((area.bottom() + 1) * m_faceDpr)) - 1, 0, h - 1);
  // Screen row y is picture row h-1-y. So the lowest index comes from the area's bottom row and
  // the highest from its top row plus the 16 of noise. For example, with h = 24 and the whole
  // area, low = 0 and high = 229 + 16 = 245.
  const int lowIndex = 239 * (h - 1 - bottom) / h;
  const int highIndex = std::min(255, 239 * (h - 1 - top) / h + 16);
  QList<QColor> colours;
  for (int i = lowIndex; i <= highIndex; ++i) colours.push_back(QColor::fromRgb(face.GetPaletteIndex(i)));
  return colours;
}

}  // namespace orvane
