// A front end that closes while the job downloads its archive: the download
// is ended and the job comes back at once, on every platform.
#include <gtest/gtest.h>

#include <chrono>

#include "core/net/test_http_server.h"
#include "core/update/closed_online_job.h"

namespace orvane {
namespace {

using test::CloseDuringOnlineJob;
using test::ClosedJob;

TEST(OnlineJobThreads, ClosingEndsARunningDownload) {
  test::ScopedRuntimeDir runtime;
  test::TestHttpServer server;  // /slow trickles for about ten seconds
  test::JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  const test::ExpectedImage unchanged(*rig.device);
  const ClosedJob closed =
      CloseDuringOnlineJob(rig, server.Url("/slow"), PlatformArchivers(), std::chrono::milliseconds(200));
  EXPECT_LT(closed.afterClosing, std::chrono::seconds(2));
  EXPECT_EQ(closed.result.outcome, JobOutcome::Failed);
  EXPECT_TRUE(unchanged.Matches(*rig.device));
}

}  // namespace
}  // namespace orvane
