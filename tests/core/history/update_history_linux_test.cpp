#include "core/history/update_history.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
