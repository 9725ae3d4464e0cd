#include "core/history/update_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <type_traits>

#include "core/history/history_file.h"
#include "core/net/url_text.h"
#include "core/session/device_session.h"
#include "core/update/update_file.h"
#include "core/update/update_job.h"
#include "core/util/gbk.h"

namespace orvane {

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::gmtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return when;
}

// Unique enough across processes and restarts: the time in nanoseconds and
// 64 random bits.
std::string NewJobId() {
  std::random_device random;
  const uint64_t r = (uint64_t(random()) << 32) ^ random();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char id[48];
  std::snprintf(id, sizeof id, "%llx-%016llx", static_cast<unsigned long long>(ns),
                static_cast<unsigned long long>(r));
  return id;
}

const char* OutcomeWord(const JobResult& result) {
  if (result.outcome == JobOutcome::Success) return kOutcomeSuccess;
  if (result.outcome == JobOutcome::Cancelled) return kOutcomeCancelled;
  // Cut short after it began to write: the device holds part of the update.
  const JobReasonKind k = result.why.kind;
  if (result.wroteToDevice &&
      (k == JobReasonKind::Stopped || k == JobReasonKind::DeviceLeft || k == JobReasonKind::NoAnswer))
    return kOutcomeInterrupted;
  return kOutcomeFailed;
}

// A number of a record read back: only an integer that fits the field (a
// cast would turn 1e300 or 2^64 into some other value). Throws as get<>()
// does, so the line counts as damaged.
template <typename T>
T IntegerField(const nlohmann::json& j) {
  static_assert(std::is_integral_v<T>);
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0)) {
    const uint64_t v = j.get<uint64_t>();
    if (v <= uint64_t(std::numeric_limits<T>::max())) return T(v);
  } else if (j.is_number_integer() && std::is_signed_v<T>) {
    const int64_t v = j.get<int64_t>();
    if (v >= int64_t(std::numeric_limits<T>::min())) return T(v);
  }
  throw nlohmann::json::other_error::create(501, "number out of range", &j);
}

// A job's duration: a number of seconds no job could exceed (the text shows
// it with one decimal).
double SecondsField(const nlohmann::json& j) {
  const double s = j.get<double>();
  if (!(s >= 0 && s <= 1e9)) throw nlohmann::json::other_error::create(501, "seconds out of range", &j);
  return s;
}

constexpr const char* kNeverEnded = "更新没有结束（程序被关闭、崩溃或被强行结束），设备中的数据不完整。请再次更新。";

}  // namespace

std::string HistoryRecordToJson(const HistoryRecord& r) {
  nlohmann::ordered_json j;
  if (!r.id.empty()) j["id"] = r.id;
  j["time"] = r.time;
  j["device"] = {{"model", r.model}, {"brand", r.brand}, {"boot_version", r.bootVersion}, {"capacity", r.capacity}};
  j["version_before"] = r.versionBefore;
  j["version_after"] = r.versionAfter ? nlohmann::ordered_json(*r.versionAfter) : nlohmann::ordered_json(nullptr);
  j["file"] = {{"name", r.fileName}, {"size", r.fileSize}, {"sha256", r.fileSha256}};
  if (!r.archiveUrl.empty()) j["file"]["archive_url"] = UrlWithoutCredentials(r.archiveUrl);
  j["outcome"] = r.outcome;
  j["verdict"] = r.verdict;
  if (!r.reason.empty()) j["reason"] = r.reason;
  j["bytes_written"] = r.bytesWritten;
  j["seconds"] = r.seconds;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HistoryRecord> HistoryRecordFromJson(const std::string& line) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    HistoryRecord r;
    if (j.contains("id")) r.id = j.at("id").get<std::string>();
    r.time = j.at("time").get<std::string>();
    const auto& d = j.at("device");
    r.model = d.at("model").get<std::string>();
    r.brand = d.at("brand").get<std::string>();
    r.bootVersion = IntegerField<int64_t>(d.at("boot_version"));
    r.capacity = IntegerField<uint32_t>(d.at("capacity"));
    r.versionBefore = IntegerField<int64_t>(j.at("version_before"));
    if (!j.at("version_after").is_null()) r.versionAfter = IntegerField<int64_t>(j.at("version_after"));
    const auto& f = j.at("file");
    r.fileName = f.at("name").get<std::string>();
    r.fileSize = IntegerField<uint64_t>(f.at("size"));
    r.fileSha256 = f.at("sha256").get<std::string>();
    // Records of older versions may hold the credentials of the URL.
    if (f.contains("archive_url")) r.archiveUrl = UrlWithoutCredentials(f.at("archive_url").get<std::string>());
    r.outcome = j.at("outcome").get<std::string>();
    r.verdict = j.at("verdict").get<std::string>();
    if (j.contains("reason")) r.reason = j.at("reason").get<std::string>();
    r.bytesWritten = IntegerField<uint64_t>(j.at("bytes_written"));
    r.seconds = SecondsField(j.at("seconds"));
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool AppendHistory(const std::string& path, const HistoryRecord& record, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no state folder (neither XDG_STATE_HOME nor HOME is set)";
    return false;
  }
  return AppendHistoryLine(path, HistoryRecordToJson(record), error);
}

