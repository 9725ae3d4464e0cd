#include "gui/app/taskbar_button.h"

#include <windows.h>
#include <shobjidl.h>

#include <QTimer>

#include "core/session/taskbar_progress.h"
#include "gui/app/orvane_dlg.h"
#include "gui/ui/text_progress_ctrl.h"

namespace orvane {

namespace {

// The bar is looked at this often; the button changes only when what it
// shows does. Painting cannot be watched instead: a minimised window does
// not paint.
constexpr int kLookPeriodMs = 250;

class CTaskbarButton : public QObject {
 public:
  explicit CTaskbarButton(COrvaneDlg& dialog) : QObject(&dialog), m_dialog(dialog) {
    m_timer.setInterval(kLookPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &CTaskbarButton::Look);
    m_timer.start();
  }
  ~CTaskbarButton() override {
    if (m_list) m_list->Release();
  }

 private:
  void Look() {
    const CTextProgressCtrl* bar = m_dialog.ProgressBar();
    if (!bar || !m_dialog.isVisible()) return;
    const TaskbarProgress now =
        TaskbarProgressOf(m_dialog.JobRunning(), bar->GetMinimum(), bar->GetMaximum(), bar->GetPos());
    if (m_known && now == m_shown) return;
    if (!m_list && !m_unavailable) {
      // COM is the GUI thread's already: Qt's Windows platform starts it.
      if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&m_list))) ||
          FAILED(m_list->HrInit())) {
        if (m_list) m_list->Release();
        m_list = nullptr;
        m_unavailable = true;  // no shell to show it (a server, Wine without one)
      }
    }
    if (!m_list) return;
    HWND window = reinterpret_cast<HWND>(m_dialog.winId());
    HRESULT result = S_OK;
    switch (now.state) {
      case TaskbarProgress::State::None:
        result = m_list->SetProgressState(window, TBPF_NOPROGRESS);
        break;
      case TaskbarProgress::State::Indeterminate:
        result = m_list->SetProgressState(window, TBPF_INDETERMINATE);
        break;
      case TaskbarProgress::State::Normal:
        result = m_list->SetProgressState(window, TBPF_NORMAL);
        if (SUCCEEDED(result)) result = m_list->SetProgressValue(window, now.done, now.total);
        break;
    }
    // The button may not be there yet: tried again at the next look.
    m_known = SUCCEEDED(result);
    m_shown = now;
  }

  COrvaneDlg& m_dialog;
  QTimer m_timer;
  ITaskbarList3* m_list = nullptr;
  bool m_unavailable = false;
  bool m_known = false;
  TaskbarProgress m_shown;
};

}  // namespace

void AttachTaskbarProgress(COrvaneDlg& dialog) { new CTaskbarButton(dialog); }

}  // namespace orvane
