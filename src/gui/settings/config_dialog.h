// The settings dialog (template 141): a view of CConfigModel. Its band
// checkboxes are made afresh for every EditSettings call from the record's
// model and destroyed when the call ends; OK stores the entries into the
// caller's working copy through the model, Cancel and closing leave it as it
// was. The dialog never talks to the device.
//
// Layout: the template's dialog-unit positions at the 8-point dialog font.
// Band checkboxes go down their column from the rectangles of the template's
// controls 1013 and 1014, one row height plus 15 pixels apart. They sit in a
// scroll area over the band region, so a generation-3 record with many
// sub-bands keeps the dialog's size and every checkbox stays reachable.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/session/config_exchange.h"
#include "core/settings/config_model.h"
#include "gui/settings/config_prompt.h"
#include "gui/ui/bk_dialog.h"
#include "gui/ui/dialog_units.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace orvane {

// Control ids of template 141.
enum : int {
  IDC_CFG_OK = 1,
  IDC_CFG_CANCEL = 2,
  IDC_CFG_BAND_COLUMN1 = 1013,
  IDC_CFG_BAND_COLUMN2 = 1014,
  IDC_CFG_TIMEZONE = 1025,
  IDC_CFG_TIMEZONE_LABEL = 1026,
  IDC_CFG_BRIGHT_START_LABEL = 1027,
  IDC_CFG_BRIGHT_START = 1028,
  IDC_CFG_BRIGHT_END_LABEL = 1029,
  IDC_CFG_BRIGHT_END = 1030,
  IDC_CFG_12HOUR = 1033,
  IDC_CFG_SHOW_NUMBER = 1034,
};

// The font of template 141: the dialog font at 8 points.
QFont ConfigDialogFont();

class CConfigDialog : public CBkDialog {
  Q_OBJECT
 public:
  // `prompt` answers refused entries (null: message boxes); it must outlive
  // the dialog.
  explicit CConfigDialog(QWidget* parent = nullptr, IConfigPrompt* prompt = nullptr);
  ~CConfigDialog() override;

  // Runs the dialog modally on `settings` (edited in place): 1 after OK,
  // 2 after Cancel or closing; 2 without showing anything when `settings` is
  // null. `info` is the device's info page when it passed its check.
  int EditSettings(const QString& title, int64_t bootVersion, int generation, std::string_view brandText,
                   const std::array<uint8_t, 256>* info, DeviceSettings* settings);
  int EditSettings(const ConfigInput& input, DeviceSettings* settings);

  // --- while a call runs, for tests and the screenshots ---
  QWidget* Control(int id) const;
  const std::vector<QCheckBox*>& BandButtons() const { return m_pBandButtons; }
  QScrollArea* BandArea() const { return m_bandArea; }
  const CConfigModel* Model() const { return m_model.get(); }
  // The rectangle (dialog coordinates, unscrolled) band checkbox `index` of
  // the current call is placed in.
  QRect BandRect(size_t index) const;
  // Where the band region lies in the dialog.
  QRect BandRegion() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void OnOkClicked();
  void DestroyBandButtons();

  DialogUnits m_du;
  IConfigPrompt* m_prompt;
  CMessageBoxConfigPrompt m_boxPrompt;

  std::map<int, QWidget*> m_controls;
  QLineEdit* m_editTimeZone = nullptr;
  QLineEdit* m_editBrightStart = nullptr;
  QLineEdit* m_editBrightEnd = nullptr;
  QLabel* m_lblTimeZone = nullptr;
  QLabel* m_lblBrightStart = nullptr;
  QLabel* m_lblBrightEnd = nullptr;
  QCheckBox* m_btn12Hour = nullptr;
  QCheckBox* m_btnShowNumber = nullptr;
  QScrollArea* m_bandArea = nullptr;
  QWidget* m_bandCanvas = nullptr;

  // Per call.
  std::unique_ptr<CConfigModel> m_model;
  DeviceSettings* m_pSettings = nullptr;
  std::vector<QCheckBox*> m_pBandButtons;
  std::vector<QRect> m_bandRects;
  bool m_running = false;
};

// The Config exchange's user on the desktop: this dialog edits, the window's
// message boxes say the rest. Hand it to RunConfigExchange.
class CDialogConfigUser final : public IConfigUser {
 public:
  struct Boxes {
    // Error icon, no caption of its own.
    std::function<void(const QString& text)> fail;
    // Yes and No, question icon; true for Yes.
    std::function<bool(const QString& caption, const QString& text)> askYesNo;
    // Information icon.
    std::function<void(const QString& caption, const QString& text)> inform;
  };
  CDialogConfigUser(CConfigDialog& dialog, Boxes boxes) : m_dialog(dialog), m_boxes(std::move(boxes)) {}

  void ShowRefusal(const std::string& text) override;
  bool ConfirmDefaults(const std::string& caption, const std::string& text) override;
  int EditSettings(const ConfigInput& input, DeviceSettings& working) override;
  void ShowWriteResult(const ConfigWriteResult& result) override;

 private:
  CConfigDialog& m_dialog;
  Boxes m_boxes;
};

}  // namespace orvane
