// The private temporary folder on Windows: in the user's own temporary
// folder, with an access list that admits this user only (inheritance from
// above cut off), never through a reparse point (junction or link).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "core/update/temp_dir.h"
#include "core/util/wide_win.h"

namespace orvane {

namespace {

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

struct LocalMem {
  void* p = nullptr;
  ~LocalMem() {
    if (p) ::LocalFree(p);
  }
};

// This process's user, as a SID string ("S-1-5-21-...").
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size ? size : 1]);
  std::wstring sid;
  if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    LocalMem text;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid,
                                 reinterpret_cast<wchar_t**>(&text.p)))
      sid = static_cast<wchar_t*>(text.p);
  }
  ::CloseHandle(token);
  return sid;
}

// Full access for the user alone, passed on to what is made inside; nothing
// inherited from the folder above.
bool PrivateAttributes(SECURITY_ATTRIBUTES& sa, LocalMem& descriptor) {
  const std::wstring sid = UserSid();
  if (sid.empty()) return false;
  const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor.p,
                                                              nullptr))
    return false;
  sa = {sizeof sa, descriptor.p, FALSE};
  return true;
}

bool OwnedByUser(const std::wstring& path) {
  PSID owner = nullptr;
  LocalMem descriptor;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor.p) != ERROR_SUCCESS ||
      !owner)
    return true;  // the file system keeps no owners (FAT): nothing to hold it to
  LocalMem text;
  if (!::ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(&text.p))) return true;
  const std::wstring user = UserSid();
  // Folders an administrator makes belong to the Administrators group.
  return user.empty() || user == static_cast<wchar_t*>(text.p) ||
         std::wstring(static_cast<wchar_t*>(text.p)) == L"S-1-5-32-544";
}

bool EnsurePrivateDir(const std::string& path, std::string* error) {
  const std::wstring wide = win::FilePath(path);
  SECURITY_ATTRIBUTES sa{};
  LocalMem descriptor;
  const bool havePrivate = PrivateAttributes(sa, descriptor);
  if (!::CreateDirectoryW(wide.c_str(), havePrivate ? &sa : nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return SetError(error, "cannot create " + path + ": " + win::ErrorText(::GetLastError()));
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return SetError(error, path + " is not a usable directory: " + win::ErrorText(::GetLastError()));
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return SetError(error, path + " is not a usable directory: a link or junction");
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return SetError(error, path + " is not a usable directory");
  if (!OwnedByUser(wide)) return SetError(error, path + " belongs to another user");
  return true;
}

}  // namespace

std::string PrivateTempDir(std::string* error) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) {
    SetError(error, "no temporary folder: " + win::ErrorText(::GetLastError()));
    return {};
  }
  std::string dir = win::Narrow(std::wstring_view(base, n));
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  dir += "orvane";
  if (!EnsurePrivateDir(dir, error)) return std::string();
  return dir + "\\";
}

bool MakeWorkFolder(const std::string& path, std::string* error) {
  const std::wstring wide = win::FilePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    // A link, junction or file planted at the name goes (never its target).
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      ::RemoveDirectoryW(wide.c_str());
    else
      ::DeleteFileW(wide.c_str());
  }
  return EnsurePrivateDir(path, error);
}

}  // namespace orvane
