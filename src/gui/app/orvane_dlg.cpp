#include "gui/app/orvane_dlg.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSessionManager>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "core/brands.h"
#include "gui/app/history_dlg.h"
#include "core/device/device_lock.h"
#include "core/net/url_text.h"
#include "core/net/version_check.h"
#include "core/session/config_exchange.h"
#include "core/update/file_helpers.h"
#include "core/update/temp_dir.h"
#include "core/util/gbk.h"
#include "gui/app/about_dlg.h"
#include "gui/app/display_text.h"
#include "gui/app/monitor_driver.h"
#include "gui/app/window_parts.h"
#include "gui/settings/config_dialog.h"
#include "gui/ui/artwork.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/shade_button_st.h"
#include "gui/ui/text_progress_ctrl.h"

namespace orvane {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The caption of the window and of its message boxes.
QString Caption() { return FromUtf8(kCaption); }

// Paths go to the engine in the file system's encoding.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

int ClampToInt(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX)); }

}  // namespace

// The monitor's hooks, shown in the window.
class COrvaneDlg::CWindowTarget final : public CSessionConnectionTarget {
 public:
  CWindowTarget(COrvaneDlg& dlg, CDeviceSession& session, std::function<void()> eject)
      : CSessionConnectionTarget(session, std::move(eject)), m_dlg(dlg) {}

  void OnOpened(const std::string&) override { m_dlg.OnDeviceOpened(); }
  void OnStateChanged(DeviceState state) override { m_dlg.OnDeviceStateChanged(state); }
  void OnClosed(const std::string&, bool duringJob) override { m_dlg.OnDeviceClosed(duringJob); }
  void OnConnectResult(bool connected) override { m_dlg.OnConnectResult(connected); }

 private:
  COrvaneDlg& m_dlg;
};

// Notices of the version-file download, from the downloader's thread to the
// GUI queue. Each carries the number of the check it belongs to, so notices
// of a check that was stopped and replaced are dropped.
class COrvaneDlg::CVersionNotify final : public IDownloadNotify {
 public:
  CVersionNotify(COrvaneDlg& dlg, CGuiQueue::Poster poster) : m_dlg(dlg), m_poster(std::move(poster)) {}

  void Post(unsigned message, uint64_t wParam, int64_t lParam) override {
    const int check = m_dlg.m_versionCheckId.load();
    m_poster.Post([dlg = &m_dlg, check, message, wParam, lParam] {
      if (check == dlg->m_versionCheckId.load())
        dlg->OnDownloadNotice(DownloadKind::Version, message, wParam, lParam);
    });
  }

 private:
  COrvaneDlg& m_dlg;
  CGuiQueue::Poster m_poster;
};

COrvaneDlg::COrvaneDlg(DlgEnvironment env, QWidget* parent)
    : CBkDialog(parent),
      m_env(std::move(env)),
      m_clock(m_env.clock ? *m_env.clock : static_cast<const IClock&>(m_steadyClock)),
      m_session(m_env.session),
      m_prompts(m_env.prompts ? *m_env.prompts : static_cast<IPrompts&>(m_desktopPrompts)),
      m_queue(new CGuiQueue(this)),
      m_worker(m_session, m_queue->MakePoster(), *this) {
  m_target = std::make_unique<CWindowTarget>(*this, *m_session, m_env.eject);
  m_monitor = std::make_unique<CConnectionMonitor>(*m_target, m_clock, m_env.timings);
  m_versionNotify = std::make_unique<CVersionNotify>(*this, m_queue->MakePoster());
  CreateControls();
  OnInitDialog();
  // The desktop session ending must not cut a write short unasked. A session
  // that does not let us ask cannot be held back either; the job then goes
  // on as long as the process does.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      if (!WriteInProgress() || !manager.allowsInteraction()) return;
      if (!SessionMayEnd()) manager.cancel();
      manager.release();
    }, Qt::DirectConnection);
}

