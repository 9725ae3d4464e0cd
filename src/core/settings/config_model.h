// What the settings dialog shows for a record and what its OK stores, with no
// widgets in it: the caption, the band checkboxes (ids, labels, states,
// columns), the frequency-number and 12-hour checkboxes, the time-zone and
// brightness fields, the checks of OK and the write into the working copy.
// The desktop dialog draws this model and `orvane-cli config` edits through
// it, so the two never disagree about a record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/brands.h"
#include "core/settings/device_records.h"
#include "core/settings/device_settings.h"

namespace orvane {

inline constexpr const char* kConfigTitle = "配置";

// Everything the dialog is given besides the working copy.
struct ConfigInput {
  std::string title = kConfigTitle;  // first part of the caption
  int64_t bootVersion = 0;
  int generation = 0;      // 3, 2, 1; 0 and -1 read as the older layout
  std::string brandText;   // the device's brand text, GBK bytes
  // The device's info page when it passed its check; its model word and
  // program number (bytes 8..11, 12..15) go before the record's.
  std::optional<std::array<uint8_t, kRecordPageSize>> info;
  // The brand compiled into the tool; a parameter so every brand's dialog
  // can be tested in one build.
  std::string_view buildBrand = brands::kBuildBrand;
};

// The input the Config button hands over for a device's records.
ConfigInput ConfigInputOf(const DeviceRecords& records);

enum class BandLayout {
  FiveGroups,  // X, Ku, K, Ka, laser in one column
  PerBand,     // one checkbox per band or sub-band, two columns
};

// Ids of the band checkboxes start here (100 + index).
inline constexpr int kFirstBandId = 100;
// Band checkboxes per column in the per-band layouts: column 1 holds the
// first 6 older bands or the first 7 sub-bands of generation 3.
inline constexpr int kOlderBandsInColumn1 = 6;
inline constexpr int kGen3BandsInColumn1 = 7;

struct ConfigBand {
  int id = 0;
  std::string key;     // ASCII name for command lines ("K1", "Ka3", "laser", "K")
  std::string label;   // UTF-8, e.g. "K1频段(22.700~23.660)"
  bool checked = false;
  // False for a box whose state OK cannot store: a five-group box of a
  // generation-3 record that has fewer sub-bands than boxes.
  bool storable = true;
  int column = 0;  // 0: the first column, 1: the second
  int row = 0;     // within its column, from 0
};

struct ConfigCheck {
  bool shown = false;
  std::string text;
  bool checked = false;
};

struct ConfigNumber {
  bool shown = false;
  std::string label;
  int value = 0;
};

// What the user entered. A number that is not a whole number is nullopt and
// refused like one out of range.
struct ConfigEntries {
  std::vector<bool> bands;  // per band checkbox, in order
  bool clock12 = false;
  bool showNumber = false;
  std::optional<int> timeZone;
  std::optional<int> brightStart;
  std::optional<int> brightEnd;
};

// Refusals of OK, in the order they are checked.
inline constexpr const char* kTextTimeZoneError = "时区 出错！";
inline constexpr const char* kTextBrightStartError = "白天亮度开始时间 出错！";
inline constexpr const char* kTextBrightEndError = "白天亮度结束时间 出错！";

// Range checks of the three numbers: the refusal, or empty when valid.
std::string CheckTimeZone(int hours);
std::string CheckBrightStart(int hour);
std::string CheckBrightEnd(int hour);

class CConfigModel {
 public:
  // Reads `working` as it is when the dialog opens; the model keeps no
  // reference to it.
  CConfigModel(ConfigInput input, const DeviceSettings& working);

  const ConfigInput& Input() const { return m_input; }
  int Generation() const { return m_input.generation; }
  const std::string& Caption() const { return m_caption; }
  BandLayout Layout() const { return m_layout; }
  const std::vector<ConfigBand>& Bands() const { return m_bands; }
  // Checkbox 1033 (12-hour clock) and 1034 (frequency numbers).
  const ConfigCheck& Clock12() const { return m_clock12; }
  const ConfigCheck& ShowNumber() const { return m_showNumber; }
  // Edits 1025, 1028, 1030 with their labels 1026, 1027, 1029.
  const ConfigNumber& TimeZone() const { return m_timeZone; }
  const ConfigNumber& BrightStart() const { return m_brightStart; }
  const ConfigNumber& BrightEnd() const { return m_brightEnd; }

  // The entries as the dialog opens.
  ConfigEntries Entries() const;

  // OK's checks of the shown numbers: the first refusal (time zone, start of
  // daytime brightness, its end), or empty.
  std::string Validate(const ConfigEntries& entries) const;

  // OK: when Validate passes, writes the entries into `working` (bands,
  // flags bits 5 and 6 and the numbers, each only where its control is
  // shown; every other byte stays) and returns empty; otherwise returns the
  // refusal and leaves `working` as it was.
  std::string Store(const ConfigEntries& entries, DeviceSettings& working) const;

 private:
  void BuildBands(const DeviceSettings& working);

  ConfigInput m_input;
  std::string m_caption;
  BandLayout m_layout = BandLayout::FiveGroups;
  std::vector<ConfigBand> m_bands;
  size_t m_gen3SubBands = 0;  // sub-bands the generation-3 record holds
  ConfigCheck m_clock12;
  ConfigCheck m_showNumber;
  ConfigNumber m_timeZone;
  ConfigNumber m_brightStart;
  ConfigNumber m_brightEnd;
};

}  // namespace orvane
