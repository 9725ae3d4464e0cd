// What the main window asks of its user and of the desktop: message boxes,
// the file dialog, opening a folder in the file manager. Tests answer through
// their own implementation; the program uses message boxes.
#pragma once

#include <QString>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace orvane {

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // A Yes/No question with the question icon; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // Whether to stop what is being written to the device: the warning icon,
  // Yes and No, No the default (Enter and Escape answer it); true for Yes.
  virtual bool AskToStop(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A box with the information icon and an OK button.
  virtual void Inform(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A box with the error icon, an OK button and no caption of its own (the
  // desktop shows the application's name).
  virtual void Fail(QWidget* parent, const QString& text) = 0;
  // The same with a second line under the text: why it failed and what to
  // do next (empty: none).
  virtual void FailWithReason(QWidget* parent, const QString& text, const QString& reason) {
    Fail(parent, reason.isEmpty() ? text : text + u'\n' + reason);
  }
  // The file-open dialog for an update file; empty when cancelled.
  virtual QString ChooseUpdateFile(QWidget* parent) = 0;
  // Opens a folder in the desktop's file manager.
  virtual void OpenFolder(const QString& path) = 0;
};

// The prompts of the program: QMessageBox, QFileDialog, the desktop's
// handler of folders.
class CDesktopPrompts final : public IPrompts {
 public:
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  bool AskToStop(QWidget* parent, const QString& caption, const QString& text) override;
  void Inform(QWidget* parent, const QString& caption, const QString& text) override;
  void Fail(QWidget* parent, const QString& text) override;
  void FailWithReason(QWidget* parent, const QString& text, const QString& reason) override;
  QString ChooseUpdateFile(QWidget* parent) override;
  void OpenFolder(const QString& path) override;
};

enum class BoxKind { Question, Information, Error, StopQuestion };

// The message box the prompts show, not yet shown: plain text only (a text
// from the network or a file is never taken for markup), control characters
// made visible. A stop question has the warning icon and No as its default
// and escape button. `reason`, when given, is the second line under the text.
QMessageBox* MakeMessageBox(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                            const QString& reason = {});

// Filters of the file-open dialog. "All File" matches every name, those
// without a dot too (a "*.*" pattern would hide them here).
QString UpdateFileFilters();

// The file-open dialog for an update file, not yet shown: an existing file,
// the update files' filter first. No default extension: a name typed without
// one is looked up as typed.
QFileDialog* MakeUpdateFileDialog(QWidget* parent);

}  // namespace orvane