void COrvaneDlg::CreateControls() {
  // Fixed size, no maximise box; the desktop's user-interface font at 9
  // points gives the dialog units.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.Size(282, 250));
  setAcceptDrops(true);
  setSizeGripEnabled(false);

  // In template order, which is also the order of the Tab key.
  m_btnSend = new CShadeButtonST(this);
  m_btnSend->setGeometry(du.Rect(96, 215, 84, 28));
  m_btnConfig = new CShadeButtonST(this);
  m_btnConfig->setGeometry(du.Rect(3, 215, 84, 28));
  m_btnBrowse = new CShadeButtonST(this);
  m_btnBrowse->setGeometry(du.Rect(228, 146, 42, 20));
  m_groupFile = new QGroupBox(this);
  m_groupFile->setGeometry(du.Rect(0, 136, 282, 36));
  m_progress = new CTextProgressCtrl(this);
  m_progress->setGeometry(du.Rect(12, 185, 258, 16));
  m_groupProgress = new QGroupBox(this);
  m_groupProgress->setGeometry(du.Rect(0, 173, 282, 36));
  m_btnClose = new CShadeButtonST(this);
  m_btnClose->setGeometry(du.Rect(194, 215, 84, 28));
  m_picture = new CBannerPicture(this);
  m_picture->setGeometry(du.Rect(0, 0, 282, 134));
  m_status = new CStatusLine(this);
  m_status->setGeometry(du.Rect(12, 148, 210, 18));
  // A frame's title starts a little inside it, as dialogs draw it.
  for (QGroupBox* group : {m_groupFile, m_groupProgress})
    group->setStyleSheet(QStringLiteral("QGroupBox::title { subcontrol-origin: margin; left: %1px; }").arg(du.X(4)));
  // Frames and the banner lie under the controls they surround.
  m_groupFile->lower();
  m_groupProgress->lower();
  m_picture->lower();

  const std::pair<QWidget*, int> ids[] = {{m_btnSend, IDC_SEND},         {m_btnConfig, IDC_CONFIG},
                                          {m_btnBrowse, IDC_BROWSE},     {m_groupFile, IDC_GROUP_FILE},
                                          {m_progress, IDC_PROGRESS},    {m_groupProgress, IDC_GROUP_PROGRESS},
                                          {m_btnClose, IDC_CLOSE},       {m_picture, IDC_PICTURE},
                                          {m_status, IDC_STATUS}};
  for (const auto& [widget, id] : ids) widget->setObjectName(QStringLiteral("IDC_%1").arg(id));

  connect(m_btnSend, &QPushButton::clicked, this, &COrvaneDlg::OnBnClickedSend);
  connect(m_btnBrowse, &QPushButton::clicked, this, &COrvaneDlg::OnBnClickedBrowse);
  connect(m_btnClose, &QPushButton::clicked, this, &COrvaneDlg::OnBnClickedClose);
  connect(m_btnConfig, &QPushButton::clicked, this, &COrvaneDlg::OnConfig);
}

QWidget* COrvaneDlg::Control(int id) const {
  return findChild<QWidget*>(QStringLiteral("IDC_%1").arg(id), Qt::FindDirectChildrenOnly);
}

