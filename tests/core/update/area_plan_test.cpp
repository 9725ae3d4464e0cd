/*
 * Tests two area planners against sample tables and a simulated device. FitAreasInPlace fits
 * section lengths into an info table's areas: it keeps the layout (0), lays the table out afresh
 * (1), or refuses (-1, -2). PlanDeviceAreas runs against a virtual device reached through CHidCmd
 * over a virtual HID link, and returns the plan code and the section targets. PlanRig holds what
 * the planner takes and installs tables straight into the device's info page. The refusal tests
 * compare page writes, erases and the rig's table before and after each plan.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/update/area_plan.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"

namespace orvane {
namespace {

// A table as a device keeps it: reserved 0x1000 at 0x19000, then areas 3, 2, 4.
InfoPage SampleTable(uint32_t capacity = 0x800000) {
  // The areas are contiguous: reserved 0x19000–0x1A000, area 3 to 0x2A000, area 2 to 0x32000, area
  // 4 to 0x52000. This makes area 4 the only one that can grow.
  InfoPage p;
  p.SetMagic(kInfoMarker);
  p.SetCapacity(capacity);
  p.SetReservedStart(0x19000);
  p.SetReservedLength(0x1000);
  p.SetArea3Start(0x1A000);
  p.SetArea3Length(0x10000);
  p.SetArea2Start(0x2A000);
  p.SetArea2Length(0x8000);
  p.SetArea4Start(0x32000);
  p.SetArea4Length(0x20000);
  p.SetEnd(0x52000);
  // A case that edits the table afterwards seals it again, as the off-page-start placement case
  // does.
  p.Seal();
  return p;
}

TEST(FitAreasInPlace, KeepsTheLayoutWhenTheFileLeavesAnAreaOut) {
  // Sections 3 and 2 only; the table also has a section-4 area, which is last.
  InfoPage p = SampleTable();
  // The arguments are the lengths for sections 3, 2, 4 and 5, then the reserved size. Both
  // sections fit: 0x8000 ≤ 0x10000 and 0x8000 ≤ 0x8000. The 0x3000 reserved size is ignored here,
  // because the layout is kept.
  EXPECT_EQ(FitAreasInPlace(p, 0x8000, 0x8000, 0, 0, 0x3000), 0);
  EXPECT_EQ(p.Area3Start(), 0x1A000u);
  EXPECT_EQ(p.Area3Length(), 0x10000u);  // the smaller section uses the front
  EXPECT_EQ(p.ReservedLength(), 0x1000u);
  EXPECT_EQ(p.End(), 0x52000u);

  p = SampleTable();
  // 0x11000 exceeds area 3's 0x10000, and area 3 cannot grow because area 2 follows it.
  EXPECT_EQ(FitAreasInPlace(p, 0x11000, 0x8000, 0, 0, 0), -1);  // area 3 is not last

  // The last area grows into free space; a new section-5 area is appended.
  p = SampleTable();
  // Section 4 needs 0x40000, so area 4 runs to 0x32000 + 0x40000 = 0x72000. Section 5 is appended
  // there, and 0x72000 + 0x2000 = 0x74000.
  EXPECT_EQ(FitAreasInPlace(p, 0, 0x4000, 0x40000, 0x2000, 0), 0);
  EXPECT_EQ(p.Area4Length(), 0x40000u);
  EXPECT_EQ(p.Area5Start(), 0x32000u + 0x40000u);
  EXPECT_EQ(p.Area5Length(), 0x2000u);
  EXPECT_EQ(p.End(), 0x74000u);

  p = SampleTable(0x60000);
  // The end of 0x74000 exceeds the 0x60000 capacity, so the call gives -2.
  EXPECT_EQ(FitAreasInPlace(p, 0, 0x4000, 0x40000, 0, 0), -2);
}

TEST(FitAreasInPlace, RelaysTheTableWhenEveryAreaGetsData) {
  InfoPage p = SampleTable();
  // A reserved size that is not whole sectors is taken up to them, so every
  // area starts where whole pages of data land.
  EXPECT_EQ(FitAreasInPlace(p, 0x20000, 0x1000, 0x3000, 0, 0x2500), 1);
  EXPECT_EQ(p.ReservedStart(), 0x19000u);
  EXPECT_EQ(p.ReservedLength(), 0x3000u);
  EXPECT_EQ(p.Area3Start(), 0x1C000u);
  EXPECT_EQ(p.Area2Start(), 0x3C000u);
  EXPECT_EQ(p.Area4Start(), 0x3D000u);
  EXPECT_EQ(p.Area5Start(), 0x40000u);  // an empty area still gets a start
  EXPECT_EQ(p.End(), 0x40000u);
  p = SampleTable(0x30000);
  // Even with nothing reserved, 0x19000 + 0x24000 = 0x3D000, which exceeds 0x30000.
  EXPECT_EQ(FitAreasInPlace(p, 0x20000, 0x1000, 0x3000, 0, 0), -2);
}

// Records each question in the order asked and gives the same answer to every one.
struct Answers : IUpdateQuestions {
  bool answer = true;
  std::vector<std::string> asked;
  bool AskYesNo(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
};

struct PlanRig {
  std::shared_ptr<sim::CVirtualDevice> device;
  CHidCmd link;
  std::array<uint8_t, 256> brand{};
  Answers answers;
  InfoPage info;
  // Stays false until InstallTable runs, so by default the planner sees a device without a table.
  bool infoValid = false;
  bool brandComplete = true;
  // The tests use 1 for a headed directory and -1 for a plain one.
  int directoryKind = 1;
  uint32_t reserved = 0;
  int64_t boot = 1011;
  // Kept apart from the virtual device's own 0x800000, so a test can report less than the device
  // holds.
  uint32_t capacity = 0x800000;  // what the device reported

  explicit PlanRig(uint32_t bootVersion = 1011)
      : device(std::make_shared<sim::CVirtualDevice>(sim::VirtualDeviceConfig{bootVersion, 0x800000})),
        link(std::make_unique<sim::CVirtualHidIO>(device)),
        boot(bootVersion) {
    // The link must be open before Plan can send commands.
    EXPECT_TRUE(link.Open(nullptr));
    brand.fill(0);
    // A marker that the tests look for on the brand page the plan writes.
    brand[0] = 'Q';
  }
  void InstallTable(const InfoPage& p) {
    info = p;
    infoValid = true;
    device->WritePageDirect(0, kInfoPage, p.bytes());
  }
  int Plan(SectionLengths lengths, AreaTargets& targets) {
    // PlanInputs is built anew on each call, so fields changed between plans apply to the next
    // one. The planner updates info in place.
    PlanInputs in{link, boot, capacity, infoValid, brand, brandComplete, directoryKind, reserved, &answers};
    return PlanDeviceAreas(in, lengths, info, targets);
  }
};

TEST(PlanDeviceAreas, PlainDirectoryWithdrawsTheTable) {
  PlanRig rig;
  rig.InstallTable(SampleTable());
  rig.directoryKind = -1;
  AreaTargets t;
  // The lengths are for sections 2, 3, 4 and 5. Section 4 is 0 here, which raises the one
  // question.
  EXPECT_EQ(rig.Plan({0x1000, 0x2000, 0}, t), kPlanOk);  // section 4 missing: asked
  ASSERT_EQ(rig.answers.asked.size(), 1u);
  EXPECT_EQ(rig.answers.asked[0], kQuestionDataIncomplete);
  // With the table withdrawn, the sections go to the fixed addresses.
  EXPECT_EQ(t.section2, kFixedSection2Address);
  EXPECT_EQ(t.section4, kFixedSection4Address);
  EXPECT_EQ(rig.device->ReadPageDirect(0, kBrandPageOld)[0], 'Q');
  // Withdrawal leaves the info page erased: all 256 bytes are 0xFF.
  EXPECT_EQ(rig.device->ReadPageDirect(0, kInfoPage), std::vector<uint8_t>(256, 0xFF));
  EXPECT_FALSE(rig.info.IsValid());
}

TEST(PlanDeviceAreas, DeclinedOrTooLargeWritesNothing) {
  // Each case must fail before any page is written or any sector erased, and must leave the rig's
  // table as it was.
  struct Case {
    const char* name;
    int kind;
    bool table;
    bool answer;
    SectionLengths lengths;
    int expected;
  } cases[] = {
      {"withdrawn, declined", -1, true, false, {0x1000, 0, 0x1000}, kPlanDeclined},
      {"withdrawn, section 2 past its area", -1, true, true, {0xC8001, 0x1000, 0x1000}, kPlanTooLarge},
      {"plain fixed, section 2 past its area", -1, false, true, {0xC8001, 0x1000, 0x1000}, kPlanTooLarge},
      {"fixed, section 5 has no area", -1, false, true, {0x1000, 0x1000, 0x1000, 0x100}, kPlanTooLarge},
      {"created, declined", 1, false, false, {0, 0x1000, 0x1000}, kPlanDeclined},
      {"created, past the capacity", 1, false, true, {0x400000, 0x400000, 0x1000}, kPlanTooLarge},
      {"fitted, past the capacity", 1, true, true, {0x400000, 0x400000, 0x1000}, kPlanTooLarge},
      {"fitted, relayout declined", 1, true, false, {0x1000, 0x20000, 0}, kPlanDeclined},
      {"created, brand page not read whole", 1, false, true, {0x1000, 0x1000, 0x1000}, kPlanWriteFailed},
      {"withdrawn, brand page not read whole", -1, true, true, {0x1000, 0x1000, 0x1000}, kPlanWriteFailed},
  };
  for (const Case& c : cases) {
    PlanRig rig;
    if (c.table) rig.InstallTable(SampleTable());
    rig.directoryKind = c.kind;
    rig.answers.answer = c.answer;
    // A case whose name mentions the brand page gets an incomplete brand, and that alone gives
    // kPlanWriteFailed.
    rig.brandComplete = std::string(c.name).find("brand page") == std::string::npos;
    const InfoPage before = rig.info;
    const auto pagesBefore = rig.device->GetStats().pagesWritten;
    AreaTargets t;
    EXPECT_EQ(rig.Plan(c.lengths, t), c.expected) << c.name;
    EXPECT_EQ(rig.device->GetStats().pagesWritten, pagesBefore) << c.name;
    EXPECT_EQ(rig.device->GetStats().sectorsErased, 0u) << c.name;
    EXPECT_EQ(rig.info.bytes(), before.bytes()) << c.name;
  }
}

// A plan that would put a section off a page start, or past the device's
// memory although inside what the table says, writes nothing.
TEST(PlanDeviceAreas, PlacementsOutsideTheDeviceWriteNothing) {
  // Each case runs with a reported capacity of 0x600000, while the device holds 0x800000.
  struct Case {
    const char* name;
    InfoPage table;
    int kind;
    SectionLengths lengths;
    int expected;
  } cases[] = {
      {"appended area off a page start",
       [] {
         InfoPage p = SampleTable();
         // 0x52080 is off a 256-byte page start, so section 5 appended there gives kPlanMisplaced.
         p.SetEnd(0x52080);
         p.Seal();
         return p;
       }(),
       1, {0x1000, 0x1000, 0, 0x800}, kPlanMisplaced},
      {"table larger than the device", SampleTable(0x1000000), 1, {0x1000, 0x1000, 0, 0x7C0000}, kPlanTooLarge},
      {"withdrawn to a fixed layout the device cannot hold", SampleTable(), -1, {0x1000, 0x1000, 0x500000},
       kPlanTooLarge},
  };
  for (const Case& c : cases) {
    PlanRig rig;
    rig.InstallTable(c.table);
    rig.directoryKind = c.kind;
    // The table case appends 0x7C0000 at 0x52000, ending at 0x812000. That is inside the table's
    // 0x1000000 but past 0x600000.
    rig.capacity = 0x600000;
    const auto pagesBefore = rig.device->GetStats().pagesWritten;
    AreaTargets t;
    EXPECT_EQ(rig.Plan(c.lengths, t), c.expected) << c.name;
    EXPECT_EQ(rig.device->GetStats().pagesWritten, pagesBefore) << c.name;
    EXPECT_EQ(rig.device->GetStats().sectorsErased, 0u) << c.name;
    EXPECT_EQ(rig.info.bytes(), c.table.bytes()) << c.name;
  }
}

TEST(PlanDeviceAreas, HeadedDirectoryCreatesATable) {
  PlanRig rig;
  rig.reserved = 0x3000;
  AreaTargets t;
  // Lengths round up to whole 0x1000 sectors, so 0x2100 becomes 0x3000 and 0x10 becomes 0x1000.
  // The areas then follow from 0x19000 plus the reserved 0x3000.
  EXPECT_EQ(rig.Plan({0x1000, 0x2100, 0x3000, 0x10}, t), kPlanOk);
  EXPECT_TRUE(rig.answers.asked.empty());
  const auto onDevice = rig.device->ReadPageDirect(0, kInfoPage);
  InfoPage::Bytes b;
  std::copy(onDevice.begin(), onDevice.end(), b.begin());
  const InfoPage written(b);
  EXPECT_TRUE(written.IsValid());
  EXPECT_EQ(written.SettingsFormat(), 0u);
  EXPECT_EQ(written.CreatedFlag(), 1);
  EXPECT_EQ(written.Capacity(), 0x800000u);
  EXPECT_EQ(written.ReservedLength(), 0x3000u);
  EXPECT_EQ(t.section3, 0x19000u + 0x3000u);
  EXPECT_EQ(t.section2, t.section3 + 0x3000u);
  EXPECT_EQ(t.section4, t.section2 + 0x1000u);
  EXPECT_EQ(t.section5, t.section4 + 0x3000u);
  EXPECT_EQ(written.End(), t.section5 + 0x1000u);
  // A created table takes the brand at kBrandPage, whereas a withdrawn one takes it at
  // kBrandPageOld.
  EXPECT_EQ(rig.device->ReadPageDirect(0, kBrandPage)[0], 'Q');
  EXPECT_EQ(rig.info.bytes(), written.bytes());
}

TEST(PlanDeviceAreas, FittedTableIsWrittenBack) {
  PlanRig rig;
  rig.InstallTable(SampleTable());
  AreaTargets t;
  // Every section fits its area, and section 5 goes at the old end 0x52000, so no question is
  // asked.
  EXPECT_EQ(rig.Plan({0x4000, 0x8000, 0, 0x800}, t), kPlanOk);  // section 5 appended
  EXPECT_EQ(t.section3, 0x1A000u);
  EXPECT_EQ(t.section5, 0x52000u);
  EXPECT_TRUE(rig.answers.asked.empty());
  EXPECT_EQ(rig.device->ReadPageDirect(0, kInfoPage),
            std::vector<uint8_t>(rig.info.bytes().begin(), rig.info.bytes().end()));
  EXPECT_TRUE(rig.info.IsValid());
  // A larger section 3 that is not last: asked, then laid out afresh.
  rig.reserved = 0x2000;
  // Section 3's 0x30000 exceeds its 0x10000 area. Laid out afresh with 0x2000 reserved, it starts
  // at 0x19000 + 0x2000.
  EXPECT_EQ(rig.Plan({0x4000, 0x30000, 0, 0}, t), kPlanOk);
  ASSERT_EQ(rig.answers.asked.size(), 1u);
  EXPECT_EQ(rig.answers.asked[0], kQuestionRelayout);
  EXPECT_EQ(rig.info.ReservedLength(), 0x2000u);
  EXPECT_EQ(t.section3, 0x1B000u);
}

TEST(PlanDeviceAreas, OldBootLoaderAcceptsAMissingReplyAfterRecordPages) {
  PlanRig rig(1007);
  AreaTargets t;
  EXPECT_EQ(rig.Plan({0x1000, 0x1000, 0x1000}, t), kPlanOk);
  // At boot version 1008, dropping the reply to the first command ends the plan as a write
  // failure, and the table stays invalid.
  PlanRig failing(1008);
  failing.device->AddFault({sim::FaultKind::DropReply, 1});
  EXPECT_EQ(failing.Plan({0x1000, 0x1000, 0x1000}, t), kPlanWriteFailed);
  EXPECT_FALSE(failing.info.IsValid());
}

}  // namespace
}  // namespace orvane
