// The settings dialog's model: layouts, labels, states and columns of the
// band checkboxes, the other controls, OK's checks and what OK stores.
#include <gtest/gtest.h>

#include <set>

#include "core/settings/config_model.h"
#include "core/util/bytes.h"

namespace orvane {
namespace {

using namespace settings_gen3;

// Each is written as the whole 32-bit model word. The layout cases expect per-band boxes on
// generation 2 only for kT3K, and five groups for the other two.
constexpr uint32_t kT3K = 0x204B3354;  // "T3K "
constexpr uint32_t kXVO = 0x204F5658;  // "XVO "
constexpr uint32_t kJ9Q = 0x2051394A;  // "J9Q ": any other model

// Counts are cast to uint8_t so negative test values land as their two's-complement byte, e.g. -1
// as 0xFF. Option level 5 with radar link 1 is the pair the layout cases expect to give per-band
// boxes. Time zone 8 and brightness 7..18 lie inside the ranges OK checks, so Store with unchanged
// entries is accepted.
DeviceSettings Gen3(std::array<int8_t, 5> counts, int8_t optionLevel = 5, int8_t radarLink = 1) {
  DeviceSettings s;
  s.SetWord(kModelWord, kT3K);
  s.SetWord(kProgramVersion, 1206);
  for (size_t g = 0; g < 5; ++g) s.SetByte(kBandCount + g, uint8_t(counts[g]));
  s.SetByte(kOptionLevel, uint8_t(optionLevel));
  s.SetByte(kRadarLink, uint8_t(radarLink));
  s.SetByte(kTimeZone, 8);
  s.SetByte(kBrightStart, 7);
  s.SetByte(kBrightEnd, 18);
  s.SetWord(kMarker, kSettingsMarker);
  return s;
}

// The band bytes are left zero, so every box of such a record starts unchecked. Time zone and
// brightness are inside OK's ranges.
DeviceSettings Older(uint32_t model) {
  DeviceSettings s;
  s.SetWord(settings_old::kModelWord, model);
  s.SetWord(settings_old::kProgramVersion, 31);
  s.SetByte(settings_old::kTimeZone, 8);
  s.SetByte(settings_old::kBrightStart, 6);
  s.SetByte(settings_old::kBrightEnd, 19);
  return s;
}

// The boot version 1011 shows up in the caption. buildBrand defaults to the unbranded build, so no
// brand suppression applies unless a case passes one.
ConfigInput Input(int gen, std::string brand = "", std::string_view build = brands::kUnbranded) {
  ConfigInput in;
  in.generation = gen;
  in.bootVersion = 1011;
  in.brandText = std::move(brand);
  in.buildBrand = build;
  return in;
}

std::vector<std::string> Labels(const CConfigModel& m) {
  std::vector<std::string> labels;
  for (const ConfigBand& b : m.Bands()) labels.push_back(b.label);
  return labels;
}

// A bool adds as 0 or 1, so n counts the boxes whose column matches.
int InColumn(const CConfigModel& m, int column) {
  int n = 0;
  for (const ConfigBand& b : m.Bands()) n += b.column == column;
  return n;
}

// Bytes OK may change: flags, time zone, band bytes, brightness.
std::set<size_t> EditableBytes(int gen) {
  // Generation 3 lists every enable byte from kBandEnable up to kBandEnableEnd, whatever the
  // record's sub-band count. Any lower generation, including the unrecognised -1, uses the older
  // offsets and settings_old::kBandCount enable bytes.
  std::set<size_t> bytes;
  if (gen >= 3) {
    bytes = {kFlags, kTimeZone, kBrightStart, kBrightEnd};
    for (size_t i = kBandEnable; i < kBandEnableEnd; ++i) bytes.insert(i);
  } else {
    bytes = {settings_old::kFlags, settings_old::kTimeZone, settings_old::kBrightStart, settings_old::kBrightEnd};
    for (size_t i = 0; i < settings_old::kBandCount; ++i) bytes.insert(settings_old::kBandEnable + i);
  }
  return bytes;
}

TEST(ConfigModel, LayoutByGenerationModelBrandAndOptions) {
  // An info page holding the T3K model word little-endian at offset 8. The cases expect it to turn
  // a generation-2 record with another model word into per-band boxes.
  std::array<uint8_t, kRecordPageSize> infoT3K{};
  StoreLE32<8>(infoT3K, kT3K);
  struct Case {
    const char* name;
    int gen;
    DeviceSettings page;
    std::string brand;
    bool infoT3K;
    BandLayout layout;
    size_t boxes;
    int column1;
  };
  // column1 counts the boxes in the first column. Twelve per-band boxes split 6/6 on generation 2
  // and 7/5 on generation 3. Five groups all sit in column 0, and a record with no sub-bands gets
  // no boxes. A brand text starting with the whole kBrand2 gives five groups, while only its first
  // four characters do not.
  const Case cases[] = {
      {"gen 2, T3K", 2, Older(kT3K), "", false, BandLayout::PerBand, 12, 6},
      {"gen 2, XVO", 2, Older(kXVO), "", false, BandLayout::FiveGroups, 5, 5},
      {"gen 2, other model", 2, Older(kJ9Q), "", false, BandLayout::FiveGroups, 5, 5},
      {"gen 2, T3K by the info page", 2, Older(kJ9Q), "", true, BandLayout::PerBand, 12, 6},
      {"gen 1, brand 2 device", 1, Older(kT3K), std::string(brands::kBrand2) + "X", false, BandLayout::FiveGroups, 5, 5},
      {"gen 1, brand 2 cut short", 1, Older(kT3K), std::string(brands::kBrand2.substr(0, 4)), false, BandLayout::PerBand, 12, 6},
      {"gen 1, other brand", 1, Older(kJ9Q), "RADARX", false, BandLayout::PerBand, 12, 6},
      {"gen 3, option level 5", 3, Gen3({1, 1, 4, 5, 1}, 5, 0), "", false, BandLayout::PerBand, 12, 7},
      {"gen 3, radar link 1", 3, Gen3({1, 1, 4, 5, 1}, 4, 1), "", false, BandLayout::PerBand, 12, 7},
      {"gen 3, neither", 3, Gen3({1, 1, 4, 5, 1}, 4, 0), "", false, BandLayout::FiveGroups, 5, 5},
      {"gen 3, default values", 3, Gen3({1, 1, 4, 5, 1}, 0, -128), "", false, BandLayout::FiveGroups, 5, 5},
      {"gen 3, 24 sub-bands", 3, Gen3({4, 2, 6, 10, 2}), "", false, BandLayout::PerBand, 24, 7},
      {"gen 3, no sub-bands", 3, Gen3({0, 0, 0, 0, 0}), "", false, BandLayout::PerBand, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigInput in = Input(c.gen, c.brand);
    // The info page is passed only when the case asks for it. Otherwise in.info stays empty and
    // the record's own model word decides.
    if (c.infoT3K) in.info = infoT3K;
    const CConfigModel m(in, c.page);
    EXPECT_EQ(m.Layout(), c.layout);
    // ASSERT stops this case so the id and row checks below do not run over a list of the wrong
    // length.
    ASSERT_EQ(m.Bands().size(), c.boxes);
    EXPECT_EQ(InColumn(m, 0), c.column1);
    // Ids 100 + index; rows count down each column from its top.
    std::array<int, 2> rows{};
    for (size_t i = 0; i < m.Bands().size(); ++i) {
      const ConfigBand& b = m.Bands()[i];
      EXPECT_EQ(b.id, 100 + int(i));
      // rows holds the next expected row of each column, so columns must be 0 or 1. With a 6/6
      // split, box 6 is expected at row 0 of column 1.
      EXPECT_EQ(b.row, rows[size_t(b.column)]++);
    }
  }
}

TEST(ConfigModel, Gen3LabelsAndRanges) {
  DeviceSettings p = Gen3({1, 1, 4, 5, 1});
  // A range word packs the low frequency in its low 16 bits and the high one in the upper 16.
  // 24060 | 24410 << 16 is shown as (24.060~24.410), each value divided by 1000 with three
  // decimals. In band 1 the low end passes but 999 does not, so no range is shown.
  p.SetWord(kBandRange + 4 * 0, 1000u | 1200u << 16);    // both must be above 1000
  p.SetWord(kBandRange + 4 * 1, 1001u | 999u << 16);
  p.SetWord(kBandRange + 4 * 4, 24060u | 24410u << 16);  // K3
  p.SetWord(kBandRange + 4 * 8, 34600u | 35450u << 16);  // Ka3
  const CConfigModel m(Input(3), p);
  // Only bands 4 and 8 get a range in their label: the range word at kBandRange + 4*i belongs to
  // sub-band i.
  EXPECT_EQ(Labels(m), (std::vector<std::string>{"X频段", "Ku频段", "K1频段", "K2频段", "K3频段(24.060~24.410)",
                                                 "K4频段", "Ka1频段", "Ka2频段", "Ka3频段(34.600~35.450)", "Ka4频段",
                                                 "Ka5频段", "雷射频段"}));

  // Two laser sub-bands are numbered.
  const CConfigModel two(Input(3), Gen3({1, 1, 4, 5, 2}));
  // A laser count of 2 adds one box, 13 in all. Both laser labels get a number, and the 13th box
  // falls in column 1.
  ASSERT_EQ(two.Bands().size(), 13u);
  EXPECT_EQ(two.Bands()[11].label, "雷射1频段");
  EXPECT_EQ(two.Bands()[12].label, "雷射2频段");
  EXPECT_EQ(two.Bands()[12].column, 1);

  // A build of the range-suppressing brand (its first 8 bytes) shows none.
  const std::string sameEight = std::string(brands::kBrand16NoRange.substr(0, 8)) + "Q7";
  std::string otherEighth(brands::kBrand16NoRange);
  otherEighth[7] = 'x';
  for (const auto& [build, ranges] : {std::pair<std::string, bool>{std::string(brands::kBrand16NoRange), false},
                                     {sameEight, false},
                                     {otherEighth, true},
                                     {std::string(brands::kUnbranded), true}}) {
    const CConfigModel b(Input(3, "", build), p);
    EXPECT_EQ(b.Bands()[4].label, ranges ? "K3频段(24.060~24.410)" : "K3频段") << build;
  }
}

TEST(ConfigModel, OlderPerBandLabelsAndStates) {
  DeviceSettings p = Older(kT3K);
  // Bytes 11..22 are the older record's twelve enable bytes, the same offsets the Store check
  // reads back. Every third band (0, 3, 6, 9) is set.
  for (size_t i = 0; i < 12; ++i) p.SetByte(11 + i, i % 3 == 0 ? 1 : 0);
  const CConfigModel m(Input(2), p);
  ASSERT_EQ(m.Bands().size(), 12u);
  EXPECT_EQ(m.Bands()[0].label, "X频段(10.480~10.720)");
  EXPECT_EQ(m.Bands()[1].label, "KU频段(13.350~13.540)");
  EXPECT_EQ(m.Bands()[10].label, "KA5频段(35.950~36.300)");
  EXPECT_EQ(m.Bands()[11].label, "雷射频段");
  EXPECT_EQ(m.Bands()[6].column, 1);
  EXPECT_EQ(m.Bands()[6].row, 0);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(m.Bands()[i].checked, i % 3 == 0) << i;
  // A build of the range-suppressing brand also drops the fixed ranges from older per-band labels.
  EXPECT_EQ(CConfigModel(Input(2, "", brands::kBrand16NoRange), p).Bands()[0].label, "X频段");

  // OK stores each box into its own byte.
  ConfigEntries e = m.Entries();
  // Every box is inverted. Store returns an empty string when it accepts, and each enable byte
  // then holds its box's new state.
  for (size_t i = 0; i < 12; ++i) e.bands[i] = !e.bands[i];
  ASSERT_EQ(m.Store(e, p), "");
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(p.Byte(11 + i), i % 3 == 0 ? 0 : 1) << i;
}

TEST(ConfigModel, FiveGroupsOfAnOlderRecord) {
  DeviceSettings p = Older(kJ9Q);
  p.SetByte(11, 1);  // X
  p.SetByte(13, 1);  // K1 on, K2..K4 off
  p.SetByte(22, 0);  // laser
  // kJ9Q is not T3K, so this generation-2 record gets five group boxes.
  const CConfigModel m(Input(2), p);
  ASSERT_EQ(m.Layout(), BandLayout::FiveGroups);
  EXPECT_EQ(Labels(m), (std::vector<std::string>{"X频段", "KU频段", "K频段", "KA频段", "雷射频段"}));
  EXPECT_EQ(m.Bands()[0].checked, true);
  EXPECT_EQ(m.Bands()[1].checked, false);
  // The K box is checked although only its first byte, K1, is set.
  EXPECT_EQ(m.Bands()[2].checked, true);
  EXPECT_EQ(m.Bands()[3].checked, false);

  // OK with nothing changed sets all four K bytes; Ka stays all off.
  ASSERT_EQ(m.Store(m.Entries(), p), "");
  for (size_t k = 13; k <= 16; ++k) EXPECT_EQ(p.Byte(k), 1) << k;
  for (size_t k = 17; k <= 21; ++k) EXPECT_EQ(p.Byte(k), 0) << k;
  ConfigEntries e = m.Entries();
  e.bands[2] = false;
  e.bands[3] = true;
  // Swapping the two boxes moves the 1s from the K bytes to the Ka bytes.
  ASSERT_EQ(m.Store(e, p), "");
  for (size_t k = 13; k <= 16; ++k) EXPECT_EQ(p.Byte(k), 0) << k;
  for (size_t k = 17; k <= 21; ++k) EXPECT_EQ(p.Byte(k), 1) << k;
  // The frequency-number box is hidden for a five-group older record.
  EXPECT_FALSE(m.ShowNumber().shown);
}

TEST(ConfigModel, FiveGroupsOfAGen3RecordStoreOnlyTheSubBandsItHolds) {
  // Counts 1,1,1,0,0 give three sub-bands. Option level 0 with radar link 0 gives five groups, and
  // only groups 0..2 map to a sub-band.
  DeviceSettings p = Gen3({1, 1, 1, 0, 0}, 0, 0);  // three sub-bands, five boxes
  p.SetByte(kBandEnable + 0, 1);
  p.SetByte(kBandEnable + 3, 1);
  p.SetByte(kBandEnable + 4, 0);
  const CConfigModel m(Input(3), p);
  ASSERT_EQ(m.Layout(), BandLayout::FiveGroups);
  ASSERT_EQ(m.Bands().size(), 5u);
  EXPECT_TRUE(m.Bands()[0].checked);
  // Box 3 is checked from kBandEnable + 3 although that byte lies past the record's three
  // sub-bands.
  EXPECT_TRUE(m.Bands()[3].checked);
  for (size_t g = 0; g < 5; ++g) EXPECT_EQ(m.Bands()[g].storable, g < 3) << g;
  ConfigEntries e = m.Entries();
  for (size_t g = 0; g < 5; ++g) e.bands[g] = !e.bands[g];
  // After inverting every box, only the storable ones write. Byte 0 goes 1→0 and byte 2 goes 0→1,
  // while bytes 3 and 4 keep their old values.
  ASSERT_EQ(m.Store(e, p), "");
  EXPECT_EQ(p.Byte(kBandEnable + 0), 0);
  EXPECT_EQ(p.Byte(kBandEnable + 2), 1);
  EXPECT_EQ(p.Byte(kBandEnable + 3), 1);  // beyond the record's sub-bands: kept
  EXPECT_EQ(p.Byte(kBandEnable + 4), 0);
}

TEST(ConfigModel, FrequencyNumberCheckbox) {
  struct Case {
    const char* name;
    int gen;
    DeviceSettings page;
    uint8_t flags;
    bool shown;
  };
  // This record matches the linked option-level-2 case except for the XVO model word, which the
  // table expects to hide the box.
  DeviceSettings gen3Xvo = Gen3({1, 1, 4, 5, 1}, 2, 1);
  gen3Xvo.SetWord(kModelWord, kXVO);
  // 0xC0 carries bits 7 and 6, 0x40 only bit 6. Every case sets bit 6, so the box is always
  // expected checked. Above option level 2 the box needs bit 7 and radar link 1; at level 2 the
  // link alone suffices unless the model is XVO.
  const Case cases[] = {
      {"option level above 2, offered, linked", 3, Gen3({1, 1, 4, 5, 1}, 5, 1), 0xC0, true},
      {"option level above 2, not offered", 3, Gen3({1, 1, 4, 5, 1}, 5, 1), 0x40, false},
      {"option level above 2, radar link 0", 3, Gen3({1, 1, 4, 5, 1}, 5, 0), 0xC0, false},
      {"option level 2, linked", 3, Gen3({1, 1, 4, 5, 1}, 2, 1), 0x40, true},
      {"option level 2, XVO record", 3, gen3Xvo, 0x40, false},
      {"gen 3 five groups", 3, Gen3({1, 1, 4, 5, 1}, 0, 0), 0xC0, false},
      {"gen 2 T3K", 2, Older(kT3K), 0x40, true},
      {"gen 2 five groups", 2, Older(kJ9Q), 0x40, false},
      {"gen 1 XVO record per band", 1, Older(kXVO), 0x40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSettings p = c.page;
    // SetFlags takes the generation because the flags byte sits at a different offset in each
    // layout.
    p.SetFlags(c.gen, c.flags);
    const CConfigModel m(Input(c.gen), p);
    EXPECT_EQ(m.ShowNumber().shown, c.shown);
    EXPECT_EQ(m.ShowNumber().text, "是否显示频点");
    EXPECT_TRUE(m.ShowNumber().checked);

    // OK writes bit 6 only where the box is shown, and leaves the other bits.
    ConfigEntries e = m.Entries();
    e.showNumber = false;
    ASSERT_EQ(m.Store(e, p), "");
    // A shown box clears only bit 6, e.g. 0xC0 becomes 0x80. A hidden box leaves the flags as
    // read, so a hidden option cannot be changed.
    EXPECT_EQ(p.Flags(c.gen), c.shown ? uint8_t(c.flags & ~kFlagShowNumber) : c.flags);
  }
}

TEST(ConfigModel, TwelveHourClockIsCarriedThrough) {
  for (int gen : {1, 2, 3}) {
    DeviceSettings p = gen == 3 ? Gen3({1, 1, 4, 5, 1}) : Older(kT3K);
    // The box is checked from these flags but never shown. Unticking it leaves 0x2F as it was, in
    // every generation.
    p.SetFlags(gen, 0x2F);
    const CConfigModel m(Input(gen), p);
    EXPECT_FALSE(m.Clock12().shown);
    EXPECT_EQ(m.Clock12().text, "12小时制");
    EXPECT_TRUE(m.Clock12().checked);
    ConfigEntries e = m.Entries();
    e.clock12 = false;
    ASSERT_EQ(m.Store(e, p), "");
    EXPECT_EQ(p.Flags(gen), 0x2F);
  }
}

TEST(ConfigModel, NumberFieldsShownHiddenAndLabelled) {
  struct Case {
    const char* name;
    int8_t timeZone, start, end;
    std::string_view build;
    bool tzShown, startShown, endShown;
  };
  // The time zone is shown only within -12..13, so 14 and -13 hide it. Brightness -1 or -128 hides
  // its field but 0 does not. The clock-suppressing build hides the time zone and uses a
  // differently punctuated label.
  const Case cases[] = {
      {"all shown", 8, 7, 18, brands::kUnbranded, true, true, true},
      {"time zone 14", 14, 7, 18, brands::kUnbranded, false, true, true},
      {"time zone -13", -13, 7, 18, brands::kUnbranded, false, true, true},
      {"time zone limits", -12, 0, 0, brands::kUnbranded, true, true, true},
      {"no brightness", 13, -1, -128, brands::kUnbranded, true, false, false},
      {"clock-suppressing build", 8, 7, 18, brands::kBrand15NoClock, false, true, true},
  };
  for (int gen : {2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " gen " + std::to_string(gen));
      DeviceSettings p = gen == 3 ? Gen3({1, 1, 4, 5, 1}) : Older(kT3K);
      p.SetTimeZone(gen, c.timeZone);
      p.SetBrightStart(gen, c.start);
      p.SetBrightEnd(gen, c.end);
      const CConfigModel m(Input(gen, "", c.build), p);
      EXPECT_EQ(m.TimeZone().shown, c.tzShown);
      EXPECT_EQ(m.BrightStart().shown, c.startShown);
      EXPECT_EQ(m.BrightEnd().shown, c.endShown);
      EXPECT_EQ(m.TimeZone().value, c.timeZone);
      EXPECT_EQ(m.BrightStart().value, c.start);
      EXPECT_EQ(m.TimeZone().label, c.build == brands::kBrand15NoClock ? "时区 -12~13" : "时区(-12~13)");
      EXPECT_EQ(m.BrightStart().label, "白天亮度开始时间(3~10)");
      EXPECT_EQ(m.BrightEnd().label, "白天亮度结束时间(15~23)");

      // Hidden values are neither checked nor written, whatever was entered.
      ConfigEntries e = m.Entries();
      // Hidden fields get an out-of-range value or none at all, so a successful Store shows they
      // were not validated. Shown fields get valid values that must reach the page.
      if (!c.tzShown) e.timeZone = 99;
      if (!c.startShown) e.brightStart = 99;
      if (!c.endShown) e.brightEnd = std::nullopt;
      if (c.startShown) e.brightStart = 5;
      if (c.endShown) e.brightEnd = 20;
      if (c.tzShown) e.timeZone = -3;
      const DeviceSettings before = p;
      ASSERT_EQ(m.Store(e, p), "");
      EXPECT_EQ(p.TimeZone(gen), c.tzShown ? -3 : before.TimeZone(gen));
      EXPECT_EQ(p.BrightStart(gen), c.startShown ? 5 : before.BrightStart(gen));
      EXPECT_EQ(p.BrightEnd(gen), c.endShown ? 20 : before.BrightEnd(gen));
    }
  }
}

// Store checks time zone, then brightness start, then brightness end, and returns the first
// refusal text.
TEST(ConfigModel, OkChecksInOrderAndAtTheLimits) {
  const DeviceSettings page = Gen3({1, 1, 4, 5, 1});
  const CConfigModel m(Input(3), page);
  struct Case {
    std::optional<int> tz, start, end;
    const char* refusal;
  };
  // Limits are -12..13, 3..10 and 15..23, with both ends accepted. With all three wrong only the
  // time-zone text comes back, and an empty entry fails as not a whole number.
  const Case cases[] = {
      {-12, 3, 15, ""},
      {13, 10, 23, ""},
      {-13, 5, 20, "时区 出错！"},
      {14, 5, 20, "时区 出错！"},
      {0, 2, 20, "白天亮度开始时间 出错！"},
      {0, 11, 20, "白天亮度开始时间 出错！"},
      {0, 5, 14, "白天亮度结束时间 出错！"},
      {0, 5, 24, "白天亮度结束时间 出错！"},
      {99, 99, 99, "时区 出错！"},  // the first check decides
      {0, 0, 99, "白天亮度开始时间 出错！"},
      {std::nullopt, 5, 20, "时区 出错！"},  // not a whole number
      {0, 5, std::nullopt, "白天亮度结束时间 出错！"},
  };
  for (const Case& c : cases) {
    ConfigEntries e = m.Entries();
    e.timeZone = c.tz;
    e.brightStart = c.start;
    e.brightEnd = c.end;
    // Clearing every box means a partial write would also change band bytes. The raw compare below
    // would catch that.
    e.bands.assign(e.bands.size(), false);
    DeviceSettings w = page;
    EXPECT_EQ(m.Store(e, w), c.refusal);
    // A refused OK leaves the working copy as it was.
    if (*c.refusal) {
      EXPECT_EQ(w.Raw(), page.Raw());
    } else {
      EXPECT_EQ(w.TimeZone(3), *c.tz);
    }
  }
  // Bright start 0 is shown and refused until it is in 3..10.
  DeviceSettings zero = page;
  zero.SetBrightStart(3, 0);
  const CConfigModel z(Input(3), zero);
  ASSERT_TRUE(z.BrightStart().shown);
  EXPECT_EQ(z.Store(z.Entries(), zero), "白天亮度开始时间 出错！");
  ConfigEntries fixed = z.Entries();
  fixed.brightStart = 3;
  EXPECT_EQ(z.Store(fixed, zero), "");
  EXPECT_EQ(zero.BrightStart(3), 3);
}

TEST(ConfigModel, Caption) {
  DeviceSettings p = Gen3({1, 1, 4, 5, 1});
  ConfigInput in = Input(3);
  in.bootVersion = 1010;
  // The caption puts the title, the record's model text, Boot and the boot version, then the
  // program version 1206, with fixed runs of spaces between them.
  EXPECT_EQ(CConfigModel(in, p).Caption(), "配置              T3K     Boot:1010     程序版本：1206");

  // The info page's model and program number go first.
  std::array<uint8_t, kRecordPageSize> info{};
  StoreLE32<8>(info, 0x0000565A);  // "ZV" then a zero byte
  // 4000000000 does not fit a signed 32-bit int; the caption prints it in full.
  StoreLE32<12>(info, 4000000000u);
  in.info = info;
  EXPECT_EQ(CConfigModel(in, p).Caption(), "配置              ZV    Boot:1010     程序版本：4000000000");

  // Older records keep theirs at 28 and 32; device bytes cannot steer the caption.
  DeviceSettings old = Older(0x0A1B4B58);  // "XK", ESC, newline
  const CConfigModel m(Input(2), old);
  // Control bytes in the model word appear as backslash escapes, so the expected string holds the
  // literal text \x1B and \n.
  EXPECT_EQ(m.Caption(), "配置              XK\\x1B\\n    Boot:1011     程序版本：31");
}

TEST(ConfigModel, CancelledEditLeavesNothingToStore) {
  // The model reads the working copy only when it is made: building it and
  // dropping it (Cancel, closing) changes no byte.
  DeviceSettings p = Gen3({1, 1, 4, 5, 1});
  const DeviceSettings before = p;
  { const CConfigModel m(Input(3), p); (void)m.Entries(); }
  // The whole page is compared, not just the fields the model reads.
  EXPECT_EQ(p.Raw(), before.Raw());
}

// Records no device should hold: the dialog shows what the rules allow and
// OK changes nothing but the bytes it edits.
TEST(ConfigModel, BadRecords) {
  struct Case {
    const char* name;
    int gen;
    DeviceSettings page;
    size_t boxes;
  };
  // Every byte is 0xFF, so each band count reads as -1 and is clamped to 0. Each generation's
  // cases below expect the box count that follows from that.
  DeviceSettings allFF;
  allFF.Raw().fill(0xFF);
  DeviceSettings rangesFF = Gen3({1, 1, 4, 5, 1});
  // off + 4 <= kSettingsSize stops at the last whole word, so every write stays inside the page.
  for (size_t off = kBandRange; off + 4 <= kSettingsSize; off += 4) rangesFF.SetWord(off, 0xFFFFFFFF);
  DeviceSettings garbageFlags = Older(kT3K);
  garbageFlags.SetFlags(1, 0x9F);
  // 0x80 is -128 as a signed byte, outside the time-zone range, so that field is hidden.
  garbageFlags.SetTimeZone(1, int8_t(0x80));
  // Negative counts clamp to 0: {-1,3,-128,2,-5} becomes {0,3,0,2,0}, 5 per-band boxes. A sum over
  // 24 and all 127s are cut to 24 sub-bands. Garbage ranges keep 12 boxes with non-empty labels.
  const Case cases[] = {
      {"negative counts", 3, Gen3({-1, 3, -128, 2, -5}), 5},
      {"sum above 24", 3, Gen3({20, 3, 4, 0, 9}), 24},
      {"all counts 127", 3, Gen3({127, 127, 127, 127, 127}), 24},
      {"ranges 0xFFFF", 3, rangesFF, 12},
      {"gen 1 garbage flags", 1, garbageFlags, 12},
      {"256 x 0xFF as gen 3", 3, allFF, 5},
      {"256 x 0xFF as gen 2", 2, allFF, 5},
      {"256 x 0xFF as gen 1", 1, allFF, 12},
      {"256 x 0xFF unrecognised", -1, allFF, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CConfigModel m(Input(c.gen), c.page);
    EXPECT_EQ(m.Bands().size(), c.boxes);
    for (const ConfigBand& b : m.Bands()) EXPECT_FALSE(b.label.empty());

    // Everything the user can change, changed; then only editable bytes differ.
    ConfigEntries e = m.Entries();
    for (size_t i = 0; i < e.bands.size(); ++i) e.bands[i] = !e.bands[i];
    e.showNumber = !e.showNumber;
    e.clock12 = !e.clock12;
    e.timeZone = 5;
    e.brightStart = 4;
    e.brightEnd = 16;
    DeviceSettings w = c.page;
    // The entered values lie inside every range, so Store must accept whatever the record held.
    ASSERT_EQ(m.Store(e, w), "");
    const std::set<size_t> editable = EditableBytes(c.gen);
    // Any byte outside EditableBytes that differs from the original is a stray write.
    for (size_t i = 0; i < kSettingsSize; ++i) {
      if (!editable.count(i)) {
        EXPECT_EQ(w.Byte(i), c.page.Byte(i)) << "byte " << i;
      }
    }

    // Nothing changed: OK changes only what the layout itself normalises
    // (band bytes to 0/1, a five-group box into each byte of its group).
    DeviceSettings same = c.page;
    // Store with the model's own entries must be accepted: each out-of-range value a bad record
    // holds is in a hidden field and so is not checked.
    ASSERT_EQ(m.Store(m.Entries(), same), "") << "the record's own numbers are hidden or valid here";
    for (size_t i = 0; i < kSettingsSize; ++i) {
      if (same.Byte(i) == c.page.Byte(i)) continue;
      const size_t base = c.gen >= 3 ? kBandEnable : settings_old::kBandEnable;
      // The only changes allowed are to enable bytes, each now 0 or 1. Byte returns an optional,
      // dereferenced here after the equality check.
      EXPECT_TRUE(i >= base && i < base + (c.gen >= 3 ? kMaxSubBands : 12)) << "byte " << i;
      EXPECT_LE(*same.Byte(i), 1) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace orvane
