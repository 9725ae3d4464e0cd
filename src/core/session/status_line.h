// What a window's status line shows. Several sources speak there: the online
// check, the update file the user chose, the window's own messages and notes
// on the device. The line shows the last thing said, except that
// - a note on the device (held by another program, not answering, not ours
//   to open) stands until the device opens: it says why nothing connects;
// - a note on the device's last job (it did not finish: the device needs the
//   update again) stands until cleared, under a device note;
// - a chosen file stays named while it is the source of an update, and a
//   file that was chosen but cannot be used stays said: the online check's
//   messages, which come late and unasked, are kept back.
// Front ends keep one model and draw what Shown() gives.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Where a text too long for the line is shortened: paths and URLs in the
// middle (their start and their file name matter), sentences at the end.
enum class StatusElide { Middle, End };

struct StatusLineText {
  std::string text;  // UTF-8; empty: the line is empty
  StatusElide elide = StatusElide::End;
};

class CStatusLineModel {
 public:
  // A message of the online check (fetching, the online version, failures).
  void SetCheckMessage(std::string text, StatusElide elide = StatusElide::End);
  // The update file the user chose; shown and kept while it is chosen.
  void SetFile(std::string path);
  // What is wrong with the file the user chose (missing, not a regular
  // file); it takes the chosen file's place.
  void SetFileProblem(std::string text, StatusElide elide = StatusElide::Middle);
  void ClearFile();
  // A file was chosen (usable or not) and has not been cleared.
  bool HasFile() const { return m_file.set; }
  // A message of the window itself (a file that cannot be used, a record
  // that was not kept).
  void SetMessage(std::string text, StatusElide elide = StatusElide::End);
  // A note on the device; stands until cleared.
  void SetDeviceNote(std::string text);
  void ClearDeviceNote();
  bool HasDeviceNote() const { return m_device.set; }
  // A note on the device's last job; stands until cleared.
  void SetJobNote(std::string text);
  void ClearJobNote();
  bool HasJobNote() const { return m_job.set; }

  StatusLineText Shown() const;

 private:
  struct Slot {
    StatusLineText text;
    uint64_t order = 0;  // when it was said; later wins
    bool set = false;
  };
  void Say(Slot& slot, std::string text, StatusElide elide);

  Slot m_check, m_file, m_message, m_job, m_device;
  uint64_t m_said = 0;
};

}  // namespace orvane
