/*
 * Start-up of the orvane application. AnswerWithoutDisplay serves --help and --version straight
 * from argv, before QApplication is built. Run then parses the options and takes the
 * single-instance lock; if the lock is held, it hands the file or a bring-to-front request to the
 * running tool. Otherwise it builds the device setup, virtual or real, and adds the sleep
 * inhibitor and desktop notifications. Last, it runs the main dialog modally while connected to
 * the instance's requests.
 */
#include "gui/app/orvane_app.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/device/eject.h"
#include "core/util/sleep_inhibitor.h"
#include "core/util/terminal_text.h"
#include "gui/app/desktop_notify.h"
#include "gui/app/single_instance.h"
#include "gui/app/taskbar_button.h"
#include "gui/ui/artwork.h"
#include "gui/ui/dialog_units.h"
#include "gui/ui/translations.h"
#include "sim/front_end_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_plug.h"

namespace orvane {

namespace {

// The virtual device's plug file is looked at this often.
constexpr std::chrono::milliseconds kVirtualPollPeriod(100);

// One clock for the whole process, outliving the event sources that hold a reference to it.
const CSteadyClock& SteadyClock() {
  static const CSteadyClock clock;
  return clock;
}

// For bench_gui: with ORVANE_BENCH_FIRST_PAINT set, the moment the window has
// painted for the first time (CLOCK_MONOTONIC) goes to stdout and the window
// closes.
class FirstPaintProbe : public QObject {
 public:
  explicit FirstPaintProbe(QDialog& dialog) : m_dialog(dialog) {
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_FIRST_PAINT")) dialog.installEventFilter(this);
  }

 protected:
  // Only the dialog's first paint counts. The filter returns false, so the paint itself goes on as
  // usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_dialog && event->type() == QEvent::Paint && !m_seen) {
      m_seen = true;
      // After this paint has been put on the screen.
      QTimer::singleShot(0, this, [this] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("first_paint_monotonic_ns %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        m_dialog.reject();
      });
    }
    return false;
  }

 private:
  QDialog& m_dialog;
  bool m_seen = false;
};

}  // namespace

std::string AppUsage() {
  return "usage: orvane [--virtual-device[=IMAGE]] [--virtual-latency=US] [--version-url URL] [[--] FILE]\n"
         "       orvane --help | --version\n\n"
         "  FILE                      the update file to choose, as if dropped on the window\n"
         "  --virtual-device[=IMAGE]  use the virtual device; its memory lives in IMAGE\n"
         "                            (default: " +
         sim::DefaultVirtualImagePath() +
         ")\n"
         "  --virtual-latency=US      pace the virtual device at US microseconds per report\n"
         "  --version-url URL         fetch the version file from URL instead of the brand table's\n"
         "  --help, -h                print this and exit\n"
         "  --version                 print the version and exit\n";
}

std::string AppVersionText() { return "orvane " ORVANE_PROJECT_VERSION "\n"; }

// Scans the raw argv, since no QApplication exists yet. The value after --version-url is skipped,
// so a URL spelled "--help" is not taken as help, and scanning stops at "--", so a file named
// "--version" placed after it stays a file.
std::optional<std::string> AnswerWithoutDisplay(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--version-url") {
      ++i;  // its URL
    } else if (arg == "--help" || arg == "-h") {
      return AppUsage();
    } else if (arg == "--version") {
      return AppVersionText();
    }
  }
  return std::nullopt;
}

