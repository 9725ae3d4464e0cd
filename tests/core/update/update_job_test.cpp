/*
 * Runs whole update jobs against a simulated device and checks its memory byte for byte against an
 * expected image. Each test connects a JobRig, writes an update file built from sample contents to
 * the rig's path, runs the job and compares the result. The cases are a kept factory table, a
 * table made on a device without one, the fixed layout of plain directories, and sections placed
 * by an odd reserved size. Refused files, and sections that do not fit, must end with their
 * verdict before any page, or even any report, reaches the device. Further tests cover a failed
 * allocation, why a connect sequence fails, an unplugged device and page padding.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "core/brands.h"
#include "core/session/info_page.h"
#include "job_rig.h"

namespace orvane {
namespace {

using test::ExpectedImage;
using test::JobRig;
using test::Round4k;

using test::FreshTable;
using test::SmallSizes;

// The build's own brand bytes, so sample files built with them pass the brand check.
std::vector<uint8_t> Brand() { return test::BuildBrandBytes(); }

TEST(UpdateJob, RelaysTheFactoryTableAndLeavesTheExactImage) {
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  const UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
  rig.WriteFile(contents);
  // Worked out before the run, from the factory table the rig has just read at connect.
  const ExpectedImage expected = test::FactoryImageAfter(rig, contents);

  const JobResult r = rig.Run();
  EXPECT_EQ(r.outcome, JobOutcome::Success);
  EXPECT_EQ(r.verdict, kVerdictSuccess);
  // No question was put to the observer on this path.
  EXPECT_TRUE(rig.observer.asked.empty());
  EXPECT_TRUE(expected.Matches(*rig.device));
  // The whole job sends one finish command.
  EXPECT_EQ(rig.device->GetStats().finishes, 1u);
  // Progress counted every byte of the counted phases, then completed.
  EXPECT_EQ(rig.session.m_progress.m_nBytesDone.load(), rig.session.m_progress.m_nBytesTotal.load());
  EXPECT_EQ(rig.session.m_progress.m_nUpdatePhase.load(), kPhaseIdle);

  // Reconnecting reads the version the updated device now reports.
  ASSERT_TRUE(rig.Connect());
  EXPECT_EQ(rig.session.m_nDeviceVersion, 20261120);
}

TEST(UpdateJob, CreatesATableOnADeviceWithoutOne) {
  JobRig rig(test::TablelessDevice());
  ASSERT_TRUE(rig.Connect());
  ASSERT_FALSE(rig.session.m_bInfoValid);
  const UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
  rig.WriteFile(contents);
  // Bytes outside the checksum keep what the erased page had.
  InfoPage created(rig.session.m_InfoPage);
  created.ClearBody();
  created.SetMagic(kMarkerWord);
  created.SetCreatedFlag(1);
  created.SetCapacity(0x800000);
  created = FreshTable(created, contents, SmallSizes().reserved);

  ExpectedImage expected(*rig.device);
  // On a device that gets a table, the brand page is written at kBrandPage.
  expected.Put(0, kBrandPage * 256, std::vector<uint8_t>(rig.session.m_szBrand.begin(), rig.session.m_szBrand.end()));
  expected.Put(0, kInfoPage * 256, {created.bytes().begin(), created.bytes().end()});
  expected.Put(0, 0, contents.sections[0]);
  expected.PutDeviceBlock(contents.blocks[1].data);
  expected.Erase(0, 0x19, 2);
  // The sections go to the area starts the created table gives them.
  expected.PutSections(contents, created.Area2Start(), created.Area3Start(), created.Area4Start(),
                       created.Area5Start());
  EXPECT_EQ(rig.Run().outcome, JobOutcome::Success);
  EXPECT_TRUE(expected.Matches(*rig.device));
  ASSERT_TRUE(rig.Connect());
  // The created table is now read back as valid.
  EXPECT_TRUE(rig.session.m_bInfoValid);
  EXPECT_EQ(rig.session.m_nDeviceVersion, 20261120);
}

TEST(UpdateJob, PlainDirectoryUsesTheFixedLayout) {
  // A device with a table and one without must both end on the same fixed layout.
  for (bool withTable : {false, true}) {
    JobRig rig(withTable ? test::FactoryDevice() : test::TablelessDevice());
    ASSERT_TRUE(rig.Connect());
    UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
    contents.directoryKind = kDirectoryPlain;
    contents.sections[5].clear();  // the fixed layout has no section-5 area
    rig.WriteFile(contents);

    ExpectedImage expected(*rig.device);
    if (withTable) {  // withdrawn: brand page back to 0x70, the info page's sector erased
      expected.Put(0, kBrandPageOld * 256,
                   std::vector<uint8_t>(rig.session.m_szBrand.begin(), rig.session.m_szBrand.end()));
      expected.Erase(0, kInfoSector, 1);
    }
    expected.Put(0, 0, contents.sections[0]);
    expected.PutDeviceBlock(contents.blocks[1].data);
    // The fixed layout's starts are given outright here; the 0 for the fifth area pairs with the
    // cleared section 5.
    expected.PutSections(contents, 0x16000, 0xDE000, 0x2DE000, 0);
    const JobResult r = rig.Run();
    EXPECT_EQ(r.outcome, JobOutcome::Success) << r.verdict;
    EXPECT_TRUE(rig.observer.asked.empty());
    EXPECT_TRUE(expected.Matches(*rig.device)) << "with table: " << withTable;
    ASSERT_TRUE(rig.Connect());
    // With or without a table before, none is valid after a plain-directory update.
    EXPECT_FALSE(rig.session.m_bInfoValid);
    EXPECT_EQ(rig.session.m_nDeviceVersion, 20261120);
  }
}

// Each refusal must come before the progress total is set and before any page is written, leaving
// the image as it was.
TEST(UpdateJob, RefusedFilesLeaveTheDeviceUntouched) {
  struct Case {
    const char* name;
    std::function<void(UpdateFileContents&)> edit;
    const char* verdict;
    JobOutcome outcome;
    bool declineQuestions;
  } cases[] = {
      {"no data at all",
       [](UpdateFileContents& s) {
         for (auto& sec : s.sections) sec.clear();
         s.blocks.clear();
         s.directoryKind = kDirectoryNone;
       },
       kVerdictNoData, JobOutcome::Failed, false},
      {"section 3 past the capacity", [](UpdateFileContents& s) { s.sections[3].assign(0x800000, 1); },
       kVerdictTooLarge, JobOutcome::Failed, false},
      {"relayout declined",
       [](UpdateFileContents& s) {
         s.sections[4].clear();
         s.sections[3].assign(0x200000, 7);  // area 3 is not last and must grow
       },
       kVerdictCancelled, JobOutcome::Cancelled, true},
      {"version 2", [](UpdateFileContents& s) { s.version = 2; }, "更新文件格式出错！-1", JobOutcome::Failed, false},
  };
  for (const Case& c : cases) {
    JobRig rig(test::FactoryDevice());
    ASSERT_TRUE(rig.Connect());
    UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
    c.edit(contents);
    rig.WriteFile(contents);
    // Only the relayout case declines the question, which turns it into a cancellation rather than
    // a failure.
    rig.observer.answer = !c.declineQuestions;
    ExpectedImage unchanged(*rig.device);
    const auto pagesBefore = rig.device->GetStats().pagesWritten;
    const JobResult r = rig.Run();
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(rig.device->GetStats().pagesWritten, pagesBefore) << c.name;
    EXPECT_TRUE(unchanged.Matches(*rig.device)) << c.name;
    // A zero total shows the job stopped before it counted the bytes it would write.
    EXPECT_EQ(rig.session.m_progress.m_nBytesTotal.load(), 0u) << c.name;
  }
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  EXPECT_EQ(rig.Run().verdict, kVerdictChooseFile);  // no file at the path
}

// Section 0 and the device block have fixed places, sections 2 to 5 the areas
// the planning gives them. What does not fit is refused before a byte of it is
// read and before anything goes to the device, however much the file claims.
TEST(UpdateJob, SectionsThatDoNotFitTheDeviceAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    uint32_t capacity;
    std::function<void(InfoPage&)> table;  // changes the factory table before the device connects
    std::function<void(UpdateFileContents&)> edit;
    uint32_t hollowSection0;  // a section 0 of this many bytes, kept as a hole; 0: as in the contents
  } cases[] = {
      {"section 0 of 3 GiB", 0x800000, nullptr, nullptr, 3u << 30},
      {"section 0 one byte past the device", 0x800000, nullptr, nullptr, 0x800001},
      {"device block past the device", 0x800000, nullptr,
       [](UpdateFileContents& s) { s.blocks[1].data.assign(0x800000 - kDeviceBlockPage * 256 + 1, 0x5A); }, 0},
      {"fixed layout past a 4 MiB device", 0x400000, nullptr,
       [](UpdateFileContents& s) {
         s.directoryKind = kDirectoryPlain;
         s.sections[5].clear();
         // Fixed start 0x2DE000 plus 0x130000 ends at 0x40E000, which is 0xE000 past the 0x400000
         // memory.
         s.sections[4].assign(0x130000, 4);  // inside its fixed area, past the memory
       },
       0},
      {"kept table past the device", 0x800000, [](InfoPage& t) { t.SetCapacity(0x1000000); },
       [](UpdateFileContents& s) {
         // The table claims 0x1000000 bytes on a device of 0x800000, and the job must still refuse
         // section 5.
         s.sections[4].clear();              // the layout stays,
         s.sections[5].assign(0x500000, 5);  // section 5 is appended at the table's end
       },
       0},
  };
  for (const Case& c : cases) {
    // The capacity comes from the case, so 0x400000 gives a 4 MiB device.
    auto device = test::FactoryDevice(1011, c.capacity);
    // The factory table is read straight from the device, edited, resealed and written back before
    // the rig connects, so the session reads the edited table.
    if (c.table) {
      InfoPage::Bytes bytes;
      const auto page = device->ReadPageDirect(0, kInfoPage);
      std::copy(page.begin(), page.end(), bytes.begin());
      InfoPage table(bytes);
      c.table(table);
      table.Seal();
      device->WritePageDirect(0, kInfoPage, table.bytes());
    }
    JobRig rig(device);
    ASSERT_TRUE(rig.Connect()) << c.name;
    UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
    if (c.edit) c.edit(contents);
    // The file only claims this section-0 size, so the refusal must come from the claim and not
    // from reading the bytes.
    if (c.hollowSection0) {
      std::string error;
      ASSERT_TRUE(sim::WriteHollowSection0File(rig.path, contents, c.hollowSection0, &error)) << error;
    } else {
      rig.WriteFile(contents);
    }
    ExpectedImage unchanged(*rig.device);
    const auto before = rig.device->GetStats();
    const JobResult r = rig.Run();
    EXPECT_EQ(r.verdict, kVerdictTooLarge) << c.name;
    EXPECT_EQ(r.outcome, JobOutcome::Failed) << c.name;
    // Comparing reports, not just pages written, shows nothing at all was sent during the run.
    EXPECT_EQ(rig.device->GetStats().reports, before.reports) << c.name << ": something went to the device";
    EXPECT_TRUE(unchanged.Matches(*rig.device)) << c.name;
    EXPECT_TRUE(rig.observer.asked.empty()) << c.name;
  }
}

// A kept table whose end is off a page start would get an appended area where
// no data can land: refused before the info page names that area.
TEST(UpdateJob, AnAreaOffAPageStartIsRefusedBeforeTheInfoPageIsWritten) {
  auto device = test::FactoryDevice();
  InfoPage::Bytes bytes;
  const auto page = device->ReadPageDirect(0, kInfoPage);
  std::copy(page.begin(), page.end(), bytes.begin());
  InfoPage table(bytes);
  // 0x35B080 is 0x80 bytes past a 256-byte page start, so an area appended at this end could not
  // begin on a page.
  table.SetEnd(0x35B080);
  table.Seal();
  device->WritePageDirect(0, kInfoPage, table.bytes());
  JobRig rig(device);
  ASSERT_TRUE(rig.Connect());
  UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
  contents.sections[4].clear();  // the layout stays; section 5 gets a new area at the end
  rig.WriteFile(contents);
  ExpectedImage unchanged(*rig.device);
  const auto pagesBefore = rig.device->GetStats().pagesWritten;

  const JobResult r = rig.Run();
  EXPECT_EQ(r.verdict, kVerdictFailed);
  // The info page on the device is still byte for byte the table set up above.
  EXPECT_EQ(rig.device->ReadPageDirect(0, kInfoPage),
            std::vector<uint8_t>(table.bytes().begin(), table.bytes().end()));
  EXPECT_EQ(rig.device->GetStats().pagesWritten, pagesBefore);
  EXPECT_TRUE(unchanged.Matches(*rig.device));
  EXPECT_EQ(rig.session.m_InfoPage, table.bytes());  // the session's copy too
}

// Whatever allocation fails inside a job ends it with a verdict; the process
// (a window, a watch loop) goes on.
TEST(UpdateJob, AnAllocationThatFailsEndsTheJobWithAVerdict) {
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  CUpdateJob job(rig.session, rig.observer);
  // This host is never contacted: the archive source below replaces the download.
  job.m_strArchiveUrl = "http://updates.invalid/new.zip";
  // The source throws as a failed allocation would; RunUpdate must catch it and return a result
  // rather than let it leave the job.
  job.m_archiveSource = [](const std::string&) -> ArchiveSourceResult { throw std::bad_alloc(); };
  const JobResult r = job.RunUpdate();
  EXPECT_EQ(r.verdict, kVerdictFailed);
  EXPECT_EQ(r.outcome, JobOutcome::Failed);
  // The progress phase is put back to idle even on this path.
  EXPECT_EQ(rig.session.m_progress.m_nUpdatePhase.load(), kPhaseIdle);
}

TEST(UpdateJob, OddReservedSizeKeepsSectionsWhereTheTableSaysTheyAre) {
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  UpdateFileContents contents = sim::SampleUpdateContents(SmallSizes(), Brand());
  // With an odd reserved size, the table keeps 0x3000: 0x2010 rounded up to the next 4 KiB.
  contents.blocks[1].reservedSize = 0x2010;
  rig.WriteFile(contents);
  ASSERT_EQ(rig.Run().outcome, JobOutcome::Success);
  ASSERT_TRUE(rig.Connect());
  const InfoPage table(rig.session.m_InfoPage);
  EXPECT_EQ(table.ReservedLength(), 0x3000u);
  const std::pair<int, uint32_t> areas[] = {
      {2, table.Area2Start()}, {3, table.Area3Start()}, {4, table.Area4Start()}};
  // Sections 2 to 4 must start exactly where the written table says, within the bytes AreaBytes(1)
  // returns.
  for (const auto& [section, start] : areas) {
    const auto& data = contents.sections[section];
    const auto bytes = rig.device->AreaBytes(1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + start)) << "section " << section;
  }
}

TEST(DeviceSession, ACapacityTheDeviceDoesNotTellFailsTheConnection) {
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.session.Open());
  rig.device->AddFault({sim::FaultKind::DropReply, 2});  // the capacity query
  EXPECT_FALSE(rig.session.RunConnectSequence());
  EXPECT_FALSE(rig.session.IsOpen());
  // A silent device is reported as NoAnswer, and the session is closed.
  EXPECT_EQ(rig.session.m_connectFailure, ConnectFailure::NoAnswer);
}

// Why a connect sequence failed: a device that does not answer (to be
// replugged) is told apart from one the brand check refused.
TEST(DeviceSession, ConnectFailureSaysWhy) {
  struct Case {
    const char* name;
    std::vector<sim::Fault> faults;
    bool foreignBrand;
    ConnectFailure expected;
  };
  // Dropped or refused replies at any step of the sequence count as NoAnswer; only the brand check
  // gives Refused.
  const Case cases[] = {
      {"connects", {}, false, ConnectFailure::None},
      {"silent from the first command",
       {{sim::FaultKind::DropReply, 1}, {sim::FaultKind::DropReply, 2}, {sim::FaultKind::DropReply, 3}},
       false,
       ConnectFailure::NoAnswer},
      {"info page refused", {{sim::FaultKind::FailCommand, 3}}, false, ConnectFailure::NoAnswer},
      {"settings page lost", {{sim::FaultKind::DropReply, 4}}, false, ConnectFailure::NoAnswer},
      {"foreign brand", {}, true, ConnectFailure::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreignBrand && brands::IsUnbrandedBuild()) continue;  // an unbranded build serves every brand
    auto device = test::FactoryDevice();
    if (c.foreignBrand) {
      // A whole 256-byte brand page holding a foreign name padded with zeros.
      std::vector<uint8_t> brand(256, 0);
      const std::string_view foreign = "NOT-OURS-BRAND";
      std::copy(foreign.begin(), foreign.end(), brand.begin());
      device->WritePageDirect(0, kBrandPage, brand);
    }
    JobRig rig(device);
    ASSERT_TRUE(rig.session.Open());
    for (const sim::Fault& f : c.faults) rig.device->AddFault(f);
    // The sequence succeeds exactly when the case expects no failure.
    EXPECT_EQ(rig.session.RunConnectSequence(), c.expected == ConnectFailure::None);
    EXPECT_EQ(rig.session.m_connectFailure, c.expected);
  }
}

TEST(UpdateJob, UnpluggedDeviceFailsTheJob) {
  JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  rig.WriteFile(sim::SampleUpdateContents(SmallSizes(), Brand()));
  // Closing the session after connect leaves the job no device to talk to.
  rig.session.Close();
  const JobResult r = rig.Run();
  EXPECT_EQ(r.verdict, kVerdictFailed);
  EXPECT_EQ(r.outcome, JobOutcome::Failed);
}

TEST(UpdateJob, PadToPage) {
  // Pages are 256 bytes: 0 stays empty, 257 grows to 512 and 1000 to 1024, and any added byte is
  // 0xFF.
  for (size_t n : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    std::vector<uint8_t> b(n, 0x11);
    PadToPage(b);
    EXPECT_EQ(b.size() % 256, 0u) << n;
    EXPECT_EQ(b.size(), (n + 255) / 256 * 256) << n;
    if (b.size() > n) {
      EXPECT_EQ(b.back(), 0xFF) << n;
    }
  }
}

}  // namespace
}  // namespace orvane