void COrvaneDlg::OnInitDialog() {
  setWindowIcon(LoadArtworkIcon(IDR_MAINFRAME));

  m_driver = new CMonitorDriver(m_env.events.get(), *m_monitor, m_clock, [this] { ShowConnectionTitle(); }, this);

  setWindowTitle(Caption());
  m_groupFile->setTitle(QStringLiteral("更新文件"));
  m_groupProgress->setTitle(QStringLiteral("更新进度"));
  m_picture->setAccessibleName(QStringLiteral("Orvane"));

  struct Skin {
    CShadeButtonST* button;
    int icon;
    bool autoGray;
    const char* text;
  };
  const Skin skins[] = {{m_btnBrowse, IDI_OPEN, true, "打开"},
                        {m_btnClose, IDI_CLOSE, false, "关闭"},
                        {m_btnConfig, IDI_CONFIG, false, "配置"},
                        {m_btnSend, IDI_UPDATE, false, "更新"}};
  for (const Skin& s : skins) {
    s.button->SetShade();
    s.button->SetIcon(s.icon, s.autoGray ? CButtonST::BTNST_AUTO_GRAY : 0);
    s.button->setText(QString::fromUtf8(s.text));
    s.button->setAccessibleName(QString::fromUtf8(s.text));
  }
  m_btnSend->setFocus();
  // Send is the dialog's default button: Enter on a control that is no
  // button presses it, and does nothing while it is disabled. Without one,
  // Qt makes the first button after the focus at show time the default,
  // which can be 关闭 (when 打开 is enabled then).
  m_btnSend->setDefault(true);

  m_timerProgress.setInterval(kTimerProgressPeriod);
  connect(&m_timerProgress, &QTimer::timeout, this, &COrvaneDlg::OnTimerProgress);
  m_timerProgress.start();

  StartVersionCheck(CheckVariant::StartUp);
  ShowUnfinishedJob({}, {});

  m_btnConfig->setEnabled(false);
  EnableSend(false);

  // Opens the device when it is present, shows the connection and arms the
  // connect sequence; one eject run where there is a disk to eject.
  m_monitor->Start(bool(m_env.eject));
  ShowConnectionTitle();
  m_driver->Rearm();
}

COrvaneDlg::~COrvaneDlg() {
  KeepPendingRecord(false);
  m_timerProgress.stop();
  m_driver->Stop();
  // The worker co-owns the session and its job; it may outlive this window,
  // but it never reaches the window again once Shutdown has returned.
  const bool workerEnded = m_worker.Shutdown(m_env.closeWait);
  m_queue->Close();
  if (workerEnded && m_session->IsOpen() && BootVersionAtLeast(int64_t(m_session->m_nBootVersion), 1010)) {
    CHidCmd& link = m_session->Link();
    auto lock = link.LockExchange();
    if (link.SendCommand(HID_CMD_CLOSE, 0, 0, 0, 0, 0)) link.ReadResponse(nullptr);
  }
  m_session->Link().Close();
  m_download.Stop();
}

// --- connection ---

bool COrvaneDlg::DeviceReady() const { return m_session->IsOpen() && m_session->m_bConnected; }

void COrvaneDlg::ShowConnectionTitle() {
  QString title = Caption();
  if (!m_session->IsOpen())
    title += FromUtf8(kTitleNotConnected);
  else if (!m_session->m_bConnected || m_rereadPending)
    title += FromUtf8(kTitleConnecting);
  else
    title += FromUtf8(kTitleConnected) + FromUtf8(m_session->ConnectedVersionText());
  setWindowTitle(title);
  // The connection on its own, for assistive technology (the title has the caption before it).
  setAccessibleDescription(title.mid(Caption().size()).simplified());
}

void COrvaneDlg::OnDeviceOpened() { ShowConnectionTitle(); }

void COrvaneDlg::OnDeviceStateChanged(DeviceState state) {
  const QString note = DeviceNoteText(state, m_session->Link().LastOpenHolder());
  if (note.isEmpty())
    m_statusModel.ClearDeviceNote();
  else
    m_statusModel.SetDeviceNote(note.toStdString());
  ShowStatus();
}

void COrvaneDlg::OnDeviceClosed(bool duringJob) {
  if (!duringJob) {
    m_btnConfig->setEnabled(false);
    EnableSend(false);
  }
  m_rereadPending = false;
  KeepPendingRecord(false);
  ShowConnectionTitle();
}

void COrvaneDlg::OnConnectResult(bool connected) {
  m_rereadPending = false;
  KeepPendingRecord(connected);
  if (!connected) {
    m_btnConfig->setEnabled(false);
    EnableSend(false);
    ShowConnectionTitle();
    return;
  }
  ShowConnectionTitle();
  // The chosen file itself, not the status line: a notice of the online
  // check may have replaced the path shown there since.
  if ((!m_strLocalFile.empty() && FileExists(m_strLocalFile)) || m_nNetVersion > 0 || !m_strArchiveUrl.empty())
    EnableSend(true);
  m_btnConfig->setEnabled(true);
  StartVersionCheck(CheckVariant::Connect);
  // Decided afresh for the device that connected.
  EndJobNote();
  ShowUnfinishedJob(KeyText(DeviceKey(*m_session)), GbkToUtf8(m_session->BrandText()));
}

