// Reading the update history back, the same on every platform: what a line
// may hold, and how much of a long history is read.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/history/update_history.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace orvane {
namespace {

HistoryRecord Sample() {
  HistoryRecord r;
  r.time = "2026-12-12T14:00:00Z";
  r.model = "RKTS";
  r.brand = "品牌";
  r.bootVersion = 1008;
  r.capacity = 0x800000;
  r.versionBefore = 20250601;
  r.versionAfter = 20261120;
  r.fileName = "a.qzv";
  r.fileSize = 4096;
  r.fileSha256 = std::string(64, 'a');
  r.outcome = kOutcomeSuccess;
  r.verdict = "更新成功！";
  r.bytesWritten = 4000;
  r.seconds = 1.5;
  return r;
}

// A number that does not fit its field (a damaged or forged line) makes the
// line damaged; it is never shown as some other value.
TEST(HistoryNumbers, OutOfRangeValuesAreRefused) {
  const std::string line = HistoryRecordToJson(Sample());
  struct Case {
    const char* field;  // as the line has it
    const char* value;  // what replaces it
    bool kept;
  } cases[] = {
      {"\"version_before\":20250601", "\"version_before\":1e300", false},
      {"\"version_before\":20250601", "\"version_before\":1e19", false},
      {"\"version_before\":20250601", "\"version_before\":10000000000000000000", false},
      {"\"version_before\":20250601", "\"version_before\":20250601.5", false},
      {"\"version_before\":20250601", "\"version_before\":-1", true},  // a device that gave none
      {"\"version_after\":20261120", "\"version_after\":-1e300", false},
      {"\"boot_version\":1008", "\"boot_version\":1e300", false},
      {"\"capacity\":8388608", "\"capacity\":4294967296", false},
      {"\"capacity\":8388608", "\"capacity\":-1", false},
      {"\"capacity\":8388608", "\"capacity\":4294967295", true},
      {"\"size\":4096", "\"size\":1e19", false},
      {"\"size\":4096", "\"size\":-4096", false},
      {"\"size\":4096", "\"size\":18446744073709551615", true},
      {"\"bytes_written\":4000", "\"bytes_written\":1e300", false},
      {"\"bytes_written\":4000", "\"bytes_written\":-1", false},
      {"\"seconds\":1.5", "\"seconds\":1e300", false},
      {"\"seconds\":1.5", "\"seconds\":-1.5", false},
      {"\"seconds\":1.5", "\"seconds\":3", true},
  };
  ASSERT_TRUE(HistoryRecordFromJson(line).has_value()) << line;
  for (const Case& c : cases) {
    std::string text = line;
    const size_t at = text.find(c.field);
    ASSERT_NE(at, std::string::npos) << c.field << " in " << line;
    text.replace(at, std::string(c.field).size(), c.value);
    SCOPED_TRACE(c.value);
    const auto record = HistoryRecordFromJson(text);
    EXPECT_EQ(record.has_value(), c.kept);
    // What is kept reads back as the line says it.
    if (record) {
      EXPECT_NE(HistoryRecordToJson(*record).find(c.value), std::string::npos);
    }
  }
}

// The credentials of an archive's URL are neither kept nor shown, also from
// a line an older version wrote.
TEST(HistoryUrls, CredentialsAreNeitherKeptNorShown) {
  HistoryRecord r = Sample();
  r.archiveUrl = "http://user:secret@example.com/a.zip";
  const std::string line = HistoryRecordToJson(r);
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_NE(line.find("\"archive_url\":\"http://example.com/a.zip\""), std::string::npos) << line;
  std::string old = line;
  old.replace(old.find("http://"), 7, "http://user:secret@");
  const auto read = HistoryRecordFromJson(old);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->archiveUrl, "http://example.com/a.zip");
  EXPECT_EQ(HistoryRecordText(r).find("secret"), std::string::npos);
}

