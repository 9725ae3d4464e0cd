/*
 * Builds the progress bar's text from the job counters. Once bytes have been counted, it shows the
 * percent written and the elapsed seconds; before that, it shows the saved phase text and the
 * elapsed seconds.
 */
#include "core/session/job_progress.h"

#include <cstdio>

namespace orvane {

std::string UpdateProgressText(JobProgress& progress, std::string& savedText, const std::string& barText) {
  // Only a job's first refresh (ticks still zero) saves the bar text, cut to 1023 bytes.
  if (progress.m_nProgressTicks.load() == 0) savedText = barText.substr(0, 1023);
  const uint32_t ticks = ++progress.m_nProgressTicks;
  // There are six ticks to the second: tick 13 shows 2 seconds.
  const int seconds = int(ticks / 6);
  const uint32_t done = progress.m_nBytesDone.load();
  const uint32_t total = progress.m_nBytesTotal.load();
  char number[64];
  std::string text;
  if (done != 0) {
    const double percent = total ? double(done) / double(total) * 100.0 : 0.0;
    text = "已更新";
    std::snprintf(number, sizeof number, " %.02f%%   ", percent);
    text += number;
    text += "时间";
    std::snprintf(number, sizeof number, " %d ", seconds);
    text += number;
    text += "秒";
  } else {
    text = savedText;
    text += "   时间";
    std::snprintf(number, sizeof number, " %d ", seconds);
    text += number;
    text += "秒";
  }
  return text;
}

}  // namespace orvane
