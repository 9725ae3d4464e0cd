// One bounded overlapped report transfer on a device handle, apart from the
// backend so that tests can run it on handles of their own (a pipe).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace orvane::win {

enum class TransferEnd { Done, TimedOut, Cancelled, Failed };

// Issues one ReadFile (write = false) or WriteFile of `size` bytes on the
// overlapped `handle` and waits for its completion event `done` or for
// `cancel` (manual-reset; reset here when it ended the wait), at most
// `timeoutMs`. A transfer that did not complete is cancelled (CancelIoEx) and
// its end awaited before returning, so nothing is written into `buffer`
// afterwards. `transferred` is 0 unless Done.
TransferEnd TransferReport(HANDLE handle, bool write, void* buffer, DWORD size, HANDLE done, HANDLE cancel,
                           DWORD timeoutMs, DWORD* transferred);

// The name under which the holder of the device `path` announces its process
// id (a file mapping of the session), so a second opener can say who has it.
std::wstring HolderMappingName(const std::wstring& path);

}  // namespace orvane::win
