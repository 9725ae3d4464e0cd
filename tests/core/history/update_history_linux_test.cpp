#include "core/history/update_history.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/history/data_folder.h"
#include "core/update/file_helpers.h"
#include "core/util/sha256.h"
#include "job_rig.h"

namespace orvane {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

HistoryRecord Sample(const std::string& fileName) {
  HistoryRecord r;
  r.time = "2026-12-12T14:00:00Z";
  r.model = "RKTS";
  r.brand = "品牌 \x1b[2J";  // device texts are untrusted: kept as they are, escaped when shown
  r.bootVersion = 1008;
  r.capacity = 0x800000;
  r.versionBefore = 20250601;
  r.versionAfter = 20261120;
  r.fileName = fileName;
  r.fileSize = 4096;
  r.fileSha256 = std::string(64, 'a');
  r.archiveUrl = "http://127.0.0.1/a b.zip";
  r.outcome = "success";
  r.verdict = "更新成功！";
  r.bytesWritten = 4000;
  r.seconds = 1.5;
  return r;
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-history-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/state/orvane/history";
  }
  void TearDown() override {
    ::chmod((dir + "/state").c_str(), 0700);
    DeleteTree(dir);
  }
  std::string dir, path;
};

TEST_F(History, RoundTripKeepsEveryFieldAndCreatesTheFolders) {
  HistoryRecord second = Sample("数据 file.qzv");
  second.versionAfter.reset();  // a failed job: the version after is unknown
  second.archiveUrl.clear();
  second.fileName = std::string("bad\xff utf8.qzv");
  std::string error;
  ASSERT_TRUE(AppendHistory(path, Sample("a.qzv"), &error)) << error;
  ASSERT_TRUE(AppendHistory(path, second, &error)) << error;

  const HistoryRead read = ReadHistory(path);
  EXPECT_TRUE(read.error.empty());
  EXPECT_TRUE(read.warnings.empty());
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(HistoryRecordToJson(read.records[0]), HistoryRecordToJson(Sample("a.qzv")));
  EXPECT_EQ(read.records[0].brand, Sample("").brand);
  EXPECT_EQ(read.records[0].archiveUrl, "http://127.0.0.1/a b.zip");
  EXPECT_FALSE(read.records[1].versionAfter.has_value());
  EXPECT_TRUE(read.records[1].archiveUrl.empty());
  // Bytes that are not UTF-8 are replaced so the line stays valid JSON.
  EXPECT_EQ(read.records[1].fileName, "bad\xEF\xBF\xBD utf8.qzv");
  // One line a record.
  const std::string text = ReadAll(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(History, DamagedLinesAreSkippedWithAWarningAndTheNextRecordStartsOnItsOwnLine) {
  ASSERT_TRUE(AppendHistory(path, Sample("one.qzv"), nullptr));
  // A crash mid-write: half a record, no line break.
  const std::string full = HistoryRecordToJson(Sample("cut.qzv"));
  {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << full.substr(0, full.size() / 2);
  }
  HistoryRead read = ReadHistory(path);
  ASSERT_EQ(read.records.size(), 1u);
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_NE(read.warnings[0].find("line 2"), std::string::npos);

  // The next job's record is not glued to the cut line.
  ASSERT_TRUE(AppendHistory(path, Sample("three.qzv"), nullptr));
  {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << "{\"time\": 5}\n" << "not json\n";  // valid JSON without the fields, and garbage
  }
  read = ReadHistory(path);
  ASSERT_EQ(read.records.size(), 2u) << ReadAll(path);
  EXPECT_EQ(read.records[1].fileName, "three.qzv");
  EXPECT_EQ(read.warnings.size(), 3u);
  EXPECT_EQ(read.skippedLines, (std::vector<size_t>{2, 4, 5}));
}

// A job writes "started" before it touches the device and its end under the
// same id; reading keeps one record a job, in the order the jobs began, and a
// job whose end never came is interrupted.
TEST_F(History, AJobWithoutItsEndReadsAsInterrupted) {
  auto line = [](const std::string& id, const std::string& file, const char* outcome) {
    HistoryRecord r = Sample(file);
    r.id = id;
    r.outcome = outcome;
    r.versionAfter.reset();
    return r;
  };
  const HistoryRecord lines[] = {
      Sample("old.qzv"),  // a record of an older version: no id
      line("a", "a.qzv", kOutcomeStarted),
      line("b", "b.qzv", kOutcomeStarted),  // killed: never ended
      line("a", "a.qzv", kOutcomeFailed),
      line("c", "c.qzv", kOutcomeStarted),
      line("c", "c.qzv", kOutcomeSuccess),
      [&] {  // the version read after the job, added as a third line
        HistoryRecord r = line("c", "c.qzv", kOutcomeSuccess);
        r.versionAfter = 20261120;
        return r;
      }(),
  };
  for (const HistoryRecord& r : lines) ASSERT_TRUE(AppendHistory(path, r, nullptr));
  const HistoryRead read = ReadHistory(path);
  ASSERT_EQ(read.records.size(), 4u);
  const char* expected[][2] = {{"old.qzv", kOutcomeSuccess},
                               {"a.qzv", kOutcomeFailed},
                               {"b.qzv", kOutcomeInterrupted},
                               {"c.qzv", kOutcomeSuccess}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.records[i].fileName, expected[i][0]);
    EXPECT_EQ(read.records[i].outcome, expected[i][1]);
  }
  EXPECT_FALSE(read.records[2].reason.empty());  // says the device needs the update again
  EXPECT_EQ(read.records[3].versionAfter, 20261120);
  EXPECT_EQ(HistoryOutcomeText(read.records[2]), "被中断");  // as the window's table says
}

// The note at start-up and at connection: the last job on a device of this
// model and brand, when it did not end in success.
TEST(UnfinishedJob, TheLastJobOfTheSameModelAndBrandDecides) {
  auto rec = [](const char* model, const char* brand, const char* outcome) {
    HistoryRecord r;
    r.model = model;
    r.brand = brand;
    r.outcome = outcome;
    return r;
  };
  HistoryRead h;
  h.records = {rec("RKTS", "甲", kOutcomeInterrupted), rec("RKTS", "甲", kOutcomeSuccess),
               rec("RKTS", "乙", kOutcomeFailed), rec("T3K", "甲", kOutcomeInterrupted),
               rec("T3K", "乙", kOutcomeCancelled)};
  struct Case {
    const char* model;
    const char* brand;
    bool unfinished;
  } cases[] = {
      {"RKTS", "甲", false},  // repaired by the later success
      {"RKTS", "乙", true},   // a failed job after it wrote
      {"T3K", "甲", true},
      {"T3K", "乙", false},   // declined: nothing half-written
      {"ABCD", "甲", false},  // never updated here
      {"", "", false},        // any device: the last job was declined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + c.brand);
    const auto found = UnfinishedJob(h, c.model, c.brand);
    EXPECT_EQ(found.has_value(), c.unfinished);
    if (found) {
      EXPECT_EQ(found->model, c.model);
      EXPECT_NE(UnfinishedJobText(*found).find("需要重新更新"), std::string::npos);
    }
  }
  h.records.push_back(rec("T3K", "乙", kOutcomeInterrupted));
  EXPECT_TRUE(UnfinishedJob(h, "", "").has_value());
  EXPECT_TRUE(UnfinishedJob({}, "", "") == std::nullopt);
}

// The recorder through real jobs: "started" is on disk before the device
// changed; a job that never reaches Finish (the process killed) reads as
// interrupted; one stopped or unplugged after it wrote is interrupted too, a
// refused page is a failure.
TEST_F(History, JobsRecordTheirStartBeforeTheyWrite) {
  struct Observer : test::RecordingObserver {
    CJobHistory* history = nullptr;
    std::shared_ptr<sim::CVirtualDevice> device;
    uint64_t pagesAtStart = ~uint64_t(0);
    void OnWritingStarted(const JobFileInfo& file) override {
      pagesAtStart = device->GetStats().pagesWritten;
      history->Started(file);
    }
  };
  test::JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  rig.WriteFile(sim::SampleUpdateContents(test::SmallSizes(), test::BuildBrandBytes()));
  auto run = [&](CJobHistory& history, bool finish) {
    Observer observer;
    observer.history = &history;
    observer.device = rig.device;
    history.Begin(rig.session, "");
    const uint64_t pagesBefore = rig.device->GetStats().pagesWritten;
    CUpdateJob job(rig.session, observer);
    job.m_strLocalFile = rig.path;
    const JobResult result = job.RunUpdate();
    EXPECT_EQ(observer.pagesAtStart, pagesBefore);
    if (finish)
      if (auto record = history.Finish(result, 1.0)) history.KeepFinal(*record);
    return result;
  };
  CJobHistory killed(path), finished(path);
  EXPECT_EQ(run(killed, false).outcome, JobOutcome::Success);  // as if killed before its end was written
  EXPECT_EQ(run(finished, true).outcome, JobOutcome::Success);
  const HistoryRead read = ReadHistory(path);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].outcome, kOutcomeInterrupted);
  EXPECT_EQ(read.records[1].outcome, kOutcomeSuccess);
  EXPECT_EQ(read.records[0].fileSha256, read.records[1].fileSha256);
  EXPECT_NE(read.records[0].id, read.records[1].id);
  const std::string model = KeyText(DeviceKey(rig.session));
  EXPECT_EQ(read.records[1].model, model);
  EXPECT_FALSE(UnfinishedJob(read, model, read.records[1].brand).has_value());
}

