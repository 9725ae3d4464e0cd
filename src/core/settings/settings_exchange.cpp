#include "core/settings/settings_exchange.h"

#include "core/brands.h"
#include "core/util/bytes.h"

namespace orvane {

namespace {

bool BrandBeginsWith(const DeviceRecords& records, std::string_view prefix) {
  const std::string_view page(reinterpret_cast<const char*>(records.m_szBrand.data()),
                              records.m_szBrand.size());
  return page.substr(0, prefix.size()) == prefix;
}

}  // namespace

void DetectSettingsGeneration(DeviceRecords& records) {
  DeviceSettings& s = records.m_Settings;
  const uint32_t checksum = s.Checksum();
  if (s.Marker() == kSettingsMarker && s.ComputeChecksum(3) == checksum) {
    records.m_nSettingsGen = 3;
    if (!records.m_bInfoValid) records.m_nSettingsFormat = int32_t(s.FormatNumber());
  } else if (s.ComputeChecksum(2) == checksum) {
    records.m_nSettingsGen = 2;
    records.m_nSettingsFormat = 5;
  } else if (s.ComputeChecksum(1) == checksum) {
    records.m_nSettingsGen = 1;
    // Generation-1 pages carry no valid flags, time zone or X band here.
    for (size_t i = 4; i < 12; ++i) s.SetByte(i, 0);
    records.m_nSettingsFormat = 5;
  } else {
    records.m_nSettingsGen = BrandBeginsWith(records, "XVO") ? 0 : -1;
    records.m_nSettingsFormat = 0;
  }
}

std::string CheckConfigAllowed(bool deviceOpen, const DeviceRecords& records) {
  if (!deviceOpen) return kTextNotConnected;
  if (records.m_nSettingsGen <= 0) return kTextNotInitialised;
  // Compared as the unsigned word it is on the page: a huge format is newer
  // than this tool, not negative.
  if (uint32_t(records.m_nSettingsFormat) > 100) return kTextToolTooOld;
  return {};
}

bool NeedsDefaultsQuestion(const DeviceRecords& records) {
  return records.m_nSettingsGen > 2 && records.m_Settings.RadarLink() < 0;
}

ConfigWriteResult WriteSettings(CHidCmd& link, DeviceRecords& records, DeviceSettings edited) {
  edited.UpdateChecksum(records.m_nSettingsGen);
  // Command and data must not be interleaved with another thread's exchange.
  auto lock = link.LockExchange();
  bool written = false;
  if (link.SendCommand(HID_CMD_WRITE_PAGES, kSettingsPage, 1, 0, 0, 0)) {
    written = link.PageWriteTaken(link.WritePages(1, edited.Raw()), kPageSize, records.m_nBootVersion);
  }
  const bool finished = link.Finish() == 1;
  if (written) records.m_Settings = edited;
  if (!written || !finished) return {false, kTextConfigFailed};
  return {true, kTextConfigDone};
}

}  // namespace orvane