// A history file written line by line in a scratch folder.
class HistoryRead_ : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = test::MakeScratchDir();
    ASSERT_FALSE(dir.empty());
    path = dir + test::kSep + "history";
  }
  // One job's line; a long verdict makes lines cross the reader's pieces.
  static std::string Line(const std::string& id, const std::string& file, const char* outcome,
                          size_t verdictBytes = 0) {
    HistoryRecord r = Sample();
    r.id = id;
    r.fileName = file;
    r.outcome = outcome;
    if (verdictBytes) r.verdict = std::string(verdictBytes, 'v');
    return HistoryRecordToJson(r) + "\n";
  }
  static std::vector<std::string> Files(const HistoryRead& read) {
    std::vector<std::string> out;
    for (const HistoryRecord& r : read.records) out.push_back(r.fileName + ":" + r.outcome);
    return out;
  }
  std::string path;
};

// The newest jobs are read from the end of the file, one record a job in the
// order the jobs began, however long the file and its lines; older ones are
// left unread and said to be there.
TEST_F(HistoryRead_, TheNewestJobsWithinTheLimits) {
  const std::string tooLong(kHistoryMaxLine + 10, 'x');
  std::string text = Line("", "old.qzv", kOutcomeSuccess) + "garbage\n" + Line("a", "a.qzv", kOutcomeStarted) +
                     Line("b", "b.qzv", kOutcomeStarted, 70000) + Line("a", "a.qzv", kOutcomeFailed) + tooLong +
                     "\n" + Line("b", "b.qzv", kOutcomeSuccess, 70000) + Line("c", "c.qzv", kOutcomeStarted) + "\n";
  test::WriteWholeFile(path, text + "{\"time\":");  // the last line cut short
  struct Case {
    size_t maxRecords;
    uint64_t maxBytes;
    std::vector<std::string> files;
    std::vector<size_t> skipped;
    bool more;
  } cases[] = {
      {kHistoryListed, UINT64_MAX, {"old.qzv:success", "a.qzv:failed", "b.qzv:success", "c.qzv:interrupted"},
       {2, 6, 10}, false},
      // b's end is newer than a's, but b began after a.
      {3, UINT64_MAX, {"a.qzv:failed", "b.qzv:success", "c.qzv:interrupted"}, {6, 10}, true},
      {1, UINT64_MAX, {"c.qzv:interrupted"}, {10}, true},
      // A quick look at the end: no line numbers, the line it starts in left out.
      {kHistoryListed, 200000, {"b.qzv:success", "c.qzv:interrupted"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxRecords);
    HistoryLimits limits;
    limits.maxRecords = c.maxRecords;
    limits.maxBytes = c.maxBytes;
    const HistoryRead read = ReadHistory(path, limits);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(Files(read), c.files);
    EXPECT_EQ(read.skippedLines, c.skipped);
    EXPECT_EQ(read.warnings.size(), c.skipped.size());
    EXPECT_EQ(read.more, c.more);
  }
  const HistoryRead all = ReadHistory(path);
  ASSERT_EQ(all.warnings.size(), 3u);
  EXPECT_EQ(all.warnings[1], "line 6 is too long (skipped)");
  EXPECT_EQ(all.warnings[2], "line 10 is cut short (skipped)");
}

// Damaged lines are numbered as far as the newest hundred; older ones are
// counted. A read stopped from another thread ends with its reason.
TEST_F(HistoryRead_, DamageIsBoundedAndAReadCanBeStopped) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "damaged\n";
  text += Line("a", "a.qzv", kOutcomeSuccess);
  test::WriteWholeFile(path, text);
  const HistoryRead read = ReadHistory(path);
  ASSERT_EQ(read.records.size(), 1u);
  ASSERT_EQ(read.skippedLines.size(), 100u);
  EXPECT_EQ(read.skippedLines.front(), 51u);
  EXPECT_EQ(read.skippedLines.back(), 150u);
  EXPECT_EQ(read.moreSkipped, 50u);
  EXPECT_EQ(read.warnings.back(), "50 older damaged lines (skipped)");

  std::atomic<bool> stop{true};
  HistoryLimits limits;
  limits.stop = &stop;
  EXPECT_NE(ReadHistory(path, limits).error, "");
}

}  // namespace
}  // namespace orvane
