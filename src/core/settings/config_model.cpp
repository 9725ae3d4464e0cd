/*
 * Turns a device's settings record into the configuration dialog's model and back again. The
 * constructor builds the caption, chooses between one box per band and five grouped boxes based on
 * the generation, model word and brand, and decides which options are shown. Store validates the
 * entries and then writes back only the shown fields. Generation 3 records write BandEnable bytes
 * directly, while older ones go through SetBandEnabled.
 */
#include "core/settings/config_model.h"

#include <algorithm>

#include "core/util/bytes.h"
#include "core/util/gbk.h"
#include "core/util/terminal_text.h"

namespace orvane {

namespace {

// Packs four characters little-endian, so Word4('T','3','K',' ') equals a model word read with
// LoadLE32.
constexpr uint32_t Word4(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kModelT3K = Word4('T', '3', 'K', ' ');
constexpr uint32_t kModelXVO = Word4('X', 'V', 'O', ' ');

constexpr const char* kShowNumberText = "是否显示频点";
constexpr const char* kClock12Text = "12小时制";
constexpr const char* kTimeZoneLabel = "时区(-12~13)";
constexpr const char* kTimeZoneTemplateLabel = "时区 -12~13";
constexpr const char* kBrightStartLabel = "白天亮度开始时间(3~10)";
constexpr const char* kBrightEndLabel = "白天亮度结束时间(15~23)";

struct FiveGroup {
  const char* label;
  const char* key;
  size_t first, count;  // the older record's BandEnable bytes of the group
};
// Each group covers count bytes starting at first: X byte 0, KU byte 1, K bytes 2..5, KA bytes
// 6..10 and laser byte 11.
constexpr FiveGroup kFiveGroups[kBandGroups] = {
    {"X频段", "X", 0, 1},  {"KU频段", "KU", 1, 1},      {"K频段", "K", 2, 4},
    {"KA频段", "KA", 6, 5}, {"雷射频段", "laser", 11, 1},
};

bool Older(int generation) { return generation <= 2; }

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The model word as the caption shows it: up to 4 characters, stopping at a
// zero byte. Device bytes: decoded as GBK, controls made visible.
std::string ModelText(uint32_t word) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    const char c = char((word >> (8 * i)) & 0xFF);
    // A zero byte ends the name early, so a word whose upper bytes are zero yields fewer than four
    // characters.
    if (c == '\0') break;
    bytes.push_back(c);
  }
  return TerminalSafe(GbkToUtf8(bytes));
}

}  // namespace

// Each check returns the error text when the value is out of range and an empty string when it is
// accepted. The bounds are inclusive, so -12 and 13 both pass.
std::string CheckTimeZone(int hours) { return hours < -12 || hours > 13 ? kTextTimeZoneError : ""; }
std::string CheckBrightStart(int hour) { return hour < 3 || hour > 10 ? kTextBrightStartError : ""; }
std::string CheckBrightEnd(int hour) { return hour < 15 || hour > 23 ? kTextBrightEndError : ""; }

ConfigInput ConfigInputOf(const DeviceRecords& records) {
  ConfigInput input;
  input.bootVersion = records.m_nBootVersion;
  input.generation = records.m_nSettingsGen;
  input.brandText = std::string(records.BrandText());
  // The info page is passed on only when it was valid at connection; otherwise the caption uses
  // the record's own words.
  if (records.m_bInfoValid) input.info = records.m_InfoPage;
  return input;
}

