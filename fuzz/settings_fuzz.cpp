// Fuzz target: settings-page recognition and every accessor of the record on
// arbitrary pages. Input: 256 page bytes, then a byte of device state (info
// page valid, previous brand), then four bytes of info-page format number.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/brands.h"
#include "core/settings/config_model.h"
#include "core/settings/settings_exchange.h"
#include "core/update/update_file.h"

using namespace orvane;

namespace {

// Aborting makes the fuzzer record the input as a crash.
void Check(bool ok) {
  if (!ok) std::abort();
}

// `s` is taken by value, so the setters below change only this copy, never the caller's record.
void Exercise(DeviceSettings s, int gen) {
  (void)s.ModelWord(gen);
  (void)s.ProgramVersion(gen);
  (void)s.Clock12(gen);
  (void)s.ShowNumber(gen);
  (void)s.TimeZone(gen);
  (void)s.BrightStart(gen);
  (void)s.BrightEnd(gen);
  const size_t n = s.BandCount(gen);
  // Generations up to 2 always have the fixed band count; any other generation has at most
  // kMaxSubBands.
  Check(gen <= 2 ? n == settings_old::kBandCount : n <= settings_gen3::kMaxSubBands);
  const auto bands = DescribeBands(s, gen);
  Check(bands.size() == n);
  for (const BandInfo& b : bands) (void)FormatBandRange(b.range);
  // Indices n to n+2 lie past the last band; both the getter and the setter must refuse them. The
  // setter alternates off for even indices and on for odd ones.
  for (size_t i = 0; i < n + 3; ++i) {
    Check(s.BandEnabled(gen, i).has_value() == (i < n));
    Check(s.SetBandEnabled(gen, i, (i & 1) != 0) == (i < n));
  }
  for (size_t i = 0; i < 30; ++i) (void)s.SubBandRange(i);
  (void)s.OptionLevel();
  (void)s.RadarLink();
  s.SetClock12(gen, true);
  s.SetShowNumber(gen, false);
  s.SetTimeZone(gen, -12);
  s.SetBrightStart(gen, 3);
  s.SetBrightEnd(gen, 23);
  // A page sealed for its generation is recognised as at least that generation.
  s.UpdateChecksum(gen);
  // Only generations 1 to 3 are checked. A generation-3 page without the settings marker is
  // exempt.
  if (gen >= 1 && gen <= 3) {
    // A record with default state apart from this page, so only the page decides the generation.
    DeviceRecords again;
    again.m_Settings = s;
    DetectSettingsGeneration(again);
    Check(again.m_nSettingsGen >= gen || (gen == 3 && s.Marker() != kSettingsMarker));
  }
}

// The settings dialog's model on the page: OK with every control changed
// writes only the bytes the dialog edits.
void EditAll(const DeviceRecords& records, int gen) {
  ConfigInput input = ConfigInputOf(records);
  // The generation is forced, so every layout's editing is tried on the same page.
  input.generation = gen;
  const CConfigModel model(input, records.m_Settings);
  Check(model.Bands().size() <= settings_gen3::kMaxSubBands);
  ConfigEntries e = model.Entries();
  for (size_t i = 0; i < e.bands.size(); ++i) e.bands[i] = !e.bands[i];
  e.clock12 = !e.clock12;
  e.showNumber = !e.showNumber;
  e.timeZone = 1;
  e.brightStart = 4;
  e.brightEnd = 22;
  DeviceSettings w = records.m_Settings;
  // Store must succeed, which it reports with an empty result.
  Check(model.Store(e, w).empty());
  // Byte offsets the dialog may write. Generation 3 and above use the gen-3 layout; every lower
  // value, -1 and 0 included, uses the old one.
  const auto editable = [gen](size_t i) {
    if (gen >= 3)
      return i == settings_gen3::kFlags || i == settings_gen3::kTimeZone || i == settings_gen3::kBrightStart ||
             i == settings_gen3::kBrightEnd || (i >= settings_gen3::kBandEnable && i < settings_gen3::kBandEnableEnd);
    return i == settings_old::kFlags || i == settings_old::kTimeZone || i == settings_old::kBrightStart ||
           i == settings_old::kBrightEnd ||
           (i >= settings_old::kBandEnable && i < settings_old::kBandEnable + settings_old::kBandCount);
  };
  // Every byte outside those offsets must be left exactly as it was.
  for (size_t i = 0; i < kSettingsSize; ++i) Check(editable(i) || w.Raw()[i] == records.m_Settings.Raw()[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceRecords records;
  // Inputs shorter than 256 bytes leave the rest of the page at its default; longer inputs use the
  // first 256 bytes.
  std::memcpy(records.m_Settings.Raw().data(), data, size < 256 ? size : 256);
  // State bits: 1 marks the info page valid, 2 and 4 set a brand (4 writes last, so it wins when
  // both are set), and 8 fills the info page with the state byte.
  const uint8_t state = size > 256 ? data[256] : 0;
  records.m_bInfoValid = (state & 1) != 0;
  // The format number is copied in host byte order, and only when all four bytes 257 to 260 are
  // present.
  if (size >= 261) std::memcpy(&records.m_nSettingsFormat, data + 257, 4);
  if (state & 2) std::memcpy(records.m_szBrand.data(), "XVO", 3);
  if (state & 4) std::memcpy(records.m_szBrand.data(), brands::kBrand2.data(), brands::kBrand2.size());
  if (state & 8) {
    records.m_InfoPage.fill(state);
  }

  DetectSettingsGeneration(records);
  const int gen = records.m_nSettingsGen;
  Check(gen >= -1 && gen <= 3);

  (void)CheckConfigAllowed(true, records);
  (void)NeedsDefaultsQuestion(records);
  (void)DeviceKey(records);
  // Every generation from -1 to 3, then the detected one once more.
  for (int g : {-1, 0, 1, 2, 3, gen}) {
    Exercise(records.m_Settings, g);
    EditAll(records, g);
  }

  // Offsets 0, 7, … 294. Byte is valid below 256, and Word needs four bytes inside the page: 252
  // is valid, 259 is not.
  for (size_t off = 0; off < 300; off += 7) {
    Check(records.m_Settings.Byte(off).has_value() == (off < 256));
    Check(records.m_Settings.Word(off).has_value() == (off + 4 <= 256));
  }
  return 0;
}