TEST(HistoryOutcome, HowAJobEndedAfterItWrote) {
  struct Case {
    JobOutcome outcome;
    JobReasonKind kind;
    bool wrote;
    const char* word;
  } cases[] = {
      {JobOutcome::Success, JobReasonKind::None, true, kOutcomeSuccess},
      {JobOutcome::Failed, JobReasonKind::Stopped, true, kOutcomeInterrupted},
      {JobOutcome::Failed, JobReasonKind::DeviceLeft, true, kOutcomeInterrupted},
      {JobOutcome::Failed, JobReasonKind::NoAnswer, true, kOutcomeInterrupted},
      {JobOutcome::Failed, JobReasonKind::PageRefused, true, kOutcomeFailed},
      {JobOutcome::Failed, JobReasonKind::FinishUnconfirmed, true, kOutcomeFailed},
  };
  test::JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  for (const Case& c : cases) {
    JobResult r;
    r.outcome = c.outcome;
    r.why.kind = c.kind;
    r.wroteToDevice = c.wrote;
    const auto record = MakeHistoryRecord(rig.session, 0, r, "", 0);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->outcome, c.word) << int(c.kind);
  }
}

TEST_F(History, AnUnusablePathIsReportedNotThrown) {
  // The history path is a folder.
  ASSERT_EQ(::mkdir((dir + "/state").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/state/orvane").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  std::string error;
  EXPECT_FALSE(AppendHistory(path, Sample("a.qzv"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ReadHistory(path).error.empty());
  // A missing file is an empty history, not an error.
  const HistoryRead missing = ReadHistory(dir + "/nothing");
  EXPECT_TRUE(missing.error.empty());
  EXPECT_TRUE(missing.records.empty());
  EXPECT_FALSE(AppendHistory("", Sample("a.qzv"), &error));
}

TEST_F(History, Sha256OfAKnownText) {
  const std::string file = dir + "/abc";
  { std::ofstream(file) << "abc"; }
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint64_t size = 0;
  EXPECT_EQ(Sha256OfFd(fd, &size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(size, 3u);
  ::close(fd);
}

TEST(HistoryPath, FollowsXdgStateHome) {
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const std::string saved = oldState ? oldState : "";
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(DefaultHistoryPath(), "/x/state/orvane/history");
  ::setenv("XDG_STATE_HOME", "relative", 1);  // invalid: falls back to HOME
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(DefaultHistoryPath(), "/h/.local/state/orvane/history");
  if (oldState) ::setenv("XDG_STATE_HOME", saved.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

// Portable mode: only a file named orvane.portable beside the program turns
// it on; the data folder is then beside the program, whatever the user's
// folders say.
TEST_F(History, PortableModeNeedsTheMarkerFile) {
  EXPECT_EQ(PortableDataFolderOf(dir), "");
  ::mkdir((dir + "/orvane.portable").c_str(), 0700);  // a folder is not the marker
  EXPECT_EQ(PortableDataFolderOf(dir), "");
  ::rmdir((dir + "/orvane.portable").c_str());
  { std::ofstream(dir + "/orvane.portable"); }
  EXPECT_EQ(PortableDataFolderOf(dir), dir + "/orvane-data");
  EXPECT_EQ(PortableDataFolderOf(dir + "/"), dir + "/orvane-data");
  EXPECT_EQ(PortableDataFolderOf(""), "");
  // The running program's folder is the one that holds it.
  struct stat st {};
  EXPECT_EQ(::stat((ProgramFolder() + "/core_tests").c_str(), &st), 0) << ProgramFolder();
}

TEST(HistoryRecordOfJob, OnlyJobsThatWroteAndTheFileTheyRead) {
  test::JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  const UpdateFileContents contents = sim::SampleUpdateContents(test::SmallSizes(), test::BuildBrandBytes());
  rig.WriteFile(contents);
  const JobResult r = rig.Run();
  ASSERT_EQ(r.outcome, JobOutcome::Success);
  EXPECT_TRUE(r.wroteToDevice);
  EXPECT_GT(r.bytesWritten, 0u);
  EXPECT_EQ(r.fileSize, ReadAll(rig.path).size());
  EXPECT_EQ(r.fileSha256.size(), 64u);
  const auto record = MakeHistoryRecord(rig.session, 20250601, r, "", 2.0);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->outcome, "success");
  EXPECT_EQ(record->versionBefore, 20250601);
  EXPECT_EQ(record->fileName, rig.path.substr(rig.path.find_last_of('/') + 1));

  // A refused file wrote nothing: no record.
  {
    std::ofstream out(rig.path, std::ios::binary | std::ios::trunc);
    out << "not an update file";
  }
  const JobResult refused = rig.Run();
  EXPECT_NE(refused.outcome, JobOutcome::Success);
  EXPECT_FALSE(refused.wroteToDevice);
  EXPECT_FALSE(MakeHistoryRecord(rig.session, 0, refused, "", 0).has_value());
}

}  // namespace
}  // namespace orvane
