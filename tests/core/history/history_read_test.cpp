// Reading the update history back, the same on every platform: what a line
// may hold, and how much of a long history is read.
#include <gtest/gtest.h>

#include <string>

#include "core/history/update_history.h"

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

}  // namespace
}  // namespace orvane
