// The main window (template 102): the banner, the update file's status line
// and browse button, the progress bar, and the Config, Send and Close
// buttons. It shows the connection in its title, runs the online version
// check, and runs update jobs on a worker thread.
//
// Threads: everything here runs on the GUI thread. The connection monitor is
// driven by the event loop (CMonitorDriver); the version file comes on the
// downloader's thread and the job runs on the worker's (CUpdateWorker); their
// notices reach this window through the GUI queue. See docs/architecture.md.
#pragma once

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/device/device_events.h"
#include "core/history/update_history.h"
#include "core/net/http_download.h"
#include "core/net/version_check.h"
#include "core/session/connection_monitor.h"
#include "core/session/device_session.h"
#include "core/session/status_line.h"
#include "core/update/archivers.h"
#include "core/util/clock.h"
#include "gui/app/gui_queue.h"
#include "gui/app/prompts.h"
#include "gui/app/update_worker.h"
#include "gui/ui/bk_dialog.h"

class QGroupBox;
class QMenu;

namespace orvane {

class CShadeButtonST;
class CTextProgressCtrl;
class CStatusLine;
class CBannerPicture;
class CMonitorDriver;
class CConfigDialog;
class IConfigPrompt;

// Control ids of template 102.
enum : int {
  IDC_CONFIG = 1000,
  IDC_SEND = 1002,
  IDC_BROWSE = 1006,
  IDC_PROGRESS = 1007,
  IDC_CLOSE = 1008,
  IDC_GROUP_PROGRESS = 1011,
  IDC_GROUP_FILE = 1012,
  IDC_PICTURE = 1031,
  IDC_STATUS = 1032,
};

// Timer periods of the window.
inline constexpr std::chrono::milliseconds kTimerProgressPeriod{166};

// What the window works with; the program builds it from its options, tests
// from their own parts.
struct DlgEnvironment {
  std::shared_ptr<CDeviceSession> session;      // not opened yet
  std::unique_ptr<IDeviceEventSource> events;   // device arrival and removal; may be null
  const IClock* clock = nullptr;                // null: the steady clock
  std::function<void()> eject;                  // the removable-disk eject; empty: none
  std::optional<std::string> versionUrl;        // takes the place of the brand table
  MonitorTimings timings;
  IPrompts* prompts = nullptr;                  // null: message boxes
  IConfigPrompt* configPrompt = nullptr;        // the settings dialog's refusals; null: message boxes
  ArchiverTable archivers = PlatformArchivers();
  ArchiveSource archiveSource;  // empty: the archivers' (JobSetup)
  // How long a closing window waits for a running job.
  std::chrono::milliseconds closeWait{5000};
  // Held while a job runs (JobSetup::holdWhileRunning): the sleep inhibitor.
  std::function<std::shared_ptr<void>()> holdWhileJobRuns;
  // A verdict while the window is not the active one: a desktop notification.
  std::function<void(const QString& title, const QString& body, bool failure)> notifyDesktop;
  // How long the online check may wait for its version file.
  std::chrono::milliseconds versionCheckTimeout{kVersionCheckTimeoutMs};
};

class COrvaneDlg : public CBkDialog, private IJobView {
  Q_OBJECT
 public:
  explicit COrvaneDlg(DlgEnvironment env, QWidget* parent = nullptr);
  // Stops a running job (at most closeWait), tells the device the session
  // ends (HID_CMD_CLOSE, boot version 1010 on, only once no job uses the
  // link), closes it and stops the downloader.
  ~COrvaneDlg() override;

  // Brings the window to the front, restored when minimised, where it was;
  // `activationToken` is a Wayland activation token or empty.
  void BringToFront(const QByteArray& activationToken);
  // A system command sent by another program: 0x0010..0x001F open the about box.
  void OnSysCommand(unsigned id);
  // Every way of closing the window (关闭, Escape, the window's close button)
  // ends here. While the device is written it first asks whether to stop,
  // and closes only on Yes; during the Config exchange the settings editor
  // is cancelled and the window closes once the exchange is over.
  void done(int result) override;
  // The desktop session ends: false keeps it from ending (the user chose to
  // let the write finish); after Yes the window closes as on 关闭.
  bool SessionMayEnd();

  // A file given to the program (`orvane FILE`, or handed over by a later
  // start): chosen as if dropped. One that is no regular file is named in the
  // status line and leaves Send disabled.
  void OpenFile(const QString& path);
  // The same for a path as the file system names it: bytes, any of them but
  // NUL, UTF-8 or not.
  void OpenLocalFile(const std::string& localPath);
  // The window's context menu (the version item).
  QMenu* CreateContextMenu();

  // TIMER_PROGRESS: the progress text of a job while bytes remain.
  void OnTimerProgress();

