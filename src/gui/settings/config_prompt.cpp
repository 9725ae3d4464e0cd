/*
 * Shows a refused entry in a modal warning box captioned with the application's name. The text is
 * set as plain text, so nothing in it is taken for markup.
 */
#include "gui/settings/config_prompt.h"

#include <QApplication>
#include <QMessageBox>

namespace orvane {

void CMessageBoxConfigPrompt::RefuseEntry(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), QString(), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
}

}  // namespace orvane
