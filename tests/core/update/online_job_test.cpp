// The online road of an update job against a local HTTP server, on every
// platform: archive download, type check, unpacking, the update itself, and
// every verdict of the way with the device left untouched. Linux unpacks
// with its built-in extractor, Windows with a stand-in for 7-Zip's 7z.exe.
#include <gtest/gtest.h>

#include "core/net/test_http_server.h"
#include "core/net/version_check.h"
#include "core/update/archive_source.h"
#include "core/update/temp_dir.h"
#include "job_rig.h"
#include "sim/sample_archive.h"

namespace orvane {
namespace {

using test::ExpectedImage;
using test::JobRig;

// The archiver that reads the test's zip archives here, and its name in a
// job's detail.
#ifdef _WIN32
std::string GoodArchiverName() { return test::HostPath(ORVANE_TEST_7Z); }
// One entry: the host path of the test's 7z program, run with the Extract argument form; a
// successful job's detail names the same path after "unpacked with".
ArchiverTable GoodArchivers() { return {{GoodArchiverName(), ArgumentForm::Extract}}; }
#else
// With no program path, the job's detail names the extractor as "built-in".
std::string GoodArchiverName() { return "built-in"; }
// An empty program name with the BuiltIn form selects the built-in extractor.
ArchiverTable GoodArchivers() { return {{"", ArgumentForm::BuiltIn}}; }
#endif

// Each test gets a fresh runtime folder, a local HTTP server, a connected factory device and the
// bytes of a valid update file. Archives are built in the scratch folder and served from there,
// while the job unpacks in its own work folder under the private directory.
class OnlineJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty scratch path means the runtime folder could not be made, and every path below would
    // be wrong.
    ASSERT_FALSE(m_scratch.empty());
    // pkg.zip is the archive most tests serve, so its work folder is worked out once here.
    m_work = Work("pkg");
    ASSERT_TRUE(m_rig.Connect());
    m_contents = sim::SampleUpdateContents(test::SmallSizes(), test::BuildBrandBytes());
    std::string error;
    // Built from the same contents the expected image is computed from, so a success can be
    // checked byte for byte.
    const auto bytes = BuildUpdateFile(m_contents, &error);
    ASSERT_TRUE(bytes) << error;
    // Kept as a string so it can go into archive items and be served directly as a body.
    m_update.assign(bytes->begin(), bytes->end());
  }
  // Removes the scratch folder along with the archives written into it.
  void TearDown() override { DeleteTree(m_scratch); }

  // A job's work folder for an archive named BASE.EXT, as the job names it.
  std::string Work(const std::string& base) const {
    // PrivateDir() ends in a separator, since the traversal check joins a file name straight onto
    // it. The separator is dropped before "/" and the base are added, so for pkg.zip this gives
    // the private directory followed by "/pkg".
    std::string dir = m_runtime.PrivateDir();
    dir.pop_back();
    return dir + "/" + base;
  }

  // Serves an archive of `items` as /text/NAME and returns its URL.
  std::string Serve(const std::string& name, const std::vector<sim::ArchiveItem>& items) {
    // The archive is written to disk first, then its bytes are served; a failed write is recorded
    // but the URL is still returned.
    const std::string path = m_scratch + test::kSep + name;
    std::string error;
    EXPECT_TRUE(sim::WriteArchive(path, items, &error)) << error;
    m_server.SetText(name, test::ReadWholeFile(path));
    return m_server.Url("/text/" + name);
  }
  // Each call builds a new job and a new archive source, so no state carries from one case to the
  // next. The observer goes to the source so the folders the job asks to show are recorded.
  JobResult Run(const std::string& url, ArchiverTable table = GoodArchivers()) {
    CUpdateJob job(m_rig.session, m_rig.observer);
    job.m_strArchiveUrl = url;
    ArchiveSourceOptions options;
    options.observer = &m_rig.observer;
    options.archivers = std::move(table);
    job.m_archiveSource = MakeArchiveSource(options);
    // Cleared first so shownFolders holds only this run's requests.
    m_rig.observer.shownFolders.clear();
    return job.RunUpdate();
  }

  test::ScopedRuntimeDir m_runtime;
  // Declared after m_runtime, so it is set from an already made folder.
  const std::string m_scratch = m_runtime.Path();
  test::TestHttpServer m_server;
  JobRig m_rig{test::FactoryDevice()};
  UpdateFileContents m_contents;
  std::string m_update, m_work;
};

