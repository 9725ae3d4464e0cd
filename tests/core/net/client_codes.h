// The codes a download's failures carry on each platform: libcurl's and
// errno on Linux, WinINet's and the system's on Windows. The shared suites
// name them through these.
#pragma once

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
#include <curl/curl.h>
#include <cerrno>
#endif

namespace orvane::test {

#ifdef _WIN32
inline const std::vector<int64_t> kCodesOfACutBody = {ERROR_INTERNET_CONNECTION_ABORTED,
                                                      ERROR_INTERNET_CONNECTION_RESET};
inline constexpr int64_t kCodeCannotConnect = ERROR_INTERNET_CANNOT_CONNECT;
inline constexpr int64_t kCodeBadAccessType = ERROR_INVALID_PARAMETER;
inline constexpr int64_t kCodeTimedOut = ERROR_INTERNET_TIMEOUT;
inline const std::vector<int64_t> kCodesOfAnUntrustedCertificate = {ERROR_INTERNET_INVALID_CA,
                                                                    ERROR_INTERNET_SEC_CERT_ERRORS};
inline constexpr int64_t kFileTooLarge = ERROR_FILE_TOO_LARGE;
inline constexpr int64_t kNoSpace = ERROR_DISK_FULL;
// Start's texts carry the system's codes.
inline constexpr int kErrorNoFolder = ERROR_PATH_NOT_FOUND;
inline constexpr int kErrorPastTheEnd = ERROR_HANDLE_EOF;
#else
inline const std::vector<int64_t> kCodesOfACutBody = {CURLE_PARTIAL_FILE};
inline constexpr int64_t kCodeCannotConnect = CURLE_COULDNT_CONNECT;
inline constexpr int64_t kCodeBadAccessType = CURLE_BAD_FUNCTION_ARGUMENT;
inline constexpr int64_t kCodeTimedOut = CURLE_OPERATION_TIMEDOUT;
inline const std::vector<int64_t> kCodesOfAnUntrustedCertificate = {CURLE_PEER_FAILED_VERIFICATION};
inline constexpr int64_t kFileTooLarge = EFBIG;
inline constexpr int64_t kNoSpace = ENOSPC;
inline constexpr int kErrorNoFolder = ENOENT;
inline constexpr int kErrorPastTheEnd = EINVAL;
#endif

}  // namespace orvane::test
