// The GUI queue's wake-up, one per platform: a handle another thread raises
// and the GUI thread's event loop watches. Linux: an eventfd under a socket
// notifier; Windows: an auto-reset event under a QWinEventNotifier.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace orvane::wake {

// A new wake handle; -1 when none can be made (nothing is then woken).
intptr_t Open();
void Close(intptr_t handle);
// Any thread.
void Raise(intptr_t handle);
// The watching thread, before it runs what waits.
void Clear(intptr_t handle);
// Calls `onRaised` on this thread's event loop whenever `handle` is raised;
// the watcher is a child of `parent`.
QObject* Watch(intptr_t handle, QObject* parent, std::function<void()> onRaised);
// The watcher calls no more.
void StopWatching(QObject* watcher);

}  // namespace orvane::wake