void COrvaneDlg::ShowUnfinishedJob(const std::string& model, const std::string& brand) {
  const std::optional<HistoryRecord> unfinished = UnfinishedJobAt(DefaultHistoryPath(), model, brand);
  if (!unfinished) return;
  m_statusModel.SetJobNote(UnfinishedJobText(*unfinished));
  ShowStatus();
}

void COrvaneDlg::EndJobNote() {
  if (!m_statusModel.HasJobNote()) return;
  m_statusModel.ClearJobNote();
  ShowStatus();
}

// --- the update history ---

void COrvaneDlg::KeepPendingRecord(bool readAgain) {
  if (!m_pendingRecord) return;
  HistoryRecord record = std::move(*m_pendingRecord);
  m_pendingRecord.reset();
  // The worker kept the job's end already; this line adds the new version.
  if (!readAgain || record.outcome != kOutcomeSuccess || !m_jobHistory) return;
  record.versionAfter = m_session->m_nDeviceVersion;
  std::string error;
  // The job's verdict stands; the user only learns the record is missing.
  if (!m_jobHistory->Keep(record, &error))
    SetStatusText(tr("本次更新没有记入更新记录：无法写入 %1").arg(QFile::decodeName(DefaultHistoryPath().c_str())),
                  StatusElide::Middle);
}

// --- buttons ---

void COrvaneDlg::OnBnClickedSend() {
  if (m_worker.Running()) return;
  // A device whose connect sequence has not passed has no records to plan
  // with and no checked brand: it counts as not connected.
  if (!DeviceReady()) {
    m_prompts.Fail(this, FromUtf8(kTitleNotConnected));
    return;
  }
  // A device whose data is not plausible is never called up to date.
  if (NeedsVersionPrompt(m_nNetVersion, m_session->ComparableVersion()) &&
      !m_prompts.AskYesNo(this, Caption(), FromUtf8(kTextAlreadyNewest)))
    return;
  if (!DeviceReady()) return;  // it may have left while the question was open

  // The buttons are disabled now and Qt would hand the focus down the tab
  // chain to 关闭, where a second Enter closes the window. It goes to the
  // progress bar instead, where no key stops the job; Send takes it back at
  // the end.
  m_progress->setFocus(Qt::OtherFocusReason);
  m_sendLostFocus = true;
  EnableSend(false);
  m_btnConfig->setEnabled(false);
  m_btnBrowse->setEnabled(false);
  m_monitor->BeginJob();
  KeepPendingRecord(false);
  EndJobNote();
  JobSetup setup;
  setup.localFile = m_strLocalFile;
  setup.archiveUrl = m_strArchiveUrl;
  setup.archivers = m_env.archivers;
  setup.archiveSource = m_env.archiveSource;
  setup.holdWhileRunning = m_env.holdWhileJobRuns;
  // The device as it is now; the archive's address for online jobs only.
  m_jobHistory = std::make_shared<CJobHistory>(DefaultHistoryPath());
  m_jobHistory->Begin(*m_session, setup.localFile.empty() ? setup.archiveUrl : std::string());
  setup.history = m_jobHistory;
  m_worker.Start(setup);
}

void COrvaneDlg::EnableSend(bool enable) {
  const bool hadFocus = focusWidget() == m_btnSend;
  m_btnSend->setEnabled(enable);
  // Send has the focus after start-up, so Enter presses it; a disabled button
  // cannot keep it, so it takes it back when it is enabled again, unless the
  // user has chosen another button meanwhile.
  if (!enable && hadFocus) m_sendLostFocus = true;
  if (enable && m_sendLostFocus) {
    m_sendLostFocus = false;
    m_btnSend->setFocus();
  }
}

