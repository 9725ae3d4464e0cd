// The brand texts are whole GBK texts of the lengths the device records and
// the rules expect; the names are ours.
#include <gtest/gtest.h>

#include "core/brands.h"
#include "core/util/gbk.h"

namespace orvane {
namespace {

TEST(Brands, TextsAreWholeGbkTextsOfTheirLengths) {
  struct Case {
    std::string_view gbk;
    const char* text;
    size_t bytes;
  };
  const Case cases[] = {
      {brands::kBrand7, "翠岭哨智能电子GD", 16},
      {brands::kBrand8, "翠岭哨A8", 8},
      {brands::kBrand10, "翠岭哨B9", 8},
      {brands::kBrand11, "云梧星渚导航", 12},
      {brands::kBrand12, "云梧星渚导航电子科技有限", 24},
      {brands::kBrand15NoClock, "晨曦哨兵", 8},
      {brands::kBrand16NoRange, "青岚雷达S1", 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.gbk.size(), c.bytes) << c.text;
    EXPECT_EQ(GbkToUtf8(c.gbk), c.text);
  }
  // Builds of the two brands that change the settings dialog can be made.
  EXPECT_EQ(brands::BrandById(15), brands::kBrand15NoClock);
  EXPECT_EQ(brands::BrandById(16), brands::kBrand16NoRange);
}

}  // namespace
}  // namespace orvane
