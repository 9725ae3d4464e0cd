// The update job of the main window on a thread of its own.
//
// Ownership: the job's state (the CUpdateJob, its observer, the session it
// writes through) lives in a block the worker thread co-owns with the
// window. Everything the job tells the window goes through the GUI queue and
// runs on the GUI thread; a question blocks the worker until the window has
// answered it. When the window closes, Shutdown() raises the stop and abort
// flags, answers a waiting question with No, cuts the worker off from the
// window and waits a bounded time; a worker that has not ended by then is
// left running on what it co-owns and never reaches the window again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/history/update_history.h"
#include "core/session/device_session.h"
#include "core/update/archivers.h"
#include "core/update/update_job.h"
#include "gui/app/gui_queue.h"

namespace orvane {

// The window's side of a job. Called on the GUI thread only, and never after
// the worker was shut down.
class IJobView {
 public:
  virtual ~IJobView() = default;
  virtual void OnJobPhaseText(const std::string& text) = 0;
  virtual void OnJobSendingStarted(uint32_t total) = 0;
  virtual void OnJobSendingDone() = 0;
  // Asks the user; the worker waits for the answer.
  virtual bool OnJobQuestion(const std::string& text) = 0;
  // Notices of the archive download (WM_DOWNLOAD_*).
  virtual void OnJobDownloadNotice(unsigned message, uint64_t wParam, int64_t lParam) = 0;
  // The last notice of a job. `folderToShow` is the folder to open after a
  // failed unpacking, or empty.
  virtual void OnJobFinished(const JobResult& result, const std::string& folderToShow) = 0;
};

struct JobSetup {
  std::string localFile;   // when set, the source
  std::string archiveUrl;  // else the online archive
  ArchiverTable archivers = PlatformArchivers();
  // Fetches and unpacks the archive; empty: downloaded and unpacked with the
  // archivers, its notices shown by the window.
  ArchiveSource archiveSource;
  // Called on the worker thread before the job; what it returns is held
  // until the job has ended, also when the window has gone by then (the
  // program's sleep inhibitor: no suspend while the job writes).
  std::function<std::shared_ptr<void>()> holdWhileRunning;
  // The job's update history, begun by the window: the worker thread appends
  // the "started" line before the first change to the device and the final
  // one when the job ends, also when the window has gone by then. Null: none.
  std::shared_ptr<CJobHistory> history;
};

class CUpdateWorker {
 public:
  CUpdateWorker(std::shared_ptr<CDeviceSession> session, CGuiQueue::Poster poster, IJobView& view);
  // Shuts a running worker down with the default wait.
  ~CUpdateWorker();
  CUpdateWorker(const CUpdateWorker&) = delete;
  CUpdateWorker& operator=(const CUpdateWorker&) = delete;

  // Starts a job; false when one is still running.
  bool Start(const JobSetup& setup);
  // Between Start and the end of the job's finishing notice.
  bool Running() const { return m_thread.joinable(); }
  // Waits for the thread of a job whose finishing notice has arrived.
  void Join();

  // The window is closing: stop and abort, no further notices, at most
  // `wait` for the worker. True when it ended (or none ran).
  bool Shutdown(std::chrono::milliseconds wait);

  // Workers left running by Shutdown in this process and not ended yet; the
  // program must then end without running static destructors under them.
  static int AbandonedWorkers();

  struct State;

 private:
  std::shared_ptr<CDeviceSession> m_session;
  CGuiQueue::Poster m_poster;
  IJobView& m_view;
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace orvane