namespace {

constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kListedDamage = 100;
// Kept lines may take this much a job on average (a record is well under).
constexpr size_t kBytesPerRecord = 4096;

struct DamagedLine {
  uint64_t newlinesFromHere;  // line breaks at or after its start, when it was met
  const char* why;
};

bool Stopped(const HistoryLimits& limits) { return limits.stop && limits.stop->load(std::memory_order_relaxed); }

// Line breaks in the first `end` bytes, read forwards a piece at a time.
bool CountNewlines(CHistoryFile& file, uint64_t end, const HistoryLimits& limits, uint64_t& count,
                   std::string& error) {
  std::vector<char> piece(kReadPiece * 16);
  for (uint64_t at = 0; at < end;) {
    if (Stopped(limits)) return false;
    const size_t n = size_t(std::min<uint64_t>(piece.size(), end - at));
    if (!file.ReadAt(at, piece.data(), n, error)) return false;
    count += uint64_t(std::count(piece.data(), piece.data() + n, '\n'));
    at += n;
  }
  return true;
}

}  // namespace

HistoryRead ReadHistory(const std::string& path, const HistoryLimits& limits) {
  HistoryRead out;
  if (path.empty()) return out;
  CHistoryFile file;
  if (!file.Open(path, out.error)) return out;
  const uint64_t size = file.Size();
  const uint64_t floor = limits.maxBytes < size ? size - limits.maxBytes : 0;
  const size_t budget = limits.maxRecords > SIZE_MAX / kBytesPerRecord
                            ? SIZE_MAX
                            : std::max(kHistoryMaxLine, limits.maxRecords * kBytesPerRecord);

  struct Found {
    HistoryRecord record;
    uint64_t first;  // where the job's first line starts: jobs are listed in that order
  };
  std::vector<Found> found;
  std::map<std::string, size_t> byId;
  std::vector<DamagedLine> damaged;
  size_t kept = 0;          // bytes of the lines kept
  uint64_t newlines = 0;    // line breaks at or after the line being read
  bool full = false;        // a line beyond the limits was met: older ones are not read
  uint64_t fullAt = 0;      // where that line starts

  // One line, newest first; false when it is beyond the limits.
  auto take = [&](std::string_view line, uint64_t start, bool tooLong, bool cut) {
    if (line.empty() && !tooLong) return true;
    std::optional<HistoryRecord> r;
    if (!tooLong) r = HistoryRecordFromJson(std::string(line));
    if (r && !r->id.empty()) {
      if (auto it = byId.find(r->id); it != byId.end()) {
        // An earlier line of a job already read (its "started" line).
        found[it->second].first = start;
        return true;
      }
    }
    if (found.size() >= limits.maxRecords || (r && !found.empty() && kept + line.size() > budget)) return false;
    if (!r) {
      if (damaged.size() < kListedDamage)
        damaged.push_back({newlines, tooLong ? "is too long" : cut ? "is cut short" : "is damaged"});
      else
        ++out.moreSkipped;
      return true;
    }
    kept += line.size();
    if (!r->id.empty()) byId.emplace(r->id, found.size());
    found.push_back({std::move(*r), start});
    return true;
  };

  // From the end backwards, a piece at a time; `part` gathers the line
  // being read backwards (its last byte first) up to the longest a line may be.
  std::vector<char> piece(kReadPiece);
  std::string part;
  bool tooLong = false;
  uint64_t lineEnd = size;  // the line at the very end is cut short unless a line break ends the file
  auto gather = [&](const char* data, size_t n) {
    if (tooLong) return;
    if (part.size() + n > kHistoryMaxLine) {
      tooLong = true;
      std::string().swap(part);
    } else {
      part.append(std::make_reverse_iterator(data + n), std::make_reverse_iterator(data));
    }
  };
  auto line = [&] {
    std::reverse(part.begin(), part.end());
    return std::string_view(part);
  };
  uint64_t pos = size;
  bool readError = false;
  while (!full && pos > floor) {
    if (Stopped(limits)) {
      out.error = "reading " + path + " was stopped";
      return out;
    }
    const size_t n = size_t(std::min<uint64_t>(piece.size(), pos - floor));
    if (!file.ReadAt(pos - n, piece.data(), n, out.error)) {
      readError = true;
      break;
    }
    for (size_t i = n; i > 0 && !full;) {
      size_t j = i;
      while (j > 0 && piece[j - 1] != '\n') --j;
      gather(piece.data() + j, i - j);
      if (tooLong && found.size() >= limits.maxRecords) {
        // Beyond the limits and no record: no need to find where it begins.
        full = true;
        fullAt = pos - n + j;
        break;
      }
      if (j == 0) break;  // the line began in an earlier piece
      const uint64_t start = pos - n + j;
      if (!take(line(), start, tooLong, lineEnd == size)) {
        full = true;
        fullAt = start;
        break;
      }
      ++newlines;
      lineEnd = start - 1;
      part.clear();
      tooLong = false;
      i = j - 1;
    }
    if (!full) pos -= n;
  }
  // The first line of the file; a line that goes on before the bytes read
  // (maxBytes) is not whole and is left out.
  if (!full && !readError && pos == 0 && !take(line(), 0, tooLong, lineEnd == size)) {
    full = true;
    fullAt = 0;
  }
  out.more = full || floor > 0;

  // Numbers of damaged lines count the line breaks before them: unknown
  // when the read ended early for want of bytes.
  if (readError || (floor > 0 && !full)) {
    damaged.clear();
    out.moreSkipped = 0;
  }
  uint64_t before = 0;
  if (!damaged.empty() && full && !CountNewlines(file, fullAt, limits, before, out.error)) {
    damaged.clear();
    out.moreSkipped = 0;
  }
  for (auto it = damaged.rbegin(); it != damaged.rend(); ++it) {
    const size_t lineNo = size_t(1 + before + newlines - it->newlinesFromHere);
    out.skippedLines.push_back(lineNo);
    out.warnings.push_back("line " + std::to_string(lineNo) + " " + it->why + " (skipped)");
  }
  if (out.moreSkipped) out.warnings.push_back(std::to_string(out.moreSkipped) + " older damaged lines (skipped)");

  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.first < b.first; });
  out.records.reserve(found.size());
  for (Found& f : found) out.records.push_back(std::move(f.record));
  for (HistoryRecord& r : out.records) {
    if (r.outcome != kOutcomeStarted) continue;
    r.outcome = kOutcomeInterrupted;
    if (r.reason.empty()) r.reason = kNeverEnded;
  }
  return out;
}

