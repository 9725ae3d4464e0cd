// The application object: one update tool per user session, then the main
// window, run modally; the process ends when it closes.
#pragma once

#include <QApplication>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/orvane_dlg.h"

namespace orvane {

class CSingleInstance;

namespace sim {
class CVirtualDevice;
}

struct AppOptions {
  bool help = false;
  bool version = false;
  bool virtualDevice = false;
  std::string virtualImage;  // empty: the default image in the user's data directory
  uint32_t virtualLatencyUs = 0;
  std::optional<std::string> versionUrl;
  QString file;  // the update file to choose; empty: none
  int fileArgument = -1;  // its index in the arguments, whose bytes name it
};

// Parses the program's own arguments (Qt has taken its own already). Empty
// on success, else what is wrong.
std::string ParseAppOptions(const QStringList& arguments, AppOptions& out);
std::string AppUsage();
std::string AppVersionText();

// What `orvane --help` or `orvane --version` prints, found in the raw
// arguments before the application object is made: they need no display.
// Empty when the arguments ask for neither.
std::optional<std::string> AnswerWithoutDisplay(int argc, const char* const* argv);

// The device side of the window for the options: the session on the virtual
// device (its image opened or made factory-fresh, following its plug file)
// or on the first real device (udev or polling, and the disk eject). False
// (with `error`) when the virtual image cannot be used.
struct DeviceSetup {
  DlgEnvironment env;
  std::shared_ptr<sim::CVirtualDevice> virtualDevice;  // lives in its image file
  std::string virtualImage;
};
bool MakeDeviceSetup(const AppOptions& options, DeviceSetup& out, std::string* error);

// Files and activations handed over by later starts reach the window.
void ConnectInstance(CSingleInstance& instance, COrvaneDlg& dialog);

class COrvaneApp : public QApplication {
  Q_OBJECT
 public:
  COrvaneApp(int& argc, char** argv);

  // The start-up: options, the single-instance lock (a second start asks the
  // running tool to the front, hands it its file and ends; one that cannot
  // reach it says so and fails), the main window. Returns the exit status.
  int Run();

 private:
  // The file argument as given: bytes, which a name need not be in UTF-8.
  QByteArray FileArgumentBytes(const AppOptions& options) const;

  int& m_argc;
  char** m_argv;
};

}  // namespace orvane