void COrvaneDlg::OnBnClickedBrowse() {
  m_sendLostFocus = false;
  const QString path = m_prompts.ChooseUpdateFile(this);
  if (path.isEmpty()) return;
  SetLocalFile(path);
}

void COrvaneDlg::EndVersionCheck() {
  // Its answer would be about an update 更新 no longer sends; one already
  // fetched but not yet handled is dropped too.
  if (!m_bVersionCheck) return;
  ++m_versionCheckId;
  m_download.Stop();
  m_bVersionCheck = false;
}

void COrvaneDlg::SetLocalFile(const QString& path) { SetLocalFile(path, LocalPath(path)); }

void COrvaneDlg::SetLocalFile(const QString& shown, std::string localPath) {
  // A chosen file ends the online check, however it was chosen.
  EndVersionCheck();
  m_statusModel.ClearJobNote();
  // Windows users know their paths with backslashes; Qt hands out slashes.
  m_statusModel.SetFile(QDir::toNativeSeparators(shown).toStdString());
  ShowStatus();
  m_strLocalFile = std::move(localPath);
  if (DeviceReady() && !m_worker.Running()) EnableSend(true);
}

void COrvaneDlg::OnBnClickedClose() { accept(); }

bool COrvaneDlg::WriteInProgress() const { return m_worker.Running() || m_configRunning; }

bool COrvaneDlg::StopConfirmed() {
  if (!WriteInProgress()) return true;
  if (m_askingToStop) return false;  // the question is open already
  m_askingToStop = true;
  const QString text =
      m_configRunning
          ? tr("正在配置设备。是否放弃这次配置并关闭？")
          : tr("正在向设备写入数据。现在停止，设备中的数据将不完整，需要重新更新。是否停止更新？");
  const bool stop = m_prompts.AskToStop(this, Caption(), text);
  m_askingToStop = false;
  return stop;
}

void COrvaneDlg::FinishClose(int result) {
  if (m_configRunning) {
    // Nothing of the editor's is written; the window closes after the exchange.
    m_closeAfterConfig = result;
    if (m_configDlg && m_configDlg->isVisible()) m_configDlg->reject();
    return;
  }
  // A running job is stopped when the window goes (the destructor).
  CBkDialog::done(result);
}

void COrvaneDlg::done(int result) {
  if (StopConfirmed()) FinishClose(result);
}

bool COrvaneDlg::SessionMayEnd() {
  if (!WriteInProgress()) return true;
  if (!StopConfirmed()) return false;
  FinishClose(QDialog::Rejected);
  return true;
}

// The settings page read at connection, edited in the settings dialog and
// written back, on this thread (the exchange is short and synchronous).
void COrvaneDlg::OnConfig() {
  m_sendLostFocus = false;
  if (m_worker.Running()) return;
  if (!m_configDlg) m_configDlg = new CConfigDialog(this, m_env.configPrompt);
  CDialogConfigUser user(*m_configDlg,
                         {[this](const QString& text) { m_prompts.Fail(this, text); },
                          [this](const QString& caption, const QString& text) {
                            return m_prompts.AskYesNo(this, caption, text);
                          },
                          [this](const QString& caption, const QString& text) { m_prompts.Inform(this, caption, text); }});
  m_configRunning = true;
  RunConfigExchange(*m_session, user);
  m_configRunning = false;
  if (const std::optional<int> close = std::exchange(m_closeAfterConfig, std::nullopt)) CBkDialog::done(*close);
}

void COrvaneDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void COrvaneDlg::dropEvent(QDropEvent* event) {
  if (m_worker.Running()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  // Only the first file counts.
  const QString path = urls.constFirst().toLocalFile();
  if (path.isEmpty() || !IsUpdateFileName(path)) return;
  SetLocalFile(path);
  event->acceptProposedAction();
}

void COrvaneDlg::OpenFile(const QString& path) { OpenLocalFile(LocalPath(path)); }

void COrvaneDlg::OpenLocalFile(const std::string& localPath) {
  if (m_worker.Running()) return;  // as a drop during a job
  // Shown as well as it decodes (the status line makes control characters
  // visible); the bytes themselves are what the job opens.
  const QString path = QFile::decodeName(QByteArray::fromStdString(localPath));
  std::error_code error;
  std::filesystem::file_status status;
  try {
    // Our strings are UTF-8 (on Linux: the name's bytes, passed as they are);
    // a plain std::string would be read in the C runtime's code page on
    // Windows, where a Chinese name would then never exist.
    status = std::filesystem::status(std::filesystem::path(std::u8string(localPath.begin(), localPath.end())), error);
  } catch (const std::exception&) {
    // No UTF-8 where the system needs it: no file has that name.
  }
  QString problem;
  if (!std::filesystem::exists(status))
    problem = tr("文件不存在：%1");
  else if (!std::filesystem::is_regular_file(status))
    problem = tr("不是普通文件：%1");
  else if (!IsUpdateFileName(path))
    problem = tr("不是更新文件：%1");
  if (problem.isEmpty()) {
    SetLocalFile(path, localPath);
    return;
  }
  EndVersionCheck();
  m_strLocalFile.clear();
  m_statusModel.SetFileProblem(problem.arg(QDir::toNativeSeparators(path)).toStdString());
  ShowStatus();
  EnableSend(false);
}

QMenu* COrvaneDlg::CreateContextMenu() {
  auto* menu = new QMenu(this);
  // The version item does nothing when chosen.
  menu->addAction(VersionItemText(brands::kBuildBrand));
  menu->addAction(tr("更新记录"), this, [this] {
    CHistoryDialog dialog(DefaultHistoryPath(), this);
    dialog.exec();
  });
  return menu;
}

void COrvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(CreateContextMenu());
  menu->exec(event->globalPos());
}

void COrvaneDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) != 0x0010) return;
  if (m_about) {
    m_about->raise();
    m_about->activateWindow();
    return;
  }
  auto* about = new CAboutDlg(this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  m_about = about;
  about->open();
}

void COrvaneDlg::BringToFront(const QByteArray& activationToken) {
  // On Wayland a window may take the focus only with a token from the start
  // that asked for it; Qt reads it from the environment.
  if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken);
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// --- the status line ---

void COrvaneDlg::SetStatusText(const QString& text, StatusElide elide) {
  m_statusModel.SetMessage(text.toStdString(), elide);
  ShowStatus();
}

void COrvaneDlg::SetCheckText(const QString& text, StatusElide elide) {
  m_statusModel.SetCheckMessage(text.toStdString(), elide);
  ShowStatus();
}

void COrvaneDlg::ShowStatus() {
  const StatusLineText shown = m_statusModel.Shown();
  m_status->setText(FromUtf8(shown.text), shown.elide == StatusElide::Middle ? Qt::ElideMiddle : Qt::ElideRight);
}

QString COrvaneDlg::StatusText() const { return m_status->text(); }

// --- the online check ---

void COrvaneDlg::LookUpVersionFileUrl() {
  m_strVersionUrl = m_env.versionUrl ? *m_env.versionUrl : GetVersionFileUrl(m_session->m_szBrand);
}

std::string COrvaneDlg::StartVersionDownload() {
  ++m_versionCheckId;
  std::string error;
  m_versionFilePath = MakeTempPath(kVersionFileName, &error);
  if (m_versionFilePath.empty()) return tr("没有可用的临时文件夹，无法获取网络版本").toStdString();
  DownloadRequest request;
  request.owner = m_versionNotify.get();
  request.url = m_strVersionUrl;
  request.targetPath = m_versionFilePath;
  // A server that never answers ends the check with its failure text.
  request.timeoutMs = long(m_env.versionCheckTimeout.count());
  m_download.Configure(request);
  return m_download.Start(false);
}