std::optional<HistoryRecord> MakeHistoryRecord(const CDeviceSession& session, int64_t versionBefore,
                                               const JobResult& result, const std::string& archiveUrl,
                                               double seconds) {
  if (!result.wroteToDevice) return std::nullopt;
  HistoryRecord r;
  r.time = UtcNow();
  r.model = KeyText(DeviceKey(session));
  r.brand = GbkToUtf8(session.BrandText());
  r.bootVersion = session.m_nBootVersion;
  r.capacity = session.m_nCapacity;
  r.versionBefore = versionBefore;
  r.fileName = result.fileName;
  r.fileSize = result.fileSize;
  r.fileSha256 = result.fileSha256;
  r.archiveUrl = UrlWithoutCredentials(archiveUrl);
  r.outcome = OutcomeWord(result);
  r.verdict = result.verdict;
  r.reason = result.reason;
  r.bytesWritten = result.bytesWritten;
  r.seconds = seconds;
  return r;
}

void CJobHistory::Begin(const CDeviceSession& session, const std::string& archiveUrl) {
  m_record = HistoryRecord{};
  m_record.id = NewJobId();
  m_record.time = UtcNow();
  m_record.model = KeyText(DeviceKey(session));
  m_record.brand = GbkToUtf8(session.BrandText());
  m_record.bootVersion = session.m_nBootVersion;
  m_record.capacity = session.m_nCapacity;
  m_record.versionBefore = session.m_nDeviceVersion;
  m_record.archiveUrl = UrlWithoutCredentials(archiveUrl);
  m_started = false;
  m_startError.clear();
  m_final.reset();
  m_finalError.clear();
}

