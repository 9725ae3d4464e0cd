/*
 * Builds the message boxes and the file-open dialog that the program's prompts show, and carries
 * out CDesktopPrompts' questions through them. MakeMessageBox and MakeUpdateFileDialog return
 * widgets not yet shown. Each CDesktopPrompts method makes one, runs it modally and deletes it
 * once exec returns. The button pressed is turned into the bool or string the caller gets.
 */
#include "gui/app/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include <memory>

#include "gui/app/display_text.h"

namespace orvane {

QMessageBox* MakeMessageBox(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                            const QString& reason) {
  // Error, and any kind not named here, gets the critical icon.
  const QMessageBox::Icon icon = kind == BoxKind::Question       ? QMessageBox::Question
                                 : kind == BoxKind::Information  ? QMessageBox::Information
                                 : kind == BoxKind::StopQuestion ? QMessageBox::Warning
                                                                 : QMessageBox::Critical;
  // Only the two question kinds get Yes and No; the others get OK alone.
  const bool yesNo = kind == BoxKind::Question || kind == BoxKind::StopQuestion;
  const QMessageBox::StandardButtons buttons = yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
  // The text is left empty here and set below, once the format is plain.
  auto* box = new QMessageBox(icon, caption, QString(), buttons, parent);
  if (kind == BoxKind::StopQuestion) {
    // A key pressed out of habit keeps the job: Enter and Escape both say No.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
  }
  box->setTextFormat(Qt::PlainText);
  box->setText(VisibleControls(text));
  if (!reason.isEmpty()) {
    box->setInformativeText(VisibleControls(reason));
    // Plain like the main text, whichever Qt version decides the label's
    // format, and wide enough that a sentence of two does not become a column.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
      // The minimum width is twenty times one wide character's advance in the label's own font, so
      // it grows with the font size.
      label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(20, QChar(0x4E2D))));
    }
  }
  // Run owns the box through a unique_ptr; deleting it on close as well would delete it twice.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  return box;
}

namespace {

int Run(QWidget* parent, BoxKind kind, const QString& caption, const QString& text, const QString& reason = {}) {
  std::unique_ptr<QMessageBox> box(MakeMessageBox(parent, kind, caption, text, reason));
  return box->exec();
}

}  // namespace

bool CDesktopPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  // Any answer but Yes, closing the box included, counts as No.
  return Run(parent, BoxKind::Question, caption, text) == QMessageBox::Yes;
}

bool CDesktopPrompts::AskToStop(QWidget* parent, const QString& caption, const QString& text) {
  // Since Enter and Escape both press No here, they return false and the job goes on.
  return Run(parent, BoxKind::StopQuestion, caption, text) == QMessageBox::Yes;
}

void CDesktopPrompts::Inform(QWidget* parent, const QString& caption, const QString& text) {
  Run(parent, BoxKind::Information, caption, text);
}

void CDesktopPrompts::Fail(QWidget* parent, const QString& text) { Run(parent, BoxKind::Error, QString(), text); }

void CDesktopPrompts::FailWithReason(QWidget* parent, const QString& text, const QString& reason) {
  // Unlike the interface's default, the reason goes under the text as the box's informative text
  // instead of being joined to it with a newline.
  Run(parent, BoxKind::Error, QString(), text, reason);
}

QString UpdateFileFilters() { return QStringLiteral("Update File(*.qzv);;All File(*)"); }

QFileDialog* MakeUpdateFileDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Splitting on ";;" gives two filters, and the dialog selects the first one.
  dialog->setNameFilters(UpdateFileFilters().split(QStringLiteral(";;")));
  return dialog;
}

QString CDesktopPrompts::ChooseUpdateFile(QWidget* parent) {
  std::unique_ptr<QFileDialog> dialog(MakeUpdateFileDialog(parent));
  // Cancelling, or accepting with nothing selected, returns an empty string, which callers read as
  // cancelled.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
  return dialog->selectedFiles().constFirst();
}

void CDesktopPrompts::OpenFolder(const QString& path) {
  // The path becomes a file URL that the desktop opens with its handler for folders; whether that
  // succeeds is not checked.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace orvane
