// Settings records for the settings dialog's tests and screenshots: one per
// layout the dialog has.
#pragma once

#include <array>
#include <cstdint>

#include "core/settings/config_model.h"

namespace orvane::test {

inline constexpr uint32_t kModelT3K = 0x204B3354;  // "T3K "
inline constexpr uint32_t kModelJ9Q = 0x2051394A;  // "J9Q "

// Ranges of the older bands, for generation-3 sub-bands in the same order.
inline constexpr uint16_t kBandRanges[][2] = {
    {10480, 10720}, {13350, 13540}, {22700, 23660}, {23660, 24060}, {24060, 24410}, {24410, 24900},
    {33700, 34200}, {34200, 34600}, {34600, 35450}, {35450, 35950}, {35950, 36300}, {0, 0}};

// A generation-3 record with the given counts, per-band layout, every
// sub-band with a range (laser without), every other one on.
inline DeviceSettings Gen3Record(std::array<int8_t, 5> counts, int8_t optionLevel = 5, int8_t radarLink = 1) {
  using namespace settings_gen3;
  DeviceSettings s;
  s.SetWord(kModelWord, kModelT3K);
  s.SetWord(kProgramVersion, 1206);
  s.SetByte(kFlags, kFlagNumberOffered | kFlagShowNumber);
  s.SetByte(kTimeZone, 8);
  for (size_t g = 0; g < 5; ++g) s.SetByte(kBandCount + g, uint8_t(counts[g]));
  constexpr uint16_t kGroupBase[4] = {10400, 13300, 22700, 33700};
  const auto sizes = s.BandCounts();
  size_t i = 0;
  for (size_t g = 0; g < 5; ++g) {
    for (int k = 0; k < sizes[g]; ++k, ++i) {
      s.SetByte(kBandEnable + i, i % 2 == 0 ? 1 : 0);
      if (g == 4) continue;  // laser: no range
      const uint16_t low = uint16_t(kGroupBase[g] + 250 * k);
      s.SetWord(kBandRange + i * 4, uint32_t(low) | uint32_t(low + 240) << 16);
    }
  }
  s.SetByte(kOptionLevel, uint8_t(optionLevel));
  s.SetByte(kBrightStart, 7);
  s.SetByte(kBrightEnd, 18);
  s.SetByte(kRadarLink, uint8_t(radarLink));
  s.SetWord(kFormatNumber, 6);
  s.SetWord(kMarker, kSettingsMarker);
  s.UpdateChecksum(3);
  return s;
}

// The generation-3 record of a T3K with counts 1, 1, 4, 5, 1 and the bands'
// own ranges.
inline DeviceSettings Gen3T3KRecord() {
  DeviceSettings s = Gen3Record({1, 1, 4, 5, 1});
  for (size_t i = 0; i < 12; ++i)
    s.SetWord(settings_gen3::kBandRange + i * 4, uint32_t(kBandRanges[i][0]) | uint32_t(kBandRanges[i][1]) << 16);
  s.UpdateChecksum(3);
  return s;
}

// An older record (generations 1 and 2) of `model`.
inline DeviceSettings OlderRecord(uint32_t model, int gen = 2) {
  using namespace settings_old;
  DeviceSettings s;
  s.SetWord(kModelWord, model);
  s.SetWord(kProgramVersion, 31);
  s.SetByte(kFlags, kFlagShowNumber);
  s.SetByte(kTimeZone, uint8_t(-5));
  for (size_t i = 0; i < kBandCount; ++i) s.SetByte(kBandEnable + i, i % 3 == 0 ? 1 : 0);
  s.SetByte(kBrightStart, 6);
  s.SetByte(kBrightEnd, 19);
  s.UpdateChecksum(gen);
  return s;
}

inline ConfigInput RecordInput(int gen, std::string_view build = brands::kUnbranded) {
  ConfigInput in;
  in.generation = gen;
  in.bootVersion = 1011;
  in.buildBrand = build;
  return in;
}

}  // namespace orvane::test
