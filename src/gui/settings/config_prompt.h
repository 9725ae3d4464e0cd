// How the settings dialog tells its user that OK refused an entry. Tests
// answer through their own implementation; the program shows a message box.
#pragma once

#include <QString>

class QWidget;

namespace orvane {

class IConfigPrompt {
 public:
  virtual ~IConfigPrompt() = default;
  // A refused entry: warning icon, an OK button, the application's name as
  // caption. Returns when the user has read it.
  virtual void RefuseEntry(QWidget* parent, const QString& text) = 0;
};

class CMessageBoxConfigPrompt final : public IConfigPrompt {
 public:
  void RefuseEntry(QWidget* parent, const QString& text) override;
};

}  // namespace orvane
