// The archivers' rules that hold on every platform.
#include <gtest/gtest.h>

#include "core/update/archivers.h"

namespace orvane {
namespace {

TEST(ArchiveType, LowerCaseExtensionsOnly) {
  EXPECT_TRUE(IsArchiveType("/t/a.zip"));
  EXPECT_TRUE(IsArchiveType("/t/a.rar"));
  EXPECT_TRUE(IsArchiveType("/t/a.7z"));
  EXPECT_TRUE(IsArchiveType("/t/azip"));  // the last characters decide
  EXPECT_FALSE(IsArchiveType("/t/a.RAR"));
  EXPECT_FALSE(IsArchiveType("/t/a.Zip"));
  EXPECT_FALSE(IsArchiveType("/t/a.txt"));
  EXPECT_FALSE(IsArchiveType(""));
}

}  // namespace
}  // namespace orvane
