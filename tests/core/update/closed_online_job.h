// An online job on a worker whose front end closes while it runs, for the
// online job's thread tests.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/update/archive_source.h"
#include "job_rig.h"

namespace orvane::test {

// Runs an online job from `url` on a worker, closes the front end after
// `runFor`, and says how long the job took to come back after that.
struct ClosedJob {
  JobResult result;
  std::chrono::steady_clock::duration afterClosing{};
};

inline ClosedJob CloseDuringOnlineJob(JobRig& rig, const std::string& url, ArchiverTable archivers,
                                     std::chrono::milliseconds runFor) {
  CUpdateJob job(rig.session, rig.observer);
  job.m_strArchiveUrl = url;
  ArchiveSourceOptions options;
  options.archivers = std::move(archivers);
  options.stop = &job.m_bStopping;
  job.m_archiveSource = MakeArchiveSource(options);
  ClosedJob closed;
  std::thread worker([&] { closed.result = job.RunUpdate(); });
  std::this_thread::sleep_for(runFor);
  const auto closing = std::chrono::steady_clock::now();
  job.m_bStopping = true;
  worker.join();
  closed.afterClosing = std::chrono::steady_clock::now() - closing;
  return closed;
}

}  // namespace orvane::test
