// The archiver table, running programs without a shell, the built-in
// extractor and its refusals, and the search across rows.
#include "test_files.h"
#include "core/update/archivers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/update/file_helpers.h"
#include "sim/sample_archive.h"

namespace orvane {
namespace {

using sim::ArchiveItem;
using sim::FileItem;
using sim::LinkItem;
using Status = UnpackResult::Status;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class ArchiversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "orvane-arc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl + "/";
    ASSERT_EQ(::mkdir((m_root + "outside").c_str(), 0700), 0);
    std::ofstream(m_root + "outside/precious") << "keep";
    m_dest = m_root + "work/TmpTmp";
    ASSERT_EQ(::mkdir((m_root + "work").c_str(), 0700), 0);
  }
  void TearDown() override { DeleteTree(m_root); }

  std::string Archive(const std::string& name, const std::vector<ArchiveItem>& items) {
    const std::string path = m_root + "work/" + name;
    std::string error;
    EXPECT_TRUE(sim::WriteArchive(path, items, &error)) << error;
    return path;
  }
  // A program: a script run as it is (no shell of ours).
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = m_root + "bin/" + name;
    ::mkdir((m_root + "bin").c_str(), 0700);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A stand-in for 7-Zip (the extract form): "l -slt -ba ARCHIVE" prints
  // `listing`; "x ARCHIVE -aoa -y -oDEST" runs `extract` with $D = DEST. Any
  // other call writes nothing.
  std::string Fake(const std::string& name, const std::string& listing, const std::string& extract) {
    return Script(name, "if [ \"$1\" = l ]; then\ncat <<'LISTING'\n" + listing +
                            "\nLISTING\nexit 0\nfi\ncase \"$5\" in -o/*) D=\"${5#-o}\" ;; *) exit 9 ;; esac\n" +
                            extract);
  }
  // Nothing appeared beside the work folder and nothing outside changed.
  void ExpectNothingOutside() {
    std::vector<DirEntry> top;
    const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(ListFolderAt(fd, top));
    ::close(fd);
    for (const DirEntry& e : top)
      EXPECT_TRUE(e.name == "outside" || e.name == "work" || e.name == "bin") << e.name;
    EXPECT_EQ(test::ReadWholeFile(m_root + "outside/precious"), "keep");
    const int out = ::open((m_root + "outside").c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<DirEntry> inside;
    ASSERT_TRUE(ListFolderAt(out, inside));
    ::close(out);
    EXPECT_EQ(inside.size(), 1u);
  }

  std::string m_root, m_dest;
  const ArchiverTable m_builtIn{{"", ArgumentForm::BuiltIn}};
};

// The no-archiver verdict recommends Windows programs; here the user learns
// what the built-in extractor reads and what to install from the distribution.
TEST(Archivers, NoArchiverAdviceNamesWhatWorksHere) {
  const std::string advice = NoArchiverAdvice();
  for (const char* what : {"zip", "7z", "rar", "7zz", "unrar"}) EXPECT_NE(advice.find(what), std::string::npos) << what;
  EXPECT_EQ(advice.find("WinRar"), std::string::npos);
}

TEST_F(ArchiversTest, RowsAreFoundOnPathWithTheirArgumentForms) {
  const std::string rar = Script("unrar", "exit 0");
  Script("7zz", "exit 0");
  std::ofstream(m_root + "bin/7z") << "not executable";
  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  ::setenv("PATH", ("::relative:" + m_root + "bin").c_str(), 1);

  // The built-in extractor first; the programs for what it cannot read.
  const ArchiverTable table = PlatformArchivers();
  ASSERT_EQ(table.size(), 4u);
  ArchiverCommand c;
  ASSERT_TRUE(FindArchiver(table, 0, "/d/TmpTmp", "/d/a.7z", c));
  EXPECT_TRUE(c.builtIn);
  EXPECT_EQ(c.row, 0u);
  ASSERT_TRUE(FindArchiver(table, 1, "/d/TmpTmp", "/d/a b.rar", c));
  EXPECT_EQ(c.row, 1u);
  EXPECT_EQ(c.program, rar);
  EXPECT_EQ(c.listArguments, (std::vector<std::string>{"lb", "-p-", "/d/a b.rar"}));
  EXPECT_EQ(c.arguments, (std::vector<std::string>{"x", "-o+", "-y", "/d/a b.rar", "*.*", "/d/TmpTmp/"}));
  ASSERT_TRUE(FindArchiver(table, 2, "/d/TmpTmp", "/d/a.7z", c));
  EXPECT_EQ(c.program, m_root + "bin/7zz");
  EXPECT_EQ(c.listArguments, (std::vector<std::string>{"l", "-slt", "-ba", "/d/a.7z"}));
  EXPECT_EQ(c.arguments, (std::vector<std::string>{"x", "/d/a.7z", "-aoa", "-y", "-o/d/TmpTmp"}));
  // 7z is there but cannot be run: no row is left.
  EXPECT_FALSE(FindArchiver(table, 3, "/d/TmpTmp", "/d/a.7z", c));
  EXPECT_FALSE(FindArchiver({{"no-such-archiver", ArgumentForm::Extract}}, 0, "/d", "/a.zip", c));
  ::setenv("PATH", old.c_str(), 1);
}

TEST_F(ArchiversTest, ProgramsGetTheirWordsAsTheyAreAndNoInput) {
  const std::string record = m_root + "args";
  const std::string program = Script(
      "record", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\ncat > '" + m_root +
                    "stdin'\nexit 3");
  const std::vector<std::string> words = {"x", "a b.zip", "$(touch " + m_root + "pwned)", "; ls", "-o'q\"'"};
  int exitCode = -1;
  ASSERT_TRUE(RunAndWait(program, words, exitCode));
  EXPECT_EQ(exitCode, 3);
  std::string expected;
  for (const std::string& w : words) expected += w + "\n";
  EXPECT_EQ(test::ReadWholeFile(record), expected);
  EXPECT_FALSE(Exists(m_root + "pwned"));
  EXPECT_EQ(test::ReadWholeFile(m_root + "stdin"), "");

  EXPECT_FALSE(RunAndWait(m_root + "bin/missing", {}, exitCode));

  // A raised stop ends a program that would run on.
  std::atomic<bool> stop{false};
  const std::string sleeper = Script("sleeper", "sleep 30");
  std::thread raise([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunAndWait(sleeper, {}, exitCode, 0, &stop));
  raise.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(exitCode, 0);
}

TEST_F(ArchiversTest, TheBuiltInExtractorUnpacksZipAnd7z) {
  const std::string body(70000, 'u');
  for (const char* name : {"pkg.zip", "pkg.7z"}) {
    const std::string archive = Archive(name, {{"data/", "", ArchiveItem::Kind::Folder, ""},
                                               FileItem("data/readme.txt", "hello"),
                                               FileItem("data/UPDATE.QZV", body),
                                               LinkItem("data/current", "UPDATE.QZV")});
    const UnpackResult r = UnpackUpdateArchive(m_builtIn, archive, m_dest);
    ASSERT_EQ(r.status, Status::Found) << name << ": " << r.detail;
    EXPECT_EQ(r.updateFile, m_dest + "/data/UPDATE.QZV");
    EXPECT_EQ(r.archiver, "built-in");
    EXPECT_EQ(test::ReadWholeFile(r.updateFile), body);
    EXPECT_EQ(test::ReadWholeFile(m_dest + "/data/readme.txt"), "hello");
  }
}

TEST_F(ArchiversTest, TheBuiltInExtractorUnpacksRar) {
  const std::string body(5000, 'r');
  const std::string archive = m_root + "work/pkg.rar";
  std::string error;
  ASSERT_TRUE(sim::WriteStoredRar(archive, {FileItem("notes.txt", "n"), FileItem("sub/Data.qzv", body)}, &error))
      << error;
  const UnpackResult r = UnpackUpdateArchive(m_builtIn, archive, m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.updateFile, m_dest + "/sub/Data.qzv");
  EXPECT_EQ(test::ReadWholeFile(r.updateFile), body);

  ASSERT_TRUE(sim::WriteStoredRar(archive, {FileItem("../evil.qzv", body)}, &error));
  EXPECT_EQ(UnpackUpdateArchive(m_builtIn, archive, m_dest).status, Status::Refused);
  ExpectNothingOutside();
}

TEST_F(ArchiversTest, SeveralUpdateFilesFollowTheWalkOrder) {
  const std::string archive = Archive("pkg.zip", {FileItem("b.qzv", "top"), FileItem("a/x.qzv", "nested"),
                                                 FileItem("c/y.qzv", "never")});
  const UnpackResult r = UnpackUpdateArchive(m_builtIn, archive, m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.updateFile, m_dest + "/b.qzv");
}

TEST_F(ArchiversTest, HostileOrBrokenArchivesAreRefusedAndNothingLeavesTheFolder) {
  const std::string big(5000, 'b');
  ExtractLimits small{1000, 100, 8, {}};
  ExtractLimits littleSpace;
  littleSpace.freeSpace = [](int) { return uint64_t(3000); };
  struct Case {
    const char* label;
    std::vector<ArchiveItem> items;
    const char* detail;
    ExtractLimits limits;
    Status status = Status::Refused;
  } cases[] = {
      {"dotdot", {FileItem("../evil.qzv", "x")}, "would leave", {}},
      {"inner dotdot", {FileItem("a/../../evil.qzv", "x")}, "would leave", {}},
      {"backslash dotdot", {FileItem("a\\..\\..\\evil.qzv", "x")}, "would leave", {}},
      {"drive", {FileItem("C:\\evil.qzv", "x")}, "would leave", {}},
      {"absolute", {FileItem(m_root + "evil.qzv", "x")}, "would leave", {}},
      {"absolute link", {LinkItem("link", m_root + "outside"), FileItem("link/evil.qzv", "x")}, "points out", {}},
      {"upward link", {LinkItem("up", "../../outside"), FileItem("up/evil.qzv", "x")}, "points out", {}},
      {"through a link", {LinkItem("in", "sub"), FileItem("in/x.qzv", "x")}, "passes through", {}},
      {"too large", {FileItem("x.qzv", big)}, "allowed size", small},
      {"beyond the free space", {FileItem("x.qzv", big)}, "free space (3000 bytes)", littleSpace},
      {"too many", {FileItem("1", ""), FileItem("2", ""), FileItem("3", ""), FileItem("x.qzv", "")},
       "too many", {1000, 3, 8, {}}},
      {"too deep", {FileItem("a/b/c/d/x.qzv", "x")}, "too deep", {1000, 100, 3, {}}},
      {"no update file", {FileItem("readme.txt", "x")}, "no .qzv file", {}, Status::NoUpdateFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = Archive("pkg.zip", c.items);
    const UnpackResult r = UnpackUpdateArchive(m_builtIn, archive, m_dest, c.limits);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.updateFile, "");
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    EXPECT_FALSE(Exists(m_dest)) << "the extraction folder is removed";
    ExpectNothingOutside();
  }

  // A download that is no archive, and a zip cut in half.
  std::ofstream(m_root + "work/page.zip") << "<html>not found</html>";
  UnpackResult r = UnpackUpdateArchive(m_builtIn, m_root + "work/page.zip", m_dest);
  EXPECT_EQ(r.status, Status::NoUpdateFile);
  EXPECT_NE(r.detail.find("not a zip, 7z or rar archive"), std::string::npos) << r.detail;
  const std::string whole = test::ReadWholeFile(Archive("cut.zip", {FileItem("x.qzv", std::string(100000, 'z'))}));
  std::ofstream(m_root + "work/cut.zip", std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  r = UnpackUpdateArchive(m_builtIn, m_root + "work/cut.zip", m_dest);
  EXPECT_EQ(r.status, Status::NoUpdateFile) << r.detail;
  ExpectNothingOutside();
}

TEST_F(ArchiversTest, ARowThatLeavesNoUpdateFileHandsOverToTheNext) {
  const std::string archive = Archive("pkg.zip", {FileItem("x.qzv", "data")});
  const std::string noop = Fake("noop", "Path = x.qzv\nSize = 4", "exit 0");
  const std::string writer = Fake("writer", "Path = made.qzv", "printf made > \"$D/made.qzv\"");
  const std::string unlisted = Script("unlisted", "exit 2");  // cannot read the archive

  UnpackResult r = UnpackUpdateArchive({{noop, ArgumentForm::Extract}, {"", ArgumentForm::BuiltIn}}, archive, m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.archiver, "built-in");
  EXPECT_EQ(test::ReadWholeFile(r.updateFile), "data");

  r = UnpackUpdateArchive({{writer, ArgumentForm::Extract}, {"", ArgumentForm::BuiltIn}}, archive, m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.archiver, writer);
  EXPECT_EQ(r.updateFile, m_dest + "/made.qzv");

  r = UnpackUpdateArchive({{unlisted, ArgumentForm::Extract}, {writer, ArgumentForm::Extract}}, archive, m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.archiver, writer);

  // Rows that exist but find nothing give "no update file"; no usable row at
  // all gives "no archiver".
  r = UnpackUpdateArchive({{noop, ArgumentForm::Extract}}, archive, m_dest);
  EXPECT_EQ(r.status, Status::NoUpdateFile);
  r = UnpackUpdateArchive({{m_root + "bin/none", ArgumentForm::Extract}, {"no-such-7z", ArgumentForm::Extract}},
                          archive, m_dest);
  EXPECT_EQ(r.status, Status::NoArchiver);
  EXPECT_FALSE(Exists(m_dest));
}

TEST_F(ArchiversTest, WhatAnExternalArchiverLeavesIsChecked) {
  const std::string archive = Archive("pkg.zip", {FileItem("x.qzv", "data")});
  struct Case {
    const char* label;
    std::string body;
  } cases[] = {
      {"link out", "printf x > \"$D/x.qzv\"; ln -s '" + m_root + "outside' \"$D/out\""},
      {"upward link", "printf x > \"$D/x.qzv\"; ln -s ../.. \"$D/up\""},
      {"second name outside", "ln '" + m_root + "outside/precious' \"$D/x.qzv\""},
      {"fifo", "printf x > \"$D/x.qzv\"; mkfifo \"$D/pipe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string program = Fake("fake", "Path = x.qzv", c.body);
    const UnpackResult r =
        UnpackUpdateArchive({{program, ArgumentForm::Extract}, {"", ArgumentForm::BuiltIn}}, archive, m_dest);
    EXPECT_EQ(r.status, Status::Refused) << r.detail;
    EXPECT_FALSE(Exists(m_dest));
    ExpectNothingOutside();
  }
  // Links that lead downwards only are fine.
  const std::string program =
      Fake("fake", "Path = s/x.qzv", "mkdir \"$D/s\"; printf x > \"$D/s/x.qzv\"; ln -s s/x.qzv \"$D/l\"");
  EXPECT_EQ(UnpackUpdateArchive({{program, ArgumentForm::Extract}}, archive, m_dest).status, Status::Found);
}

TEST_F(ArchiversTest, SevenZipUnpacksWhenInstalled) {
  ArchiverCommand c;
  if (!FindArchiver({{"7zz", ArgumentForm::Extract}}, 0, m_dest, "", c)) GTEST_SKIP() << "7zz is not installed";
  const ArchiverTable table{{"7zz", ArgumentForm::Extract}};
  for (const char* name : {"pkg.zip", "pkg.7z"}) {
    const std::string archive = Archive(name, {FileItem("dir/u.qzv", "seven")});
    const UnpackResult r = UnpackUpdateArchive(table, archive, m_dest);
    ASSERT_EQ(r.status, Status::Found) << name << ": " << r.detail;
    EXPECT_EQ(r.archiver, c.program);
    EXPECT_EQ(test::ReadWholeFile(r.updateFile), "seven");
  }
}

// 7-Zip would tame a hostile name its own way (cut back into the folder) and
// hand on what it kept; its listing is refused first, as the built-in
// extractor refuses the entry, so the outcome does not depend on what is
// installed.
TEST_F(ArchiversTest, HostileNamesGetTheSameRefusalFromEveryArchiver) {
  std::vector<ArchiverTable> tables = {m_builtIn};
  ArchiverCommand c;
  if (FindArchiver({{"7zz", ArgumentForm::Extract}}, 0, m_dest, "", c))
    tables.push_back({{"7zz", ArgumentForm::Extract}});
  const std::vector<ArchiveItem> hostile[] = {
      {FileItem("ok.qzv", "x"), FileItem("../evil.qzv", "x")},
      {FileItem("/abs/evil.qzv", "x")},
      {FileItem("ok.qzv", "x"), FileItem("a\\..\\..\\evil.qzv", "x")},
      {FileItem("C:\\evil.qzv", "x")},
  };
  for (const ArchiverTable& table : tables) {
    for (const auto& items : hostile) {
      SCOPED_TRACE((table[0].program.empty() ? "built-in " : table[0].program + " ") + items.back().name);
      const UnpackResult r = UnpackUpdateArchive(table, Archive("bad.zip", items), m_dest);
      EXPECT_EQ(r.status, Status::Refused) << r.detail;
      EXPECT_NE(r.detail.find("would leave the extraction folder"), std::string::npos) << r.detail;
      EXPECT_FALSE(Exists(m_dest));
      ExpectNothingOutside();
    }
  }
}

// The listing of a program comes first and is held to the name rules; a
// refused listing means the program never extracts.
TEST_F(ArchiversTest, AnExternalListingIsHeldToTheNameRulesBeforeItExtracts) {
  const std::string archive = Archive("pkg.zip", {FileItem("x.qzv", "data")});
  const std::string ran = m_root + "ran";
  ExtractLimits small{1000, 3, 4, {}};
  struct Case {
    const char* label;
    std::string listing;
    const char* detail;  // null: unpacked
  } cases[] = {
      {"plain", "Path = dir/u.qzv\nFolder = -\nSize = 4\nModified = 2024-05-17 10:00:00", nullptr},
      {"dotdot", "Path = ok.qzv\nSize = 1\n\nPath = ../evil.qzv\nSize = 1", "would leave"},
      {"inner dotdot", "Path = a/../../evil.qzv", "would leave"},
      {"absolute", "Path = /etc/evil.qzv", "would leave"},
      {"backslashes", "Path = ..\\..\\evil.qzv", "would leave"},
      {"drive", "Path = C:\\evil.qzv", "would leave"},
      {"a name split over lines", "Path = a\n../../evil.qzv\nSize = 1", "would leave"},
      {"too deep", "Path = a/b/c/d/e/x.qzv", "too deep"},
      {"too many", "Path = 1\n\nPath = 2\n\nPath = 3\n\nPath = 4", "too many"},
      {"sizes beyond the limit", "Path = x.qzv\nSize = 600\n\nPath = y.qzv\nSize = 600", "allowed size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink(ran.c_str());
    const std::string program =
        Fake("fake", c.listing, "printf x > '" + ran + "'; mkdir \"$D/dir\"; printf data > \"$D/dir/u.qzv\"");
    const UnpackResult r = UnpackUpdateArchive({{program, ArgumentForm::Extract}}, archive, m_dest, small);
    if (!c.detail) {
      EXPECT_EQ(r.status, Status::Found) << r.detail;
      EXPECT_TRUE(Exists(ran));
      continue;
    }
    EXPECT_EQ(r.status, Status::Refused);
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    EXPECT_FALSE(Exists(ran)) << "extracted after a refused listing";
    EXPECT_FALSE(Exists(m_dest));
  }
}

// The bound holds for the whole tree a program writes, not for each file:
// the program is ended once the tree is beyond it, and the free space there
// bounds it too.
TEST_F(ArchiversTest, TheTreeAnExternalArchiverWritesIsBoundedWhileItRuns) {
  const std::string archive = Archive("pkg.zip", {FileItem("x.qzv", "data")});
  const std::string count = m_root + "count";
  // 400 files of 20000 bytes each, each within any per-file bound; the
  // listing does not tell.
  const std::string program = Fake("spill", "Path = x.qzv",
                                   "i=0\nwhile [ $i -lt 400 ]; do head -c 20000 /dev/zero > \"$D/f$i\"; "
                                   "i=$((i+1)); echo $i >> '" + count + "'; done\nprintf x > \"$D/x.qzv\"");
  ExtractLimits byLimit;
  byLimit.maxBytes = 100000;
  ExtractLimits bySpace;
  bySpace.freeSpace = [](int) { return uint64_t(100000); };
  struct Case {
    const char* label;
    ExtractLimits limits;
    const char* detail;
  } cases[] = {{"the limit", byLimit, "allowed size (100000 bytes)"},
               {"the free space", bySpace, "free space (100000 bytes)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink(count.c_str());
    const UnpackResult r = UnpackUpdateArchive({{program, ArgumentForm::Extract}}, archive, m_dest, c.limits);
    EXPECT_EQ(r.status, Status::Refused);
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    const std::string lines = test::ReadWholeFile(count);
    const auto written = std::count(lines.begin(), lines.end(), '\n');
    EXPECT_GE(written, 4);
    EXPECT_LT(written, 200) << "the program went on long after the tree passed the bound";
    EXPECT_FALSE(Exists(m_dest));
  }
}

// libarchive reads what it can; a program is started only for the rest.
TEST_F(ArchiversTest, TheBuiltInExtractorComesFirstAndProgramsReadTheRest) {
  const std::string calls = m_root + "calls";
  Fake("7zz", "Path = u.qzv", "echo x >> '" + calls + "'; printf seven > \"$D/u.qzv\"");
  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  ::setenv("PATH", (m_root + "bin").c_str(), 1);

  UnpackResult r = UnpackUpdateArchive(PlatformArchivers(), Archive("pkg.zip", {FileItem("u.qzv", "zip")}), m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.archiver, "built-in");
  EXPECT_EQ(test::ReadWholeFile(r.updateFile), "zip");
  EXPECT_FALSE(Exists(calls));

  // Not an archive libarchive knows: the program's turn.
  std::ofstream(m_root + "work/odd.7z") << "a format of the future";
  r = UnpackUpdateArchive(PlatformArchivers(), m_root + "work/odd.7z", m_dest);
  ASSERT_EQ(r.status, Status::Found) << r.detail;
  EXPECT_EQ(r.archiver, m_root + "bin/7zz");
  EXPECT_EQ(test::ReadWholeFile(r.updateFile), "seven");
  EXPECT_EQ(test::ReadWholeFile(calls), "x\n");
  ::setenv("PATH", old.c_str(), 1);
}

// Damage in transit: a stored update file with one byte flipped fails the
// archive's CRC. libarchive calls that a warning and 7-Zip exits with 2;
// neither may hand the damaged file on as the update file.
TEST_F(ArchiversTest, AnArchiveWithABadChecksumIsNeverUsed) {
  const std::string content(6000, 'q');
  const std::string path = m_root + "work/crc.zip";
  std::string error;
  ASSERT_TRUE(sim::WriteArchive(path, {FileItem("u.qzv", content)}, &error, /*stored=*/true)) << error;
  std::string bytes = test::ReadWholeFile(path);
  const size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5000] ^= 0x01;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  std::vector<ArchiverTable> tables = {m_builtIn};
  ArchiverCommand c;
  if (FindArchiver({{"7zz", ArgumentForm::Extract}}, 0, m_dest, "", c))
    tables.push_back({{"7zz", ArgumentForm::Extract}, {"", ArgumentForm::BuiltIn}});
  for (const ArchiverTable& table : tables) {
    const UnpackResult r = UnpackUpdateArchive(table, path, m_dest);
    EXPECT_NE(r.status, Status::Found) << r.updateFile;
    EXPECT_NE(r.detail.find("corrupt"), std::string::npos) << r.detail;
  }
}

}  // namespace
}  // namespace orvane
