// orvane: the desktop update tool.
#include <cstdio>
#include <cstdlib>

#include "gui/app/orvane_app.h"
#include "gui/app/update_worker.h"

int main(int argc, char** argv) {
  // Before Qt looks for a display, which it needs for nothing here.
  if (const auto answer = orvane::AnswerWithoutDisplay(argc, argv)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  int status;
  {
    orvane::COrvaneApp app(argc, argv);
    status = app.Run();
  }
  // A job that did not end when the window closed still runs on what it
  // owns; the process ends without running static destructors under it.
  if (orvane::CUpdateWorker::AbandonedWorkers() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