CConfigModel::CConfigModel(ConfigInput input, const DeviceSettings& working) : m_input(std::move(input)) {
  const int gen = m_input.generation;

  // Caption: the info page's model word and program number before the record's.
  const uint32_t model = m_input.info ? LoadLE32<8>(*m_input.info) : working.ModelWord(gen);
  const uint32_t program = m_input.info ? LoadLE32<12>(*m_input.info) : working.ProgramVersion(gen);
  m_caption = m_input.title + std::string(14, ' ') + ModelText(model) + "    Boot:" +
              std::to_string(m_input.bootVersion) + "     程序版本：" + std::to_string(program);

  // Generation 3 and later use per-band boxes when the option level is at least 5 or the radar
  // link is set. Generation 2 uses them only for the T3K model. Earlier generations use them
  // unless the brand begins with kBrand2.
  if (gen >= 3)
    m_layout = working.OptionLevel() >= 5 || working.RadarLink() > 0 ? BandLayout::PerBand : BandLayout::FiveGroups;
  else if (gen == 2)
    m_layout = model == kModelT3K ? BandLayout::PerBand : BandLayout::FiveGroups;
  else
    m_layout = BeginsWith(m_input.brandText, brands::kBrand2) ? BandLayout::FiveGroups : BandLayout::PerBand;
  BuildBands(working);

  const uint8_t flags = working.Flags(gen);
  m_showNumber.text = kShowNumberText;
  m_showNumber.checked = (flags & kFlagShowNumber) != 0;
  // Whether the show-number box is shown is decided only for the per-band layout.
  if (m_layout == BandLayout::PerBand) {
    if (gen >= 3 && working.OptionLevel() > 2)
      m_showNumber.shown = (flags & kFlagNumberOffered) != 0 && working.RadarLink() != 0;
    else
      m_showNumber.shown = working.ModelWord(gen) != kModelXVO;  // the record's own model word
  }

  // The dialog never offers the 12-hour clock (its checkbox stays hidden);
  // the flag is carried through as read.
  m_clock12.text = kClock12Text;
  m_clock12.checked = (flags & kFlag12Hour) != 0;
  m_clock12.shown = false;

  const int tz = working.TimeZone(gen);
  m_timeZone.value = tz;
  // For the no-clock brand, only the label changes. For every other brand, the time zone is shown
  // only when the stored value is within -12..13.
  if (m_input.buildBrand == brands::kBrand15NoClock) {
    m_timeZone.label = kTimeZoneTemplateLabel;
  } else {
    m_timeZone.label = kTimeZoneLabel;
    m_timeZone.shown = tz >= -12 && tz <= 13;
  }
  // A negative bright hour hides its field.
  m_brightStart = {working.BrightStart(gen) >= 0, kBrightStartLabel, working.BrightStart(gen)};
  m_brightEnd = {working.BrightEnd(gen) >= 0, kBrightEndLabel, working.BrightEnd(gen)};
}

void CConfigModel::BuildBands(const DeviceSettings& working) {
  const int gen = m_input.generation;
  // Ranges are added to the labels unless the build brand's leading kNoRangeCompareBytes match the
  // no-range brand.
  const bool rangesShown = m_input.buildBrand.substr(0, brands::kNoRangeCompareBytes) !=
                           brands::kBrand16NoRange.substr(0, brands::kNoRangeCompareBytes);
  const auto bands = DescribeBands(working, gen);  // the record's bands, clamped to the page
  if (gen >= 3) m_gen3SubBands = bands.size();

  if (m_layout == BandLayout::FiveGroups) {
    for (size_t g = 0; g < kBandGroups; ++g) {
      ConfigBand b;
      b.id = kFirstBandId + int(g);
      b.key = kFiveGroups[g].key;
      b.label = kFiveGroups[g].label;
      b.row = int(g);
      // In older records, a group's box is checked when any of its bands is enabled; for example,
      // K is checked when any of bytes 2..5 is set.
      if (Older(gen)) {
        for (size_t k = 0; k < kFiveGroups[g].count; ++k)
          b.checked = b.checked || working.BandEnabled(gen, kFiveGroups[g].first + k).value_or(false);
      } else {
        // Box g stands for BandEnable byte g, which OK stores only when the
        // record holds that many sub-bands.
        b.checked = working.Byte(settings_gen3::kBandEnable + g).value_or(0) != 0;
        b.storable = g < m_gen3SubBands;
      }
      m_bands.push_back(std::move(b));
    }
    return;
  }

  // The first inColumn1 bands fill column 0, and the rest start again at row 0 in column 1. With
  // inColumn1 = 8, band 10 sits at column 1, row 2.
  const size_t inColumn1 = gen >= 3 ? kGen3BandsInColumn1 : kOlderBandsInColumn1;
  for (size_t i = 0; i < bands.size(); ++i) {
    ConfigBand b;
    b.id = kFirstBandId + int(i);
    b.key = bands[i].key;
    b.label = bands[i].label;
    if (rangesShown && bands[i].rangeShown) b.label += FormatBandRange(bands[i].range);
    b.checked = bands[i].enabled;
    b.column = i < inColumn1 ? 0 : 1;
    b.row = int(i < inColumn1 ? i : i - inColumn1);
    m_bands.push_back(std::move(b));
  }
}

