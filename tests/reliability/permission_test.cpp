// A run as an unprivileged user (the tests start it through setpriv, so they need root): files it
// may write but does not own (the system refuses it a chosen stamp), files it may not write,
// folders it may not search or list, list and master files it may not read. Each gives its
// message; no report line ever claims a stamp the file does not carry.
#include "tests/reliability/reliability_support.h"
#include "tests/support/program_for_every_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace reliability;

namespace {

constexpr uid_t nobody = 65534;
constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
const std::string reported = "01/01/2000 12:00:00  ";

class PermissionTest : public ::testing::Test {
protected:
  ScratchFolder folder;
  /// The user may not be able to reach the build folder.
  const testing_support::ProgramForEveryUser program{binaryPath()};

  void SetUp() override {
    if (!isRoot() || !hasProgram("setpriv"))
      GTEST_SKIP() << "needs root and setpriv (util-linux) to run as an unprivileged user";
    chmod(folder.path.c_str(), 0755);
  }

  /// A file with content and the old stamp, owned by `owner`, with `mode`.
  void addFile(const std::string &name, uid_t owner, mode_t mode) {
    writeFile(folder.at(name), "content of " + name);
    setModified(folder.at(name), oldStamp, 7);
    ASSERT_EQ(chown(folder.at(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(folder.at(name).c_str(), mode), 0);
  }
  void addFolder(const std::string &name, mode_t mode) {
    makeFolder(folder.at(name));
    ASSERT_EQ(chmod(folder.at(name).c_str(), mode), 0);
  }

  Outcome runAsNobody(const std::vector<std::string> &arguments) {
    Command command;
    command.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.binary = program.path;
    command.arguments = arguments;
    command.folder = folder.path;
    return runCommand(command);
  }

  void expectStamp(const std::string &name, bool stamped) {
    SCOPED_TRACE(name);
    const timespec now = modified(folder.at(name));
    EXPECT_EQ(now.tv_sec, stamped ? newStamp : oldStamp);
    EXPECT_EQ(now.tv_nsec, stamped ? 0 : 7);
    EXPECT_EQ(readFile(folder.at(name)), "content of " + name);
  }
};

TEST_F(PermissionTest, EachFileTheUserMayNotStampGetsItsMessageAndNoReportLine) {
  addFile("mine.txt", nobody, 0644);
  addFile("shared.txt", 0, 0666);         // may be written, but only its owner may set a stamp
  addFile("closed.txt", 0, 0644);         // may not be written
  addFile("readonly.txt", nobody, 0444);  // its own, but read-only
  addFile("writeonly.txt", nobody, 0200); // the file must be opened for reading and writing
  addFolder("secret", 0700);              // neither searched nor listed
  addFile("secret/x.txt", nobody, 0666);
  addFolder("search-only", 0711); // searched, not listed: only names typed as stored get through
  addFile("search-only/Y.TXT", nobody, 0644);
  addFile("search-only/y2.txt", nobody, 0644);
  addFile("private.lst", 0, 0600);

  const Outcome outcome = runAsNobody({"/t:12:00:00", "/d:01/01/2000", "*.txt", "secret/x.txt",
                                       "secret/*", "search-only/Y.TXT", "search-only/y2.txt",
                                       "search-only/Y2.TXT", "search-only/*", "@private.lst"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.output, reportStart() + "Could not open: closed.txt\n" + reported +
                                "mine.txt\n"
                                "Could not open: readonly.txt\n"
                                "Could not open: shared.txt\n"
                                "Could not open: writeonly.txt\n"
                                "Could not find: SECRET/X.TXT\n"
                                "Could not find: SECRET/*\n" +
                                reported + "SEARCH-ONLY/Y.TXT\n" + reported +
                                "SEARCH-ONLY/y2.txt\n"
                                "Could not find: SEARCH-ONLY/Y2.TXT\n"
                                "Could not find: SEARCH-ONLY/*\n"
                                "Could not open: private.lst\n");
  expectStamp("mine.txt", true);
  expectStamp("search-only/Y.TXT", true);
  expectStamp("search-only/y2.txt", true);
  for (const char *name :
       {"shared.txt", "closed.txt", "readonly.txt", "secret/x.txt", "private.lst"})
    expectStamp(name, false);
}

TEST_F(PermissionTest, WithOnlyTheDateGivenEachFileMustAlsoBeReadable) {
  // With one half given, the file's own other half is read first.
  addFile("mine.txt", nobody, 0644);
  addFile("writeonly.txt", nobody, 0200);
  addFile("shared.txt", 0, 0666);
  const Outcome outcome = runAsNobody({"/d:01/01/2000", "*.txt"});
  EXPECT_EQ(outcome.output, reportStart() + "01/01/2000 03:04:06  mine.txt\n"
                                            "Could not open: shared.txt\n"
                                            "Could not open: writeonly.txt\n");
  EXPECT_EQ(modified(folder.at("mine.txt")).tv_sec, newStamp - 12 * 3600 + 3 * 3600 + 4 * 60 + 6);
  expectStamp("shared.txt", false);
}

TEST_F(PermissionTest, AMasterFileTheUserMayNotReadIsRefused) {
  addFile("mine.txt", nobody, 0644);
  addFile("private.ref", 0, 0600);
  const Outcome outcome = runAsNobody({"/m:private.ref", "mine.txt"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.output,
            reportStart().substr(0, reportStart().find("Date ")) + "Could not open private.ref\n");
  expectStamp("mine.txt", false);
}

} // namespace