void COrvaneDlg::StartVersionCheck(CheckVariant variant) {
  if (variant == CheckVariant::StartUp) {
    m_strArchiveUrl.clear();
    m_strVersionUrl.clear();
    m_bVersionCheck = false;
    LookUpVersionFileUrl();
    if (m_strVersionUrl.empty()) {
      SetCheckText(kTextChooseUpdateFile);
      m_bOnlineDecided = false;
      m_nNetVersion = -1;
      return;
    }
    if (IsArchiveUrl(m_strVersionUrl)) {
      m_strArchiveUrl = m_strVersionUrl;
      SetCheckText(FromUtf8(UrlWithoutCredentials(m_strVersionUrl)), StatusElide::Middle);
      m_bOnlineDecided = true;
      return;
    }
    SetCheckText(kTextFetchingVersion);
    m_bVersionCheck = true;
    if (!StartVersionDownload().empty()) {
      m_bVersionCheck = false;
      SetCheckText(kTextChooseOrConnect);
    }
    // 打开 stays usable: a file chosen meanwhile ends the check.
    m_nNetVersion = 0;
    m_bOnlineDecided = true;
    return;
  }

  // A file the user chose, even one that cannot be used, is their choice.
  if (m_statusModel.HasFile() || m_bOnlineDecided) {
    m_btnBrowse->setEnabled(true);
    return;
  }
  LookUpVersionFileUrl();
  if (m_strVersionUrl.empty()) return;
  SetCheckText(kTextFetchingVersion);
  m_bVersionCheck = true;
  const std::string error = StartVersionDownload();
  if (!error.empty()) {
    m_bVersionCheck = false;
    m_download.Stop();
    SetCheckText(FromUtf8(error));
  }
  m_btnBrowse->setEnabled(true);
  m_nNetVersion = 0;
}

void COrvaneDlg::OnDownloadNotice(DownloadKind kind, unsigned message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_DOWNLOAD_SIZE:
      OnDownloadSize(wParam);
      break;
    case WM_DOWNLOAD_PROGRESS:
      OnDownloadProgress(kind, uint32_t(wParam), uint64_t(std::max<int64_t>(lParam, 0)));
      break;
    case WM_DOWNLOAD_DONE:
      OnDownloadDone(kind, uint32_t(wParam));
      break;
    default:  // WM_DOWNLOAD_STATUS: nothing to show
      break;
  }
}

void COrvaneDlg::OnDownloadSize(uint64_t size) {
  m_nDownloadSize = size;
  m_downloadStart = std::chrono::steady_clock::now();
  m_progress->SetMinimum(0);
  m_progress->SetMaximum(ClampToInt(size));
  m_progress->SetPos(0);
}

void COrvaneDlg::OnDownloadProgress(DownloadKind kind, uint32_t rate, uint64_t received) {
  if (kind == DownloadKind::Version) return;  // the version file's progress is not shown
  m_progress->SetPos(ClampToInt(received));
  std::string text;
  if (rate == UINT32_MAX) {
    // Faster than the notice's 32 bits hold: the average since the start.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_downloadStart).count();
    text = DownloadProgressTextAt(seconds > 0 ? double(received) / 1024.0 / seconds : 0.0, received, m_nDownloadSize);
  } else {
    text = DownloadProgressText(rate, received, m_nDownloadSize);
  }
  m_progress->SetWindowText(FromUtf8(text));
}

void COrvaneDlg::OnDownloadDone(DownloadKind kind, uint32_t code) {
  if (kind == DownloadKind::Archive) {
    // The job's own download: the job has its outcome already. The buttons
    // stay as they are until the job ends.
    if (code == kDownloadOk)
      OnDownloadProgress(kind, 0, m_nDownloadSize);
    else if (code != kDownloadAborted)
      m_progress->SetWindowText(FromUtf8(kTextDownloadError));
    return;
  }
  m_download.Stop();
  // A job that started meanwhile keeps its buttons disabled until it ends.
  if (!m_worker.Running()) m_btnBrowse->setEnabled(true);
  m_bVersionCheck = false;
  if (code == kDownloadAborted) return;
  if (code != kDownloadOk) {
    SetCheckText(kTextVersionFailed);
    m_nNetVersion = -1;
    return;
  }
  ReadVersionFileDone();
}

