/*
 * Each setter stamps its slot with a rising counter. Shown returns a device note first and a job
 * note next. Otherwise it returns the most recently said of the message, the file and the check
 * message, where the check message is considered only while no file is set.
 */
#include "core/session/status_line.h"

namespace orvane {

void CStatusLineModel::Say(Slot& slot, std::string text, StatusElide elide) {
  slot.text = {std::move(text), elide};
  // Because of the pre-increment, each Say gets a higher order than every earlier one, even when
  // the same slot is said again.
  slot.order = ++m_said;
  slot.set = true;
}

void CStatusLineModel::SetCheckMessage(std::string text, StatusElide elide) { Say(m_check, std::move(text), elide); }

void CStatusLineModel::SetFile(std::string path) { Say(m_file, std::move(path), StatusElide::Middle); }

void CStatusLineModel::SetFileProblem(std::string text, StatusElide elide) { Say(m_file, std::move(text), elide); }

// Resetting the slot makes it unset, so Shown passes it over until something new is said there.
void CStatusLineModel::ClearFile() { m_file = {}; }

void CStatusLineModel::SetMessage(std::string text, StatusElide elide) { Say(m_message, std::move(text), elide); }

void CStatusLineModel::SetDeviceNote(std::string text) { Say(m_device, std::move(text), StatusElide::End); }

void CStatusLineModel::ClearDeviceNote() { m_device = {}; }

void CStatusLineModel::SetJobNote(std::string text) { Say(m_job, std::move(text), StatusElide::End); }

void CStatusLineModel::ClearJobNote() { m_job = {}; }

StatusLineText CStatusLineModel::Shown() const {
  if (m_device.set) return m_device.text;
  if (m_job.set) return m_job.text;
  const Slot* shown = nullptr;
  // Orders never repeat, so among the set slots exactly one wins.
  const auto consider = [&shown](const Slot& slot) {
    if (slot.set && (!shown || slot.order > shown->order)) shown = &slot;
  };
  consider(m_message);
  consider(m_file);
  // The online check does not speak over a chosen file, nor over what is
  // wrong with it.
  if (!m_file.set) consider(m_check);
  return shown ? shown->text : StatusLineText{};
}

}  // namespace orvane
