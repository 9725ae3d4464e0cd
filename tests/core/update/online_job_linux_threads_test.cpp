// A front end that closes while the job's archiver runs: the archiver is
// ended, the job comes back at once and asks for no folder to be opened.
// (A shell script stands in for an archiver that hangs.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "core/net/test_http_server.h"
#include "core/update/closed_online_job.h"
#include "sim/sample_archive.h"

namespace orvane {
namespace {

using test::CloseDuringOnlineJob;
using test::ClosedJob;

TEST(OnlineJobThreads, ClosingEndsARunningArchiver) {
  test::ScopedRuntimeDir runtime;
  test::TestHttpServer server;
  const std::string archive = runtime.Path() + "/pkg.zip";
  ASSERT_TRUE(sim::WriteArchive(archive, {sim::FileItem("u.qzv", "x")}, nullptr));
  server.SetText("pkg.zip", test::ReadWholeFile(archive));
  const std::string hang = runtime.Path() + "/hang";
  std::ofstream(hang) << "#!/bin/sh\nsleep 30\n";
  ::chmod(hang.c_str(), 0755);

  test::JobRig rig(test::FactoryDevice());
  ASSERT_TRUE(rig.Connect());
  const test::ExpectedImage unchanged(*rig.device);
  const ClosedJob closed =
      CloseDuringOnlineJob(rig, server.Url("/text/pkg.zip"),
                           {{hang, ArgumentForm::Extract}, {"", ArgumentForm::BuiltIn}},
                           std::chrono::milliseconds(300));
  EXPECT_LT(closed.afterClosing, std::chrono::seconds(5));
  EXPECT_EQ(closed.result.verdict, kVerdictNoUpdateFile);
  EXPECT_TRUE(rig.observer.shownFolders.empty());
  EXPECT_TRUE(unchanged.Matches(*rig.device));
}

}  // namespace
}  // namespace orvane
