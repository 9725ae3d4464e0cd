// Two plain parts of the main window: the status line (control 1032) and the
// banner picture (control 1031).
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace orvane {

// One line of plain text, vertically centred, shortened with an ellipsis when
// it does not fit: in the middle by default (a long path keeps its start and
// its file name), at the end for a sentence; the whole text is then the tool
// tip. text() is the text as set; what is drawn has its control characters
// made visible (VisibleControls), so no text is ever taken for markup or
// acted on.
class CStatusLine : public QWidget {
  Q_OBJECT
 public:
  explicit CStatusLine(QWidget* parent = nullptr);

  void setText(const QString& text, Qt::TextElideMode elide = Qt::ElideMiddle);
  QString text() const { return m_text; }
  Qt::TextElideMode ElideMode() const { return m_elide; }
  // What is drawn before shortening.
  QString DisplayText() const { return m_display; }
  // What is drawn at the current width.
  QString ShownText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateToolTip();

  QString m_text;
  QString m_display;
  Qt::TextElideMode m_elide = Qt::ElideMiddle;
};

// The banner, rendered from our artwork at the widget's size and the screen's
// pixel ratio, again whenever either changes.
class CBannerPicture : public QWidget {
  Q_OBJECT
 public:
  explicit CBannerPicture(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_cache;
};

}  // namespace orvane
