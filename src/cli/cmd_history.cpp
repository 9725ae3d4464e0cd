// history: the update history, as text or JSON lines.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "core/history/update_history.h"
#include "core/util/terminal_text.h"

namespace orvane::cli {

namespace {

// What --last may ask for: records are held in memory until printed.
constexpr uint32_t kMostListed = 1000000;

}  // namespace

int CmdHistory(CliContext& ctx, const Args& args) {
  (void)ctx;
  bool json = false;
  HistoryLimits limits;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    uint32_t n = 0;
    if (a == "--json") {
      json = true;
    } else if (a == "--last" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], n) || n == 0 || n > kMostListed)
        return UsageError("--last takes a number from 1 to " + std::to_string(kMostListed));
      limits.maxRecords = n;
    } else {
      return UsageError("history takes only --json and --last N");
    }
  }
  const std::string path = DefaultHistoryPath();
  // Read from the end: the newest jobs, whatever the file's size.
  const HistoryRead read = ReadHistory(path, limits);
  for (const std::string& w : read.warnings) std::cerr << "warning: " << TerminalSafe(path) << ": " << w << "\n";
  if (!read.error.empty()) return Failure(read.error);
  if (read.more)
    std::cerr << "note: only the newest " << read.records.size()
              << " updates were read, older ones are not listed (--last N)\n";
  if (json) {
    // One record a line, as the file holds them.
    for (const HistoryRecord& r : read.records) std::cout << JsonTerminalSafe(HistoryRecordToJson(r)) << "\n";
    return kExitOk;
  }
  if (read.records.empty()) std::cout << "no updates recorded\n";
  for (const HistoryRecord& r : read.records) std::cout << TerminalSafe(HistoryRecordText(r)) << "\n";
  return kExitOk;
}

}  // namespace orvane::cli
