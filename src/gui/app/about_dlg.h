// The about box (template 100): the application icon, the program's name and
// version, an OK button.
#pragma once

#include <QDialog>

namespace orvane {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace orvane