  // --- state, for tests and the screenshots ---
  QWidget* Control(int id) const;
  CShadeButtonST* SendButton() const { return m_btnSend; }
  CShadeButtonST* ConfigButton() const { return m_btnConfig; }
  CShadeButtonST* BrowseButton() const { return m_btnBrowse; }
  CShadeButtonST* CloseButton() const { return m_btnClose; }
  CTextProgressCtrl* ProgressBar() const { return m_progress; }
  CStatusLine* StatusLine() const { return m_status; }
  QString StatusText() const;
  const std::string& LocalFile() const { return m_strLocalFile; }
  const std::string& ArchiveUrl() const { return m_strArchiveUrl; }
  int32_t NetVersion() const { return m_nNetVersion; }
  bool JobRunning() const { return m_worker.Running(); }
  bool VersionCheckRunning() const { return m_bVersionCheck; }
  CDeviceSession& Session() const { return *m_session; }
  QDialog* AboutBox() const { return m_about; }
  CConfigDialog* ConfigDialog() const { return m_configDlg; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class CWindowTarget;
  class CVersionNotify;
  enum class DownloadKind { Version, Archive };

  void CreateControls();
  void OnInitDialog();

  // Buttons.
  void OnBnClickedSend();
  void OnBnClickedBrowse();
  void OnBnClickedClose();
  void OnConfig();
  // An update job runs or the Config exchange is under way.
  bool WriteInProgress() const;
  // True when nothing is written, or the user chose to stop it.
  bool StopConfirmed();
  void FinishClose(int result);
  void SetLocalFile(const QString& path);
  void SetLocalFile(const QString& shown, std::string localPath);
  // Stops the online check that is still fetching.
  void EndVersionCheck();
  void EnableSend(bool enable);

  // Connection.
  void ShowConnectionTitle();
  void OnDeviceOpened();
  // Why a device that is there does not connect (busy, not ours to open, not
  // answering) stands in the status line until it opens.
  void OnDeviceStateChanged(DeviceState state);
  // The last job on this device (or, before one connects, on any) did not
  // end: said in the status line until a file is chosen or a job starts.
  void ShowUnfinishedJob(const std::string& model, const std::string& brand);
  void EndJobNote();
  void OnDeviceClosed(bool duringJob);
  void OnConnectResult(bool connected);
  bool DeviceReady() const;

  // Online check.
  enum class CheckVariant { StartUp, Connect };
  void StartVersionCheck(CheckVariant variant);
  void LookUpVersionFileUrl();
  std::string StartVersionDownload();
  void OnDownloadNotice(DownloadKind kind, unsigned message, uint64_t wParam, int64_t lParam);
  void OnDownloadSize(uint64_t size);
  void OnDownloadProgress(DownloadKind kind, uint32_t rate, uint64_t received);
  void OnDownloadDone(DownloadKind kind, uint32_t code);
  void ReadVersionFileDone();

  // The job.
  void RefreshProgressText();
  void OnJobPhaseText(const std::string& text) override;
  void OnJobSendingStarted(uint32_t total) override;
  void OnJobSendingDone() override;
  bool OnJobQuestion(const std::string& text) override;
  void OnJobDownloadNotice(unsigned message, uint64_t wParam, int64_t lParam) override;
  void OnJobFinished(const JobResult& result, const std::string& folderToShow) override;

  // Adds the version read after a successful job to its history record
  // (`readAgain`), or lets the record be as the worker kept it.
  void KeepPendingRecord(bool readAgain);

  // A message of the window itself in the status line.
  void SetStatusText(const QString& text, StatusElide elide = StatusElide::End);
  void SetStatusText(std::string_view text) { SetStatusText(QString::fromUtf8(text.data(), qsizetype(text.size()))); }
  // A message of the online check: kept back while a chosen file is named.
  void SetCheckText(const QString& text, StatusElide elide = StatusElide::End);
  void SetCheckText(std::string_view text) { SetCheckText(QString::fromUtf8(text.data(), qsizetype(text.size()))); }
  // Draws what the status line's model says.
  void ShowStatus();

  DlgEnvironment m_env;
  CSteadyClock m_steadyClock;
  const IClock& m_clock;
  std::shared_ptr<CDeviceSession> m_session;
  CDesktopPrompts m_desktopPrompts;
  IPrompts& m_prompts;

  CGuiQueue* m_queue = nullptr;
  std::unique_ptr<CWindowTarget> m_target;
  std::unique_ptr<CConnectionMonitor> m_monitor;
  CMonitorDriver* m_driver = nullptr;
  CUpdateWorker m_worker;
  std::unique_ptr<CVersionNotify> m_versionNotify;
  CHttpDownload m_download;

  // Controls of template 102.
  CShadeButtonST* m_btnSend = nullptr;
  CShadeButtonST* m_btnConfig = nullptr;
  CShadeButtonST* m_btnBrowse = nullptr;
  CShadeButtonST* m_btnClose = nullptr;
  QGroupBox* m_groupFile = nullptr;
  QGroupBox* m_groupProgress = nullptr;
  CTextProgressCtrl* m_progress = nullptr;
  CBannerPicture* m_picture = nullptr;
  CStatusLine* m_status = nullptr;
  QPointer<QDialog> m_about;
  CConfigDialog* m_configDlg = nullptr;  // made at the first Config

  QTimer m_timerProgress;
  std::string m_savedProgressText;  // the phase text the first refresh of a job found

  // The update file and the online check.
  std::string m_strLocalFile;
  std::string m_strArchiveUrl;
  std::string m_strVersionUrl;
  std::string m_versionFilePath;
  int32_t m_nNetVersion = -1;
  uint64_t m_nDownloadSize = 0;
  bool m_bVersionCheck = false;
  bool m_bOnlineDecided = false;
  std::atomic<int> m_versionCheckId{0};
  // The speed of a download whose notices say only that it is faster than
  // their 32 bits hold, measured here.
  std::chrono::steady_clock::time_point m_downloadStart;

  // Which of the texts said is shown in the status line.
  CStatusLineModel m_statusModel;
  // A successful job asked for the device to be read again.
  bool m_rereadPending = false;
  // The running or last job's history (the worker writes its lines), and its
  // final record, kept until the device has been read again for its new
  // version (or that cannot happen any more).
  std::shared_ptr<CJobHistory> m_jobHistory;
  std::optional<HistoryRecord> m_pendingRecord;
  // Send had the focus when it was disabled.
  bool m_sendLostFocus = false;
  // Closing while the device is written.
  bool m_askingToStop = false;
  bool m_configRunning = false;
  std::optional<int> m_closeAfterConfig;
};

}  // namespace orvane