std::string ParseAppOptions(const QStringList& arguments, AppOptions& out) {
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // An empty argument does not start with '-', so it arrives here and is refused. The index of
    // the argument is kept so that FileArgumentBytes can find its raw bytes.
    if (optionsEnded || !arg.startsWith(u'-')) {
      if (!out.file.isEmpty()) return "only one file, please";
      if (arg.isEmpty()) return "an empty file name";
      out.file = arg;
      out.fileArgument = int(i);
    } else if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      out.help = true;
    } else if (arg == QLatin1String("--version")) {
      out.version = true;
    } else if (arg == QLatin1String("--virtual-device")) {
      out.virtualDevice = true;
    } else if (arg.startsWith(QLatin1String("--virtual-device="))) {
      out.virtualDevice = true;
      // The image path is kept in the local file-name encoding. "--virtual-device=" with nothing
      // after it is an error, not the default image.
      out.virtualImage = QFile::encodeName(arg.mid(int(std::strlen("--virtual-device=")))).toStdString();
      if (out.virtualImage.empty()) return "--virtual-device= needs an image path";
    } else if (arg.startsWith(QLatin1String("--virtual-latency="))) {
      bool ok = false;
      // Decimal only; text that is not an unsigned number, such as "-5" or "1ms", is refused.
      const uint value = arg.mid(int(std::strlen("--virtual-latency="))).toUInt(&ok, 10);
      if (!ok) return "--virtual-latency= needs a number of microseconds";
      out.virtualLatencyUs = value;
    } else if (arg == QLatin1String("--version-url") || arg.startsWith(QLatin1String("--version-url="))) {
      QString url;
      if (arg == QLatin1String("--version-url")) {
        if (i + 1 >= arguments.size()) return "--version-url needs a URL";
        url = arguments[++i];
      } else {
        url = arg.mid(int(std::strlen("--version-url=")));
      }
      if (url.isEmpty()) return "--version-url needs a URL";
      out.versionUrl = url.toStdString();
    } else {
      return "unknown argument " + arg.toStdString();
    }
  }
  return {};
}

bool MakeDeviceSetup(const AppOptions& options, DeviceSetup& out, std::string* error) {
  out.env.versionUrl = options.versionUrl;
  if (options.virtualDevice) {
    // Without an image path, the default image is used. Only the real device gets an eject action
    // below.
    out.virtualImage = options.virtualImage.empty() ? sim::DefaultVirtualImagePath() : options.virtualImage;
    out.virtualDevice = sim::OpenFrontEndDevice(out.virtualImage, options.virtualLatencyUs, error);
    if (!out.virtualDevice) return false;
    // Brought in line with the plug file already here.
    out.env.events =
        sim::MakeVirtualPlugSource(out.virtualDevice, out.virtualImage, kVirtualPollPeriod, SteadyClock());
    out.env.session = std::make_shared<CDeviceSession>(std::make_unique<sim::CVirtualHidIO>(out.virtualDevice));
    return true;
  }
  out.env.session = std::make_shared<CDeviceSession>(MakeHidApiIO());
  const EventSourceOptions events;
  out.env.events = MakeSystemEventSource(events, SteadyClock(), nullptr);
  // The eject action captures the sysfs root of the same default options the event source was made
  // with.
  out.env.eject = [root = events.sysfsRoot] {
    EjectDeviceVolume(root, [](const EjectCandidate& disk) { EjectDiskSystem(disk, nullptr, nullptr); });
  };
  return true;
}

void ConnectInstance(CSingleInstance& instance, COrvaneDlg& dialog) {
  QObject::connect(&instance, &CSingleInstance::ActivateRequested, &dialog, &COrvaneDlg::BringToFront);
  QObject::connect(&instance, &CSingleInstance::SysCommandRequested, &dialog, &COrvaneDlg::OnSysCommand);
  // While a job writes, a file is not chosen (as a drop is not): the later
  // start learns that its file was not taken.
  instance.SetTakesFiles([window = QPointer<COrvaneDlg>(&dialog)] { return window && !window->JobRunning(); });
  QObject::connect(&instance, &CSingleInstance::OpenRequested, &dialog,
                   [&dialog](const QByteArray& path, const QByteArray& token) {
                     dialog.OpenLocalFile(path.toStdString());
                     dialog.BringToFront(token);
                   });
}

COrvaneApp::COrvaneApp(int& argc, char** argv) : QApplication(argc, argv), m_argc(argc), m_argv(argv) {
  // Window managers match the window by these (X11 WM_CLASS, the Wayland app id).
  setApplicationName(QStringLiteral("orvane"));
  setDesktopFileName(QStringLiteral("io.orvane.Orvane"));  // the desktop entry's name
  setFont(DialogFont());
  // Qt's own buttons and dialogs speak the window's language.
  InstallQtTranslations(*this);
}

