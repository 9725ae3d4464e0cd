// "更新记录": the update history, read-only, newest first, with a button
// that copies it as text lines (for a support request).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

namespace orvane {

class CHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the history at `path` (a local path, as DefaultHistoryPath gives).
  CHistoryDialog(const std::string& path, QWidget* parent = nullptr);

  QListWidget* List() const { return m_list; }
  QLabel* Note() const { return m_note; }
  QPushButton* CopyButton() const { return m_copy; }
  // The records as the copy button puts them on the clipboard.
  QString Text() const;

 private:
  QListWidget* m_list = nullptr;
  QLabel* m_note = nullptr;
  QPushButton* m_copy = nullptr;
};

}  // namespace orvane
