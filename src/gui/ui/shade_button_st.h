// The main window's push buttons: a CButtonST whose face is a generated
// picture, a vertical shade from the button shadow colour through the face
// colour to the highlight colour, dithered with noise and tinted slightly
// blue; lighter under the mouse.
#pragma once

#include "gui/ui/button_st.h"
#include "gui/ui/cexdib.h"

namespace orvane {

class CShadeButtonST : public CButtonST {
  Q_OBJECT
 public:
  explicit CShadeButtonST(QWidget* parent = nullptr);

  // Builds both faces for the button's current size (in device pixels) and
  // the style's current colours. Faces are built once: later resizes or
  // palette changes keep them. A button of no area gets no face and is drawn
  // plain.
  void SetShade();

  const CCeXDib& NormalFace() const { return m_dNormal; }
  const CCeXDib& HoverFace() const { return m_dOver; }

 protected:
  void OnDrawBackground(QPainter& painter, const QRect& rect) override;
  // The palette entries of the face drawn now that the rows of `area` can
  // hold (their bases and the noise above them).
  QList<QColor> FaceColours(const QRect& area) const override;

 private:
  CCeXDib m_dNormal;
  CCeXDib m_dOver;
  qreal m_faceDpr = 1.0;
};

}  // namespace orvane
