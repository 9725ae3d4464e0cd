// The Config button's exchange for every front end: the refusals, the
// default-values question, the editor, and the write-back of the edited
// record with its new checksum. Front ends supply the dialogs through
// IConfigUser; everything that decides what reaches the device is here.
#pragma once

#include <string>

#include "core/session/device_session.h"
#include "core/settings/config_model.h"
#include "core/settings/settings_exchange.h"

namespace orvane {

class IConfigUser {
 public:
  virtual ~IConfigUser() = default;
  // A refusal before anything is edited: error icon, no caption of its own.
  virtual void ShowRefusal(const std::string& text) = 0;
  // The default-values question: `caption`, Yes and No, the question icon.
  // True for Yes.
  virtual bool ConfirmDefaults(const std::string& caption, const std::string& text) = 0;
  // The settings editor on `working` (edited in place): 1 after OK, 2 after
  // Cancel or closing. Runs on the caller's thread; the device may leave
  // meanwhile.
  virtual int EditSettings(const ConfigInput& input, DeviceSettings& working) = 0;
  // After a write: success has the information icon and kCaptionService as
  // caption; a failure the error icon and no caption of its own.
  virtual void ShowWriteResult(const ConfigWriteResult& result) = 0;
};

enum class ConfigOutcome {
  Refused,      // device closed, page not recognised, or a format newer than this tool
  Declined,     // No to the default-values question
  Cancelled,    // the editor ended without OK
  DeviceGone,   // the device was closed (or replaced) while the editor was open: nothing sent, nothing said
  Written,      // page taken and Finish confirmed
  WriteFailed,  // the page or Finish failed
};

// The whole exchange on the session's thread. Nothing is sent unless the
// editor ended with OK on the device whose records it was given.
ConfigOutcome RunConfigExchange(CDeviceSession& session, IConfigUser& user);

// The write-back alone: the write is not counted as update progress (phase
// 0xFF), then WriteSettings.
ConfigWriteResult WriteSessionSettings(CDeviceSession& session, const DeviceSettings& edited);

}  // namespace orvane