ConfigEntries CConfigModel::Entries() const {
  ConfigEntries e;
  for (const ConfigBand& b : m_bands) e.bands.push_back(b.checked);
  e.clock12 = m_clock12.checked;
  e.showNumber = m_showNumber.checked;
  e.timeZone = m_timeZone.value;
  e.brightStart = m_brightStart.value;
  e.brightEnd = m_brightEnd.value;
  return e;
}

std::string CConfigModel::Validate(const ConfigEntries& e) const {
  // Hidden fields are not checked, and a shown field with no value is refused just like an
  // out-of-range one.
  if (m_timeZone.shown && (!e.timeZone || !CheckTimeZone(*e.timeZone).empty())) return kTextTimeZoneError;
  if (m_brightStart.shown && (!e.brightStart || !CheckBrightStart(*e.brightStart).empty()))
    return kTextBrightStartError;
  if (m_brightEnd.shown && (!e.brightEnd || !CheckBrightEnd(*e.brightEnd).empty())) return kTextBrightEndError;
  return {};
}

std::string CConfigModel::Store(const ConfigEntries& e, DeviceSettings& working) const {
  // Nothing is written when validation refuses; an empty return means the entries were stored.
  if (std::string refusal = Validate(e); !refusal.empty()) return refusal;
  const int gen = m_input.generation;
  // Only as many boxes as both the model and the entries hold are written, so bands beyond a
  // shorter list keep their values.
  const size_t boxes = std::min(m_bands.size(), e.bands.size());

  if (gen >= 3) {
    // Never past the sub-bands the record holds, so never past byte 48.
    for (size_t i = 0; i < std::min(boxes, m_gen3SubBands); ++i)
      working.SetByte(settings_gen3::kBandEnable + i, e.bands[i] ? 1 : 0);
  } else if (m_layout == BandLayout::PerBand) {
    for (size_t i = 0; i < boxes; ++i) working.SetBandEnabled(gen, i, e.bands[i]);
  } else {
    // A group's box sets every band of the group.
    for (size_t g = 0; g < boxes; ++g)
      for (size_t k = 0; k < kFiveGroups[g].count; ++k)
        working.SetBandEnabled(gen, kFiveGroups[g].first + k, e.bands[g]);
  }

  // Only shown fields are written, so the hidden 12-hour flag keeps the value it was read with.
  // Each dereference relies on Validate having required a value for that shown field.
  if (m_clock12.shown) working.SetClock12(gen, e.clock12);
  if (m_showNumber.shown) working.SetShowNumber(gen, e.showNumber);
  if (m_timeZone.shown) working.SetTimeZone(gen, int8_t(*e.timeZone));
  if (m_brightStart.shown) working.SetBrightStart(gen, int8_t(*e.brightStart));
  if (m_brightEnd.shown) working.SetBrightEnd(gen, int8_t(*e.brightEnd));
  return {};
}

}  // namespace orvane
