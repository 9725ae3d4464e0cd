/*
 * Decides whether this build may serve a device by trying a fixed chain of brand rules against the
 * device's 256-byte brand page, and handles the device's date stamps: it turns a seconds count
 * into "yyyymmdd", checks that eight digits name a real calendar day, and flags a stamp too far
 * past today. The rule check and the date helpers share only the leap-year test.
 */
#include "core/session/brand_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/brands.h"

namespace orvane {

namespace {

// Compares only the first text.size() bytes of the page, with no terminator check, so a page
// holding "ABCD" begins with "AB".
bool BeginsWith(const std::array<uint8_t, 256>& page, std::string_view text) {
  return text.size() <= page.size() &&
         std::equal(text.begin(), text.end(), page.begin(),
                    [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// Text longer than 256 bytes is cut off. The rest of the page stays zero, which also serves as the
// terminator.
std::array<uint8_t, 256> BrandPageOf(std::string_view text) {
  std::array<uint8_t, 256> page{};
  std::copy_n(text.begin(), std::min(text.size(), page.size()), page.begin());
  return page;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

BrandDecision CheckDeviceBrand(const std::array<uint8_t, 256>& brand, int32_t settingsGen,
                               std::string_view build) {
  using namespace brands;
  BrandDecision d;
  d.accepted = true;
  // A build whose first 21 characters equal kUnbranded accepts every device and leaves its page
  // alone. A shorter build compares whole.
  if (build.substr(0, 21) == kUnbranded) {
    d.rule = 1;
  } else if (std::all_of(brand.begin(), brand.end(), [](uint8_t b) { return b == 0xFF; })) {
    d.rule = 2;
    d.rewrite = true;
    d.newBrand = BrandPageOf(build);
  } else if (BeginsWith(brand, build)) {
    d.rule = 3;
  } else if (BeginsWith(brand, kBrand1) && build == kBrand2 && settingsGen <= 1) {
    d.rule = 4;
    d.rewrite = true;
    d.newBrand = BrandPageOf(kBrand2);
  } else if (BeginsWith(brand, kBrand7) && (build == kBrand8 || build == kBrand10)) {
    d.rule = 5;
  } else if ((build == kBrand11 || build == kBrand12) &&
             (BeginsWith(brand, kBrand11) || BeginsWith(brand, kBrand12))) {
    d.rule = 6;
  } else if (build == kBrand7 && (BeginsWith(brand, kBrand13) || BeginsWith(brand, kBrand14))) {
    d.rule = 7;
  } else {
    d.rule = 8;
    d.accepted = false;
  }
  return d;
}

// Walks whole years from 1970, then whole months, so the rest is the day of the month. For
// example, 0 gives "19700101", and 31*86400 gives "19700201".
std::string FormatDateStamp(uint32_t s) {
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1970;
  for (;;) {
    const uint32_t yearSeconds = (IsLeap(year) ? 366u : 365u) * 86400u;
    if (s < yearSeconds) break;
    s -= yearSeconds;
    ++year;
  }
  int month = 0;
  for (; month < 11; ++month) {
    const uint32_t days = uint32_t(kMonthDays[month] + (month == 1 && IsLeap(year) ? 1 : 0));
    if (s < days * 86400u) break;
    s -= days * 86400u;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month + 1, int(s / 86400 + 1));
  return text;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 13 and 14 of the previous year, so the leap day ends a
  // year. Checked on 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 584388+135080-719468 =
  // 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool IsDateNumber(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const int year = std::atoi(std::string(text.substr(0, 4)).c_str());
  const int month = std::atoi(std::string(text.substr(4, 2)).c_str());
  const int day = std::atoi(std::string(text.substr(6, 2)).c_str());
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Year 0000 is refused. A 29 February passes only in a leap year, so "20240229" is accepted and
  // "20230229" is not.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  return day <= kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

bool IsImplausibleDeviceDate(std::string_view dateText, int64_t nowSeconds) {
  if (dateText.empty()) return false;
  if (!IsDateNumber(dateText)) return true;
  const std::string t(dateText);
  const int64_t days = DaysFromCivil(std::atoi(t.substr(0, 4).c_str()), std::atoi(t.substr(4, 2).c_str()),
                                     std::atoi(t.substr(6, 2).c_str()));
  // Rounds toward minus infinity, so -1 second is day -1, not day 0.
  const int64_t today = (nowSeconds >= 0 ? nowSeconds : nowSeconds - 86399) / 86400;
  // Up to 31 days ahead is still plausible. If today is 1970-01-01 (day 0), then 19700201 (day 31)
  // passes and 19700202 does not.
  return days - today > 31;
}

}  // namespace orvane
