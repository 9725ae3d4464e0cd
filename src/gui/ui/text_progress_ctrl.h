// The main window's progress bar: the done part and the remaining part in two
// colours, and a text centred over the whole bar whose letters take the other
// part's colour where they cross the edge. The text is the one set with
// SetWindowText, else the percentage.
//
// The owner writes minimum and maximum directly (SetMinimum/SetMaximum store
// only); the new range shows at the next SetPos or repaint. Positions are not
// clamped to the range.
//
// Qt paints every widget into the window's backing store and puts it on the
// screen in one step, so the bar cannot flicker and needs no off-screen
// drawing surface of its own.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace orvane {

class CTextProgressCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CTextProgressCtrl(QWidget* parent = nullptr);

  // Sets the position and returns the previous one. Repaints at once, but only
  // when the done part's width in pixels changed since the last repaint that
  // SetPos made (or the control was resized since).
  int SetPos(int pos);
  int GetPos() const { return m_nPos; }

  void SetMinimum(int min) { m_nMin = min; }
  void SetMaximum(int max) { m_nMax = max; }
  int GetMinimum() const { return m_nMin; }
  int GetMaximum() const { return m_nMax; }

  // Repaints when the text differs from the stored one (a null text counts as
  // empty). Shown as plain text: device and network texts pass through here.
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return m_strText; }

  // The text the bar shows: the stored text, else "%d%%" of the truncated
  // percentage; empty when the range is empty (nothing is drawn then).
  QString ShownText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Done fraction of the range; false when minimum >= maximum.
  bool Fraction(double& fraction) const;

  int m_nPos = 0;
  int m_nMax = 100;
  int m_nMin = 0;
  QString m_strText;
  bool m_bShowText = true;
  int m_nBarWidth = -1;  // done width at the last SetPos that repainted; -1 none yet
  QColor m_colFore;      // done part
  QColor m_colBk;        // remaining part
  QColor m_colTextFore;  // text over the remaining part
  QColor m_colTextBk;    // text over the done part
};

}  // namespace orvane
