// Every failed job says why and what to do next, under a verdict that stays
// the system's text; the history hook comes once, before the first change to
// the device, and never for a job that changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "core/brands.h"
#include "core/update/job_reason.h"
#include "job_rig.h"
#include "test_files.h"

namespace orvane {
namespace {

using test::JobRig;

constexpr std::chrono::milliseconds kQuickTimeout{3};

std::vector<uint8_t> Brand() { return test::BuildBrandBytes(); }

// Counts the hook's calls and what the device had taken by each one.
struct HookObserver : test::RecordingObserver {
  std::shared_ptr<sim::CVirtualDevice> device;
  CUpdateJob* job = nullptr;
  bool stopAtStart = false;
  int calls = 0;
  uint64_t changesBefore = ~uint64_t(0);
  JobFileInfo file;
  void OnWritingStarted(const JobFileInfo& f) override {
    ++calls;
    file = f;
    changesBefore = 0;
    for (const auto& c : device->CommandLog())
      changesBefore += c.code == HID_CMD_WRITE_PAGES || c.code == HID_CMD_ERASE_SECTORS;
    if (stopAtStart && job) job->m_bStopping = true;  // as a window that closes now
  }
};

struct HookedRun {
  JobResult result;
  int hookCalls = 0;
  uint64_t changesBeforeHook = 0;
};

HookedRun RunWith(JobRig& rig, bool stopAtStart = false) {
  HookObserver observer;
  observer.device = rig.device;
  observer.stopAtStart = stopAtStart;
  CUpdateJob job(rig.session, observer);
  observer.job = &job;
  job.m_strLocalFile = rig.path;
  HookedRun run;
  run.result = job.RunUpdate();
  run.hookCalls = observer.calls;
  run.changesBeforeHook = observer.changesBefore;
  if (observer.calls) {
    EXPECT_EQ(observer.file.fileSha256, run.result.fileSha256);
    EXPECT_EQ(observer.file.fileSize, run.result.fileSize);
  }
  return run;
}

TEST(JobReason, RefusedFilesSayWhyAndNothingIsRecordedAsStarted) {
  struct Case {
    const char* name;
    std::function<void(JobRig&)> prepare;
    const char* verdict;
    JobReasonKind kind;
  };
  auto contents = [](std::function<void(UpdateFileContents&)> edit) {
    return [edit](JobRig& rig) {
      UpdateFileContents c = sim::SampleUpdateContents(test::SmallSizes(), Brand());
      edit(c);
      rig.WriteFile(c);
    };
  };
  std::vector<Case> cases = {
      {"missing file", [](JobRig& rig) { std::remove(rig.path.c_str()); }, kVerdictChooseFile,
       JobReasonKind::FileMissing},
      {"a folder", [](JobRig& rig) { std::filesystem::create_directory(rig.path); }, kVerdictChooseFile,
       JobReasonKind::NotRegularFile},
      {"junk", [](JobRig& rig) { std::ofstream(rig.path) << "junk"; }, "更新文件格式出错！-1",
       JobReasonKind::NotUpdateFile},
      {"no data", contents([](UpdateFileContents& c) {
         for (auto& s : c.sections) s.clear();
         c.blocks.clear();
         c.directoryKind = kDirectoryNone;
       }),
       kVerdictNoData, JobReasonKind::NoData},
      {"too large", contents([](UpdateFileContents& c) { c.sections[3].assign(0x800000, 1); }), kVerdictTooLarge,
       JobReasonKind::TooLarge},
  };
  if (!brands::IsUnbrandedBuild())
    cases.push_back({"other brand", [](JobRig& rig) {
                       rig.WriteFile(sim::SampleUpdateContents(test::SmallSizes(), {'O', 't', 'h', 'e', 'r'}));
                     },
                     kVerdictWrongBrand, JobReasonKind::WrongBrand});
  // Root reads whatever the mode says; Windows has no mode that keeps its
  // owner from reading.
  if (test::ModeBitsKeepUsOut())
    cases.push_back({"not readable", [](JobRig& rig) {
                       rig.WriteFile(sim::SampleUpdateContents(test::SmallSizes(), Brand()));
                       ::chmod(rig.path.c_str(), 0);
                     },
                     kVerdictChooseFile, JobReasonKind::FileNotReadable});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRig rig(test::FactoryDevice());
    ASSERT_TRUE(rig.Connect());
    c.prepare(rig);
    const HookedRun run = RunWith(rig);
    std::filesystem::remove(rig.path);
    EXPECT_EQ(run.result.verdict, c.verdict);  // the system's text, unchanged
    EXPECT_EQ(run.result.why.kind, c.kind);
    EXPECT_EQ(run.result.reason, JobReasonText(run.result.why));
    EXPECT_FALSE(run.result.reason.empty());
    EXPECT_EQ(run.hookCalls, 0);
    EXPECT_FALSE(run.result.wroteToDevice);
    // Only a file that goes to the device is read whole for its digest.
    EXPECT_EQ(run.result.fileSha256, "");
  }
}

// A job that fails while it writes names the page it had reached and what
// the device did; the hook came once, before the first change.
TEST(JobReason, FailuresWhileWritingNameThePage) {
  const UpdateFileContents file = sim::SampleUpdateContents(test::SmallSizes(), Brand());
  // The clean run's commands: where section 4's write and the finish are.
  std::vector<sim::CVirtualDevice::CommandRecord> commands;
  uint64_t firstReport = 0;
  {
    JobRig rig(test::FactoryDevice(), kQuickTimeout);
    ASSERT_TRUE(rig.Connect());
    rig.WriteFile(file);
    firstReport = rig.device->GetStats().reports;
    const HookedRun run = RunWith(rig);
    ASSERT_EQ(run.result.outcome, JobOutcome::Success);
    EXPECT_TRUE(run.result.reason.empty());
    EXPECT_EQ(run.hookCalls, 1);
    EXPECT_EQ(run.changesBeforeHook, 0u);
    for (const auto& c : rig.device->CommandLog())
      if (c.report > firstReport) commands.push_back(c);
  }
  // The last page write before the finish is section 5's; the one before it
  // section 4's. Their command indexes count every command of the device.
  size_t finish = 0, lastWrite = 0;
  std::vector<size_t> writes;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].code == HID_CMD_FINISH) finish = i;
    if (commands[i].code == HID_CMD_WRITE_PAGES) writes.push_back(i);
  }
  ASSERT_GE(writes.size(), 3u);
  lastWrite = writes[writes.size() - 2];  // section 4: several pages
  const uint64_t section4Report = commands[lastWrite].report - firstReport;

  struct Case {
    const char* name;
    sim::Fault fault;
    bool stop;
    JobReasonKind kind;
    bool pageKnown;
  } cases[] = {
      {"unplugged in section 4", {sim::FaultKind::Disconnect, section4Report + 6}, false, JobReasonKind::NoAnswer, true},
      {"refused in section 4", {sim::FaultKind::FailCommand, 0}, false, JobReasonKind::PageRefused, true},
      {"finish refused", {sim::FaultKind::FailCommand, 0}, false, JobReasonKind::FinishUnconfirmed, false},
      {"window closing", {sim::FaultKind::Disconnect, section4Report + 6}, true, JobReasonKind::Stopped, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    JobRig rig(test::FactoryDevice(), kQuickTimeout);
    ASSERT_TRUE(rig.Connect());
    rig.WriteFile(file);
    // Faults count commands and reports from when they are armed.
    if (c.fault.kind == sim::FaultKind::FailCommand)
      c.fault.n = 1 + (c.kind == JobReasonKind::FinishUnconfirmed ? finish : lastWrite);
    rig.device->AddFault(c.fault);
    const HookedRun run = RunWith(rig, c.stop);
    EXPECT_EQ(run.result.verdict, kVerdictFailed);
    EXPECT_EQ(run.result.why.kind, c.kind) << run.result.reason;
    EXPECT_TRUE(run.result.wroteToDevice);
    EXPECT_EQ(run.hookCalls, 1);
    EXPECT_EQ(run.changesBeforeHook, 0u);
    if (c.pageKnown) {
      EXPECT_GE(run.result.why.page, 0);
      EXPECT_NE(run.result.reason.find("第 " + std::to_string(run.result.why.page) + " 页"), std::string::npos)
          << run.result.reason;
    }
  }
}