TEST_F(OnlineJobTest, TheWholeRoadLeavesTheExpectedImage) {
  const ExpectedImage expected = test::FactoryImageAfter(m_rig, m_contents);
  // The update file sits in a subfolder under an upper-case extension, next to a file that is not
  // one, and must still be found and applied.
  const std::string url = Serve("pkg.zip", {sim::FileItem("readme.txt", "read me"),
                                            sim::FileItem("data/Update.QZV", m_update)});
  const JobResult r = Run(url);
  ASSERT_EQ(r.outcome, JobOutcome::Success) << r.verdict << " " << r.detail;
  EXPECT_EQ(r.verdict, kVerdictSuccess);
  EXPECT_EQ(r.detail, "unpacked with " + GoodArchiverName());
  EXPECT_TRUE(expected.Matches(*m_rig.device));
  // Exactly two phases are reported, unpacking and then updating.
  EXPECT_EQ(m_rig.observer.phases,
            (std::vector<std::string>{kPhaseTextUnpacking, kPhaseTextUpdating}));
  EXPECT_TRUE(m_rig.observer.shownFolders.empty());
  // The archive stays in its work folder; the extraction folder goes.
  EXPECT_TRUE(test::Exists(m_work + "/pkg.zip"));
  EXPECT_FALSE(test::Exists(m_work + "/TmpTmp"));
  // Reconnecting reads the version the updated device now reports.
  ASSERT_TRUE(m_rig.Connect());
  EXPECT_EQ(m_rig.session.m_nDeviceVersion, 20261120);
}

// Each case must end with its own verdict, no page writes and an unchanged image; the folder
// column says which work folder, if any, the job asks the front end to show.
TEST_F(OnlineJobTest, EveryFailureHasItsVerdictAndLeavesTheDeviceAlone) {
  const ExpectedImage unchanged(*m_rig.device);
  const std::string good = Serve("pkg.zip", {sim::FileItem("u.qzv", m_update)});
  const std::string zipBytes = test::ReadWholeFile(m_scratch + test::kSep + "pkg.zip");
  // The same good zip bytes are served under an upper-case extension, and the update file itself
  // under .txt. Both fail, although the bytes under pkg.ZIP are a good archive.
  m_server.SetText("pkg.ZIP", zipBytes);
  m_server.SetText("pkg.txt", m_update);
  // An HTML body under a .zip name passes the name but holds no update file.
  m_server.SetText("page.zip", "<html>moved</html>");
  const std::string empty = Serve("empty.zip", {sim::FileItem("readme.txt", "nothing here")});
  // The entry's name climbs two folders up; the checks after the loop make sure it landed in
  // neither the scratch folder nor the private directory.
  const std::string hostile = Serve("hostile.zip", {sim::FileItem("../../escape.qzv", m_update)});
  // 3000 bytes of 'g' named like an update file are found but fail the format check, with no
  // folder shown.
  const std::string garbage = Serve("garbage.zip", {sim::FileItem("u.qzv", std::string(3000, 'g'))});
  (void)good;

  struct Case {
    const char* label;
    std::string url;
    ArchiverTable table;
    std::string verdict;
    std::string folder;  // the folder the job asks to show
  } cases[] = {
      {"upper-case extension", m_server.Url("/text/pkg.ZIP"), GoodArchivers(), kVerdictNoUpdateFile,
       Work("pkg")},
      {"not an archive type", m_server.Url("/text/pkg.txt"), GoodArchivers(), kVerdictNoUpdateFile,
       Work("pkg")},
      {"download fails", m_server.Url("/status/404.zip"), GoodArchivers(),
       std::string(kTextDownloadError), ""},
      {"no archiver", m_server.Url("/text/pkg.zip"), {{"no-such-archiver", ArgumentForm::Extract}},
       kVerdictNoArchiver, Work("pkg")},
      {"a page instead of an archive", m_server.Url("/text/page.zip"), GoodArchivers(),
       kVerdictNoUpdateFile, Work("page")},
      {"no update file", empty, GoodArchivers(), kVerdictNoUpdateFile, Work("empty")},
      {"traversal entry", hostile, GoodArchivers(), kVerdictNoUpdateFile,
       Work("hostile")},
      {"update file of no format", garbage, GoodArchivers(), std::string(kVerdictFormat) + "-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Pages are counted before each run, so each case is checked on its own.
    const auto pagesBefore = m_rig.device->GetStats().pagesWritten;
    const JobResult r = Run(c.url, c.table);
    EXPECT_EQ(r.outcome, JobOutcome::Failed);
    EXPECT_EQ(r.verdict, c.verdict) << r.detail;
    // The verdict names Windows programs; the line under it says what works here.
    if (c.verdict == kVerdictNoArchiver) {
      // The advice is both the whole detail and part of the reason text.
      EXPECT_EQ(r.detail, NoArchiverAdvice());
      EXPECT_NE(r.reason.find(NoArchiverAdvice()), std::string::npos) << r.reason;
    }
    EXPECT_EQ(r.folderToShow, c.folder);
    // The observer must have seen exactly the one folder the case names, or none when it names
    // none.
    EXPECT_EQ(m_rig.observer.shownFolders,
              c.folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.folder});
    EXPECT_EQ(m_rig.device->GetStats().pagesWritten, pagesBefore);
    EXPECT_TRUE(unchanged.Matches(*m_rig.device));
    // The extraction folder does not outlive a failed run.
    EXPECT_FALSE(test::Exists(c.folder + "/TmpTmp"));
  }
  // The traversal entry reached neither folder.
  EXPECT_FALSE(test::Exists(m_scratch + test::kSep + "escape.qzv"));
  EXPECT_FALSE(test::Exists(m_runtime.PrivateDir() + "escape.qzv"));
}

