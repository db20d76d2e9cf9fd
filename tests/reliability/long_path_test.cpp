// Paths longer than the system's PATH_MAX, built with mkdirat and openat: as a command-line
// target (stamped whole, plain or with a wildcard, relative or absolute with a drive), in a list
// file (cut into the format's 79-character pieces, each its own specification), and a path that
// names nothing.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
const std::string reported = "01/01/2000 12:00:00  ";

std::string upperCased(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

/// Folders below `base`, each through the descriptor of the one above, so that no path handed
/// to the system is ever long. Returns the descriptor of the deepest (the caller closes it).
int makeDeepFolders(const std::string &base, const std::vector<std::string> &components) {
  int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string &component : components) {
    if (mkdirat(folder, component.c_str(), 0755) != 0)
      ADD_FAILURE() << "mkdirat failed";
    const int inner = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = inner;
  }
  return folder;
}

void writeAt(int folder, const char *name, const std::string &content) {
  const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  const timespec times[2] = {{0, UTIME_OMIT}, {oldStamp, 5}};
  futimens(file, times);
  close(file);
}

struct FileState {
  timespec modified;
  std::string content;
};

FileState stateAt(int folder, const char *name) {
  FileState state{{-1, 0}, ""};
  const int file = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return state;
  struct stat status {};
  fstat(file, &status);
  state.modified = status.st_mtim;
  char buffer[256];
  ssize_t count = 0;
  while ((count = read(file, buffer, sizeof buffer)) > 0)
    state.content.append(buffer, static_cast<std::size_t>(count));
  close(file);
  return state;
}

class LongPathTest : public ::testing::Test {
protected:
  ScratchFolder folder;
  std::vector<std::string> components;
  std::string relative; ///< the deep folder's path below the scratch folder, with a final "/"
  int deep = -1;

  void SetUp() override {
    // 25 folders of 200 characters: a path of over 5,000, well past PATH_MAX.
    for (int level = 0; level < 25; ++level) {
      std::string component = "L" + std::to_string(100 + level) + std::string(196, 'X');
      components.push_back(component);
      relative += component + "/";
    }
    ASSERT_GT(relative.size(), static_cast<std::size_t>(PATH_MAX));
    deep = makeDeepFolders(folder.path, components);
    ASSERT_GE(deep, 0);
    writeAt(deep, "deep.txt", "deep text");
    writeAt(deep, "Deep.dat", "deep data");
    writeAt(deep, (std::string(251, 'n') + ".txt").c_str(), "longest name");
  }
  void TearDown() override { close(deep); }

  Outcome run(const std::vector<std::string> &targets) {
    Command command;
    command.arguments = {"/t:12:00:00", "/d:01/01/2000"};
    command.arguments.insert(command.arguments.end(), targets.begin(), targets.end());
    command.folder = folder.path;
    return runCommand(command);
  }

  void expectStamped(const char *name, bool stamped, const std::string &content) {
    SCOPED_TRACE(name);
    const FileState state = stateAt(deep, name);
    EXPECT_EQ(state.modified.tv_sec, stamped ? newStamp : oldStamp);
    EXPECT_EQ(state.content, content);
  }
};

TEST_F(LongPathTest, ACommandLineTargetLongerThanPathMaxIsStampedWhole) {
  const std::string longest = std::string(251, 'n') + ".txt";
  // Columns: target, report after the header.
  const struct {
    std::string target;
    std::string report;
  } cases[] = {
      {relative + "deep.txt", reported + relative + "deep.txt\n"},
      {relative + "*.dat", reported + relative + "Deep.dat\n"},
      {relative + longest, reported + relative + longest + "\n"},
      {"C:" + folder.path + "/" + relative + "DEEP.TXT",
       reported + "C:" + upperCased(folder.path) + "/" + relative + "deep.txt\n"},
      {"\\" + folder.path.substr(1) + "\\" + relative + "d?ep.*",
       reported + "\\" + upperCased(folder.path.substr(1)) + "\\" + relative + "Deep.dat\n" +
           reported + "\\" + upperCased(folder.path.substr(1)) + "\\" + relative + "deep.txt\n"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.target.substr(row.target.size() - 20));
    const Outcome outcome = run({row.target});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, reportStart() + row.report);
  }
  expectStamped("deep.txt", true, "deep text");
  expectStamped("Deep.dat", true, "deep data");
  expectStamped(longest.c_str(), true, "longest name");
}

TEST_F(LongPathTest, APathPastTheDeepestFolderNamesNothing) {
  const std::string missing = relative + relative + "deep.txt";
  const Outcome outcome = run({missing, relative + "nothing/*.*", relative + "deep.txt/x"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, reportStart() + "Could not find: " + upperCased(missing) + "\n" +
                                "Could not find: " + relative + "NOTHING/*.*\n" +
                                "Could not find: " + relative + "DEEP.TXT/X\n");
  expectStamped("deep.txt", false, "deep text");
}

TEST_F(LongPathTest, AListLineLongerThanAPieceIsCutIntoPieces) {
  // A list line is read in pieces of 79 characters, each stamped as a specification of its own:
  // that is the list file format, so the deep file is out of a list's reach.
  const std::string line = relative + "deep.txt";
  writeFile(folder.at("deep.lst"), line + "\n");
  const Outcome outcome = run({"@deep.lst"});
  std::string expected = reportStart();
  for (std::size_t at = 0; at < line.size(); at += 79)
    expected += "Could not find: " + upperCased(line.substr(at, 79)) + "\n";
  if (line.size() % 79 == 0)
    expected += "Could not find: \n";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, expected);
  expectStamped("deep.txt", false, "deep text");
}

} // namespace