// The raw argv bytes are preferred, so a file name that is not valid in the locale's encoding
// reaches the file system unchanged. encodeName is the fallback when that argument cannot be
// found.
QByteArray COrvaneApp::FileArgumentBytes(const AppOptions& options) const {
  if (options.file.isEmpty()) return {};
  // Qt has taken its own arguments out of argv, in step with arguments().
  if (options.fileArgument > 0 && options.fileArgument < m_argc && m_argv[options.fileArgument])
    return QByteArray(m_argv[options.fileArgument]);
  return QFile::encodeName(options.file);
}

// Exit status 2 for a bad command line. 0 for help, version, a finished hand-over or a closed
// window. 1 when no lock folder, no answer from the running tool, or no device setup.
int COrvaneApp::Run() {
  AppOptions options;
  if (const std::string error = ParseAppOptions(arguments(), options); !error.empty()) {
    std::fprintf(stderr, "orvane: %s\n%s", error.c_str(), AppUsage().c_str());
    return 2;
  }
  if (options.help || options.version) {
    std::fputs((options.help ? AppUsage() : AppVersionText()).c_str(), stdout);
    return 0;
  }

  // What goes to the terminal names folders from the environment: made inert.
  const auto say = [](const QString& text) {
    std::fprintf(stderr, "orvane: %s\n", TerminalSafe(QFile::encodeName(text).toStdString()).c_str());
  };
  QString why;
  const QString dir = CSingleInstance::DefaultDirectory(&why);
  if (dir.isEmpty()) {
    // Never a folder others share: a later start would hand its file to them.
    say(QStringLiteral("no private folder for the single-instance lock: ") + why);
    return 1;
  }
  const QByteArray file = FileArgumentBytes(options);
  CSingleInstance instance(dir);
  // A refusal means the lock could not be used at all; without one, another instance holds it and
  // is asked to act.
  if (!instance.TryBecomeFirst()) {
    if (!instance.Refusal().isEmpty()) {
      say(instance.Refusal());
      return 1;
    }
    // Another tool runs: it comes to the front, this start shows nothing.
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (file.isEmpty()) {
      if (CSingleInstance::AskToFront(dir, token)) return 0;
      say(QStringLiteral("another update tool holds the lock in %1 but does not answer").arg(dir));
      return 1;
    }
    if (CSingleInstance::AskToOpen(dir, file, token)) return 0;
    say(QStringLiteral("the running update tool was not given the file; it holds the lock in %1 but does not answer")
            .arg(dir));
    return 1;
  }

  DeviceSetup setup;
  std::string error;
  if (!MakeDeviceSetup(options, setup, &error)) {
    std::fprintf(stderr, "orvane: %s\n", error.c_str());
    return 1;
  }
  // No suspend or shutdown while a job writes to the device; without logind
  // the job goes on without the lock.
  setup.env.holdWhileJobRuns = [] {
    auto inhibitor = std::make_shared<CSleepInhibitor>();
    inhibitor->Acquire("orvane", kSleepInhibitReason);
    return std::shared_ptr<void>(inhibitor);
  };
  setup.env.notifyDesktop = [](const QString& title, const QString& body, bool failure) {
    NotifyDesktop(title, body, failure);
  };
  setWindowIcon(LoadArtworkIcon(IDR_MAINFRAME));
  {
    // The dialog lives in this inner scope and is gone before `instance` is, since `instance` was
    // declared earlier.
    COrvaneDlg dialog(std::move(setup.env));
    ConnectInstance(instance, dialog);
    AttachTaskbarProgress(dialog);
    // Opened before exec, so a file given on the command line is chosen before the window is first
    // shown.
    if (!file.isEmpty()) dialog.OpenLocalFile(AbsoluteLocalPath(file).toStdString());
    FirstPaintProbe probe(dialog);
    dialog.exec();
  }
  // The result of the dialog's exec is not passed on; a window that has run and closed always ends
  // with 0.
  return 0;
}

}  // namespace orvane