// The archive is held to the unpacking limit before a byte of it is
// written, and an endless answer is cut there.
TEST_F(OnlineJobTest, TheArchiveIsHeldToTheUnpackingLimit) {
  const ExpectedImage unchanged(*m_rig.device);
  const std::string url = Serve("pkg.zip", {sim::FileItem("u.qzv", m_update)});
  // Measured from the file on disk, which holds the same bytes the server sends.
  const uint64_t archiveBytes = test::ReadWholeFile(m_scratch + test::kSep + "pkg.zip").size();
  // One byte under the archive's size must stop the download before anything is written, and the
  // endless body must be cut at the 200000-byte limit; both end with the download error.
  struct Case {
    std::string url;
    uint64_t limit;
    const char* detail;
  } cases[] = {
      {url, archiveBytes - 1, "nothing was written"},
      {m_server.Url("/endless.zip"), 200000, "cut there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CUpdateJob job(m_rig.session, m_rig.observer);
    job.m_strArchiveUrl = c.url;
    ArchiveSourceOptions options;
    options.archivers = GoodArchivers();
    // Only the size limit differs from a good run, so it alone decides the outcome.
    options.limits.maxBytes = c.limit;
    job.m_archiveSource = MakeArchiveSource(options);
    const JobResult r = job.RunUpdate();
    EXPECT_EQ(r.verdict, kTextDownloadError);
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    EXPECT_TRUE(unchanged.Matches(*m_rig.device));
  }
}

// An archive that trickles in below the speed floor ends the job with the
// download's failure, says why in Chinese, and leaves the device alone.
TEST_F(OnlineJobTest, AnArchiveBelowTheSpeedFloorEndsTheJob) {
  const ExpectedImage unchanged(*m_rig.device);
  CUpdateJob job(m_rig.session, m_rig.observer);
  job.m_strArchiveUrl = m_server.Url("/paced/1000/1/100");
  ArchiveSourceOptions options;
  options.archivers = GoodArchivers();
  // The detail names the first number as the floor in bytes a second, and the paced body from the
  // server falls under it.
  options.minSpeed = {2000, 300};
  job.m_archiveSource = MakeArchiveSource(options);
  const JobResult r = job.RunUpdate();
  EXPECT_EQ(r.outcome, JobOutcome::Failed);
  EXPECT_EQ(r.verdict, kTextDownloadError);
  // The kind, not only the verdict, tells a slow download apart from other download errors.
  EXPECT_EQ(r.why.kind, JobReasonKind::DownloadTooSlow);
  EXPECT_NE(r.reason.find("太慢"), std::string::npos) << r.reason;
  EXPECT_NE(r.detail.find("fewer than 2000 bytes a second"), std::string::npos) << r.detail;
  EXPECT_TRUE(unchanged.Matches(*m_rig.device));
}

TEST_F(OnlineJobTest, AStaleExtractionFolderIsNeverSearched) {
  const ExpectedImage unchanged(*m_rig.device);
  const std::string url = Serve("pkg.zip", {sim::FileItem("readme.txt", "no update here")});
  std::string error;
  // The private directory must exist before the work folder and its TmpTmp can be made inside it.
  ASSERT_FALSE(PrivateTempDir(&error).empty()) << error;
  ASSERT_TRUE(MakeWorkFolder(m_work, &error)) << error;
  ASSERT_TRUE(MakeWorkFolder(m_work + "/TmpTmp", &error)) << error;
  // A valid update file is left in TmpTmp while the archive holds none, so any success would mean
  // the stale folder was searched.
  test::WriteWholeFile(m_work + "/TmpTmp/left-over.qzv", m_update);
  const JobResult r = Run(url);
  EXPECT_EQ(r.verdict, kVerdictNoUpdateFile);
  EXPECT_TRUE(unchanged.Matches(*m_rig.device));
}

TEST_F(OnlineJobTest, AClosingFrontEndGetsNoFolderToOpen) {
  const std::string url = Serve("pkg.zip", {sim::FileItem("readme.txt", "x")});
  CUpdateJob job(m_rig.session, m_rig.observer);
  job.m_strArchiveUrl = url;
  ArchiveSourceOptions options;
  options.archivers = GoodArchivers();
  job.m_archiveSource = MakeArchiveSource(options);
  // Set before the run, as a closing front end would. Without it, this readme-only archive would
  // end with its work folder shown, as the no-update-file case does.
  job.m_bStopping = true;
  const JobResult r = job.RunUpdate();
  EXPECT_EQ(r.verdict, kVerdictNoUpdateFile);
  EXPECT_TRUE(m_rig.observer.shownFolders.empty());
}

}  // namespace
}  // namespace orvane
