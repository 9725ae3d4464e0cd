#include "core/session/config_exchange.h"

namespace orvane {

namespace {

// What the editor was given, to tell afterwards whether it still describes
// the connected device.
struct RecordsSeen {
  explicit RecordsSeen(const CDeviceSession& s)
      : connected(s.m_bConnected), generation(s.m_nSettingsGen), settings(s.m_Settings.Raw()),
        brand(s.m_szBrand) {}
  bool Same(const CDeviceSession& s) const {
    return s.IsOpen() && s.m_bConnected == connected && s.m_nSettingsGen == generation &&
           s.m_Settings.Raw() == settings && s.m_szBrand == brand;
  }
  bool connected;
  int32_t generation;
  DeviceSettings::Bytes settings;
  std::array<uint8_t, kRecordPageSize> brand;
};

}  // namespace

ConfigWriteResult WriteSessionSettings(CDeviceSession& session, const DeviceSettings& edited) {
  // The page's progress notices are not bytes of an update.
  session.m_progress.m_nUpdatePhase = kPhaseIdle;
  return WriteSettings(session.Link(), session, edited);
}

ConfigOutcome RunConfigExchange(CDeviceSession& session, IConfigUser& user) {
  if (const std::string refusal = CheckConfigAllowed(session.IsOpen(), session); !refusal.empty()) {
    user.ShowRefusal(refusal);
    return ConfigOutcome::Refused;
  }
  DeviceSettings working = session.m_Settings;
  if (NeedsDefaultsQuestion(session) && !user.ConfirmDefaults(kCaptionService, kTextDefaultsQuestion))
    return ConfigOutcome::Declined;

  const RecordsSeen seen(session);
  const ConfigInput input = ConfigInputOf(session);  // a copy: the records may change meanwhile
  if (user.EditSettings(input, working) != 1) return ConfigOutcome::Cancelled;
  // Closed meanwhile (and perhaps a device connected again): the edit belongs
  // to records that are gone.
  if (!seen.Same(session)) return ConfigOutcome::DeviceGone;

  const ConfigWriteResult result = WriteSessionSettings(session, working);
  user.ShowWriteResult(result);
  return result.ok ? ConfigOutcome::Written : ConfigOutcome::WriteFailed;
}

}  // namespace orvane
