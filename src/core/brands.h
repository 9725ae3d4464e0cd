// Brand texts: raw GBK bytes as the device stores them, compared byte for
// byte. The build brand is chosen when the project is configured
// (-DORVANE_BUILD_BRAND=N for brand N; empty for the unbranded build, which
// serves every device).
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::brands {

using namespace std::string_view_literals;

inline constexpr std::string_view kBrand1 = "\xbf\xad\xce\xac\xb4\xef\xb5\xe7\xd7\xd3\x53"sv;  // 凯维达电子S
inline constexpr std::string_view kBrand1Short = "\xbf\xad\xce\xac\xb4\xef"sv;  // 凯维达
inline constexpr std::string_view kBrand2 = "\xc8\xf0\xbf\xcb\x54"sv;  // 瑞克T
inline constexpr std::string_view kBrand3 = "\xd0\xc7\xcd\xbe\xb4\xef"sv;  // 星途达
inline constexpr std::string_view kBrand5 = "\xb0\xb2\xd0\xd0\xd5\xdf\xb5\xe7\xd7\xd3"sv;  // 安行者电子
inline constexpr std::string_view kBrand6 = "\xd3\xa5\xd1\xdb"sv;  // 鹰眼
inline constexpr std::string_view kBrand7 =  // 翠岭哨智能电子GD
    "\xb4\xe4\xc1\xeb\xc9\xda\xd6\xc7\xc4\xdc\xb5\xe7\xd7\xd3\x47\x44"sv;
inline constexpr std::string_view kBrand8 = "\xb4\xe4\xc1\xeb\xc9\xda\x41\x38"sv;  // 翠岭哨A8
inline constexpr std::string_view kBrand10 = "\xb4\xe4\xc1\xeb\xc9\xda\x42\x39"sv;  // 翠岭哨B9
inline constexpr std::string_view kBrand11 = "\xd4\xc6\xce\xe0\xd0\xc7\xe4\xbe\xb5\xbc\xba\xbd"sv;  // 云梧星渚导航
inline constexpr std::string_view kBrand12 =  // 云梧星渚导航电子科技有限
    "\xd4\xc6\xce\xe0\xd0\xc7\xe4\xbe\xb5\xbc\xba\xbd\xb5\xe7\xd7\xd3\xbf\xc6\xbc\xbc\xd3\xd0\xcf\xde"sv;
inline constexpr std::string_view kBrand13 = "\xc0\xd7\xf6\xaa\xd1\xdb"sv;  // 雷霆眼
inline constexpr std::string_view kBrand14 = "RADARX"sv;  // ASCII

static_assert(kBrand1.size() == 11 && kBrand2.size() == 5 && kBrand3.size() == 6 &&
              kBrand5.size() == 10 && kBrand6.size() == 4 && kBrand7.size() == 16 &&
              kBrand8.size() == 8 && kBrand10.size() == 8 && kBrand11.size() == 12 &&
              kBrand12.size() == 24 && kBrand13.size() == 6 && kBrand14.size() == 6);

// Brands whose builds change the settings dialog: a build of the
// clock-suppressing brand offers no time zone (nor 12-hour clock); a build
// whose brand has the range-suppressing brand's first 8 bytes as its own
// shows band labels without their frequency ranges.
inline constexpr std::string_view kBrand15NoClock = "\xb3\xbf\xea\xd8\xc9\xda\xb1\xf8"sv;  // 晨曦哨兵
inline constexpr std::string_view kBrand16NoRange = "\xc7\xe0\xe1\xb0\xc0\xd7\xb4\xef\x53\x31"sv;  // 青岚雷达S1
inline constexpr size_t kNoRangeCompareBytes = 8;
static_assert(kBrand15NoClock.size() == 8 && kBrand16NoRange.size() == 10);

// 21 spaces: the unbranded build.
inline constexpr std::string_view kUnbranded = "                     "sv;
static_assert(kUnbranded.size() == 21);

#ifndef ORVANE_BUILD_BRAND_ID
#define ORVANE_BUILD_BRAND_ID 0
#endif

inline constexpr std::string_view BrandById(int id) {
  switch (id) {
    case 1: return kBrand1;
    case 2: return kBrand2;
    case 3: return kBrand3;
    case 5: return kBrand5;
    case 6: return kBrand6;
    case 7: return kBrand7;
    case 8: return kBrand8;
    case 10: return kBrand10;
    case 11: return kBrand11;
    case 12: return kBrand12;
    case 13: return kBrand13;
    case 14: return kBrand14;
    case 15: return kBrand15NoClock;
    case 16: return kBrand16NoRange;
    default: return kUnbranded;
  }
}

// The brand compiled into this build.
inline constexpr std::string_view kBuildBrand = BrandById(ORVANE_BUILD_BRAND_ID);
static_assert(kBuildBrand.size() <= 21, "a build brand holds at most 21 bytes");

inline constexpr bool IsUnbrandedBuild() { return kBuildBrand == kUnbranded; }

}  // namespace orvane::brands