void CJobHistory::Started(const JobFileInfo& file) {
  m_record.fileName = file.fileName;
  m_record.fileSize = file.fileSize;
  m_record.fileSha256 = file.fileSha256;
  m_record.outcome = kOutcomeStarted;
  m_started = true;
  // Synced before the device is touched: a kill from here on leaves this line.
  Keep(m_record, &m_startError);
}

std::optional<HistoryRecord> CJobHistory::Finish(const JobResult& result, double seconds) {
  if (!result.wroteToDevice && !m_started) return std::nullopt;
  HistoryRecord r = m_record;
  r.fileName = result.fileName;
  r.fileSize = result.fileSize;
  r.fileSha256 = result.fileSha256;
  r.outcome = OutcomeWord(result);
  r.verdict = result.verdict;
  r.reason = result.reason;
  r.bytesWritten = result.bytesWritten;
  r.seconds = seconds;
  return r;
}

bool CJobHistory::Keep(const HistoryRecord& record, std::string* error) const {
  return AppendHistory(m_path, record, error);
}

void CJobHistory::KeepFinal(const HistoryRecord& record) {
  m_final = record;
  m_finalError.clear();
  Keep(record, &m_finalError);
}

std::string HistoryOutcomeText(const HistoryRecord& r) {
  if (r.outcome == kOutcomeSuccess) return "成功";
  if (r.outcome == kOutcomeCancelled) return "已取消";
  if (r.outcome == kOutcomeInterrupted) return "被中断";
  if (r.outcome == kOutcomeStarted) return "未结束";
  return "失败";
}

std::optional<HistoryRecord> UnfinishedJob(const HistoryRead& history, const std::string& model,
                                           const std::string& brand) {
  for (auto it = history.records.rbegin(); it != history.records.rend(); ++it) {
    if (!model.empty() && (it->model != model || it->brand != brand)) continue;
    if (it->outcome == kOutcomeSuccess || it->outcome == kOutcomeCancelled) return std::nullopt;
    return *it;
  }
  return std::nullopt;
}

std::optional<HistoryRecord> UnfinishedJobAt(const std::string& path, const std::string& model,
                                             const std::string& brand) {
  HistoryLimits limits;
  limits.maxRecords = SIZE_MAX;  // the bytes are the bound
  limits.maxBytes = 1 << 20;
  return UnfinishedJob(ReadHistory(path, limits), model, brand);
}

std::string UnfinishedJobText(const HistoryRecord& record) {
  std::string text = "上次更新没有完成";
  // The model word is padded with blanks ("T3K ").
  std::string model = record.model;
  while (!model.empty() && model.back() == ' ') model.pop_back();
  if (!model.empty()) text += "（" + model + "）";
  return text + "，设备需要重新更新！";
}

std::string HistoryRecordText(const HistoryRecord& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
  std::string text = r.time + "  " + r.model + " " + r.brand + " (boot " + std::to_string(r.bootVersion) +
                     ", " + std::to_string(r.capacity) + " bytes)  " + std::to_string(r.versionBefore) + " -> " +
                     (r.versionAfter ? std::to_string(*r.versionAfter) : "?") + "  " + r.fileName + " (" +
                     std::to_string(r.fileSize) + " bytes, sha256 " + r.fileSha256 + ")";
  if (!r.archiveUrl.empty()) text += " from " + UrlWithoutCredentials(r.archiveUrl);
  text += "  " + HistoryOutcomeText(r);
  if (!r.verdict.empty()) text += " " + r.verdict;
  text += "  " + std::to_string(r.bytesWritten) + " bytes written in " + seconds;
  return text;
}

}  // namespace orvane