void COrvaneDlg::ReadVersionFileDone() {
  const VersionFile file = ReadVersionFile(m_versionFilePath);
  SetCheckText(FromUtf8(file.statusText));
  m_nNetVersion = file.netVersion;
  if (file.badFirstLine) {
    // No online source: an archive named by an earlier check does not stand.
    m_strArchiveUrl.clear();
    if (m_strLocalFile.empty()) EnableSend(false);
  }
  if (!file.ok) return;
  m_strArchiveUrl = file.archiveUrl;
  if (DeviceReady() && !m_worker.Running()) EnableSend(true);
}

// --- the job ---

void COrvaneDlg::OnTimerProgress() {
  if (m_session->m_progress.WantsRefresh()) RefreshProgressText();
}

void COrvaneDlg::RefreshProgressText() {
  JobProgress& progress = m_session->m_progress;
  const std::string text =
      UpdateProgressText(progress, m_savedProgressText, m_progress->GetWindowText().toStdString());
  m_progress->SetPos(ClampToInt(progress.m_nBytesDone.load()));
  m_progress->SetWindowText(FromUtf8(text));
}

void COrvaneDlg::OnJobPhaseText(const std::string& text) { m_progress->SetWindowText(FromUtf8(text)); }

void COrvaneDlg::OnJobSendingStarted(uint32_t total) {
  m_progress->SetMaximum(ClampToInt(total));
  m_progress->SetMinimum(0);
  m_progress->SetPos(0);
}

void COrvaneDlg::OnJobSendingDone() { RefreshProgressText(); }

bool COrvaneDlg::OnJobQuestion(const std::string& text) { return m_prompts.AskYesNo(this, Caption(), FromUtf8(text)); }

void COrvaneDlg::OnJobDownloadNotice(unsigned message, uint64_t wParam, int64_t lParam) {
  OnDownloadNotice(DownloadKind::Archive, message, wParam, lParam);
}

void COrvaneDlg::OnJobFinished(const JobResult& result, const std::string& folderToShow) {
  m_worker.Join();
  const bool success = result.outcome == JobOutcome::Success;
  // The worker has kept the job's end; the new version follows the reading again.
  m_pendingRecord = m_jobHistory ? m_jobHistory->Final() : std::nullopt;
  if (m_jobHistory && !m_jobHistory->FinalError().empty())
    SetStatusText(tr("本次更新没有记入更新记录：无法写入 %1").arg(QFile::decodeName(DefaultHistoryPath().c_str())),
                  StatusElide::Middle);
  // After a successful job the device is read again: "connecting" until then.
  if (success && m_session->IsOpen()) m_rereadPending = true;
  if (!m_rereadPending) m_pendingRecord.reset();
  m_monitor->EndJob(success);
  m_driver->Rearm();
  ShowConnectionTitle();

  if (!success) {
    // No stale 100 % or 10 % after a failed or stopped job: the bar as at start.
    m_progress->SetWindowText(QString());
    m_progress->SetMinimum(0);
    m_progress->SetMaximum(100);
    m_progress->SetPos(0);
    m_progress->update();
  }
  EnableSend(true);
  m_btnConfig->setEnabled(true);
  m_btnBrowse->setEnabled(true);

  const QString verdict = FromUtf8(result.verdict);
  const QString reason = FromUtf8(result.reason);
  // A user looking elsewhere learns the verdict from the desktop too.
  if (m_env.notifyDesktop && !isActiveWindow())
    m_env.notifyDesktop(Caption(), reason.isEmpty() ? verdict : verdict + u'\n' + reason,
                        result.outcome == JobOutcome::Failed);
  if (result.outcome == JobOutcome::Failed) {
    m_prompts.FailWithReason(this, verdict, reason);
    if (!folderToShow.empty()) m_prompts.OpenFolder(QFile::decodeName(QByteArray::fromStdString(folderToShow)));
  } else {
    // Success, or a job the user declined before anything was written.
    m_prompts.Inform(this, Caption(), verdict);
  }
}

}  // namespace orvane
