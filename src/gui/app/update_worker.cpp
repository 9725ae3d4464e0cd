#include "gui/app/update_worker.h"

#include <condition_variable>
#include <mutex>

#include "core/update/archive_source.h"

namespace orvane {

namespace {
std::atomic<int> g_abandoned{0};
}  // namespace

// The block the worker co-owns. The job's observer and download notices
// post to the GUI queue; `detached` cuts them off once the window closes.
struct CUpdateWorker::State final : IUpdateJobObserver, IDownloadNotify {
  State(std::shared_ptr<CDeviceSession> s, CGuiQueue::Poster p, IJobView* v)
      : session(std::move(s)), poster(std::move(p)), view(v), job(*session, *this) {}

  // Runs `fn(view)` on the GUI thread unless the window has let go.
  template <typename Fn>
  void ToView(Fn fn) {
    std::lock_guard lock(mutex);
    if (!detached) poster.Post([view = view, fn = std::move(fn)] { fn(*view); });
  }

  void OnPhaseText(const std::string& text) override {
    ToView([text](IJobView& v) { v.OnJobPhaseText(text); });
  }
  void OnSendingStarted(uint32_t total) override {
    ToView([total](IJobView& v) { v.OnJobSendingStarted(total); });
  }
  void OnSendingDone() override {
    ToView([](IJobView& v) { v.OnJobSendingDone(); });
  }
  void OnShowFolder(const std::string& folder) override { folderToShow = folder; }
  void OnWritingStarted(const JobFileInfo& file) override {
    if (history) history->Started(file);
  }
  void Post(unsigned message, uint64_t wParam, int64_t lParam) override {
    ToView([=](IJobView& v) { v.OnJobDownloadNotice(message, wParam, lParam); });
  }

  bool AskYesNo(const std::string& text) override {
    struct Answer {
      bool given = false;
      bool yes = false;
    };
    auto answer = std::make_shared<Answer>();
    std::unique_lock lock(mutex);
    if (detached) return false;
    // The posted function runs on the GUI thread while the window exists;
    // this state outlives it, since this thread waits here until the answer
    // comes or the window lets go.
    const bool posted = poster.Post([this, view = view, answer, text] {
      const bool yes = view->OnJobQuestion(text);
      {
        std::lock_guard answered(mutex);
        answer->given = true;
        answer->yes = yes;
      }
      changed.notify_all();
    });
    if (!posted) return false;
    changed.wait(lock, [&] { return answer->given || detached; });
    return answer->given && answer->yes && !detached;
  }

  const std::shared_ptr<CDeviceSession> session;
  const CGuiQueue::Poster poster;
  IJobView* const view;
  CUpdateJob job;
  std::string folderToShow;  // worker thread only
  std::shared_ptr<CJobHistory> history;  // worker thread while the job runs

  std::mutex mutex;
  std::condition_variable changed;
  bool detached = false;
  bool done = false;
  bool abandoned = false;  // Shutdown stopped waiting for it
};

CUpdateWorker::CUpdateWorker(std::shared_ptr<CDeviceSession> session, CGuiQueue::Poster poster, IJobView& view)
    : m_session(std::move(session)), m_poster(std::move(poster)), m_view(view) {}

CUpdateWorker::~CUpdateWorker() { Shutdown(std::chrono::milliseconds(5000)); }

bool CUpdateWorker::Start(const JobSetup& setup) {
  if (m_thread.joinable()) return false;
  m_state = std::make_shared<State>(m_session, m_poster, &m_view);
  CUpdateJob& job = m_state->job;
  m_state->history = setup.history;
  job.m_strLocalFile = setup.localFile;
  job.m_strArchiveUrl = setup.archiveUrl;
  if (setup.archiveSource) {
    job.m_archiveSource = setup.archiveSource;
  } else {
    ArchiveSourceOptions options;
    options.downloadNotify = m_state.get();
    options.observer = m_state.get();
    options.archivers = setup.archivers;
    options.stop = &job.m_bStopping;
    job.m_archiveSource = MakeArchiveSource(options);
  }
  m_thread = std::thread([state = m_state, hold = setup.holdWhileRunning] {
    std::shared_ptr<void> held = hold ? hold() : nullptr;
    const auto start = std::chrono::steady_clock::now();
    const JobResult result = state->job.RunUpdate();
    held.reset();
    // The job's end goes into the history here, before the window hears of
    // it: a window that closed meanwhile never would.
    if (state->history) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (auto record = state->history->Finish(result, seconds)) state->history->KeepFinal(*record);
    }
    state->ToView([result, folder = state->folderToShow](IJobView& v) { v.OnJobFinished(result, folder); });
    std::lock_guard lock(state->mutex);
    state->done = true;
    if (state->abandoned) --g_abandoned;
    state->changed.notify_all();
  });
  return true;
}

void CUpdateWorker::Join() {
  if (m_thread.joinable()) m_thread.join();
  m_state.reset();
}

bool CUpdateWorker::Shutdown(std::chrono::milliseconds wait) {
  if (!m_thread.joinable()) return true;
  State& s = *m_state;
  s.job.m_bStopping = true;
  s.session->Link().m_bAbort = true;
  std::unique_lock lock(s.mutex);
  s.detached = true;
  s.changed.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!s.done && std::chrono::steady_clock::now() < deadline) {
    s.changed.wait_for(lock, std::chrono::milliseconds(20));
    // A transfer clears the abort flag when it starts: raised again, it also
    // ends one that began after the first raise.
    s.session->Link().m_bAbort = true;
  }
  const bool ended = s.done;
  if (!ended) {
    // It keeps the state, the job and the session alive itself; counted
    // until it ends, so the program knows not to run static destructors
    // under it.
    s.abandoned = true;
    ++g_abandoned;
  }
  lock.unlock();
  if (ended)
    m_thread.join();
  else
    m_thread.detach();
  m_state.reset();
  return ended;
}

int CUpdateWorker::AbandonedWorkers() { return g_abandoned.load(); }

}  // namespace orvane
