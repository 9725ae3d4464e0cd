// history: the update history, as text or JSON lines.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "core/history/update_history.h"
#include "core/util/terminal_text.h"

namespace orvane::cli {

int CmdHistory(CliContext& ctx, const Args& args) {
  (void)ctx;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else
      return UsageError("history takes only --json");
  }
  const std::string path = DefaultHistoryPath();
  const HistoryRead read = ReadHistory(path);
  for (const std::string& w : read.warnings) std::cerr << "warning: " << TerminalSafe(path) << ": " << w << "\n";
  if (!read.error.empty()) return Failure(read.error);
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