TEST(JobReason, TextsAreChineseAndSayWhatToDo) {
  // Every kind but None has a text with a next step ("请..."), and none
  // carries an English word a Chinese window would show.
  for (int k = int(JobReasonKind::NoSource); k <= int(JobReasonKind::ArchiveRefused); ++k) {
    SCOPED_TRACE(k);
    const std::string text = JobReasonText({JobReasonKind(k), 12, 404});
    EXPECT_NE(text.find("请"), std::string::npos) << text;
    // File kinds and the archivers to install are names, not words.
    std::string words = text;
    for (const char* name : {"unrar", "7zip", "7zz", "7-Zip", "WinRAR", "qzv", "rar", "zip", "7z"})
      for (size_t at; (at = words.find(name)) != std::string::npos;) words.erase(at, std::strlen(name));
    EXPECT_TRUE(std::none_of(words.begin(), words.end(), [](char ch) { return std::isalpha(uint8_t(ch)); }))
        << text;
  }
  EXPECT_EQ(JobReasonText({}), "");
  EXPECT_NE(JobReasonText({JobReasonKind::DownloadStatus, -1, 404}).find("404"), std::string::npos);
  EXPECT_NE(JobReasonText({JobReasonKind::DeviceLeft, 0x2DE0, 0}).find("第 11744 页"), std::string::npos);
  EXPECT_EQ(JobReasonText({JobReasonKind::DeviceLeft, -1, 0}).find("页"), std::string::npos);
}

}  // namespace
}  // namespace orvane
