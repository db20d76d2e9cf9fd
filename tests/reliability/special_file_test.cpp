// List files and master files that are no ordinary file (a folder, a FIFO with no writer, a
// socket, devices that never end), and binary garbage as a list file. None of them may hang the
// run or flood its report: each gives its one message and the walk goes on. Targets that would
// be stamped were the filtering of devices broken name device nodes of the test's own folder
// only, so that such a fault changes nothing of the machine's /dev.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

class SpecialFileTest : public ::testing::Test {
protected:
  ScratchFolder folder;
  int socketDescriptor = -1;

  void SetUp() override {
    writeFile(folder.at("a.txt"), "a");
    setModified(folder.at("a.txt"), oldStamp);
    makeFolder(folder.at("folder"));
    ASSERT_EQ(mkfifo(folder.at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", folder.at("to-fifo").c_str()), 0);
    socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.at("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(socketDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    listen(socketDescriptor, 1);
  }
  void TearDown() override { close(socketDescriptor); }

  /// Stamps the target and then a.txt: the target gives exactly these messages, and the walk
  /// goes on to stamp a.txt, which is set back afterwards.
  void expectMessagesThenTheFile(const std::string &target, const std::string &messages) {
    const Outcome outcome = run({"/t:12:00:00", "/d:01/01/2000", target, "a.txt"});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, reportStart() + messages + reported + "a.txt\n");
    EXPECT_EQ(modified(folder.at("a.txt")).tv_sec, newStamp);
    setModified(folder.at("a.txt"), oldStamp);
  }

  Outcome run(const std::vector<std::string> &arguments) {
    Command command;
    command.arguments = arguments;
    command.folder = folder.path;
    return runCommand(command);
  }
};

TEST_F(SpecialFileTest, ListFilesThatAreNoOrdinaryFileGiveOneMessageAndTheWalkGoesOn) {
  // Columns: target, its message.
  const struct {
    const char *target;
    const char *message;
  } cases[] = {
      {"@folder", "Could not open: folder\n"},
      {"@fifo", "Could not open: fifo\n"},
      {"@to-fifo", "Could not open: to-fifo\n"},
      {"@sock", "Could not open: sock\n"},
      {"@/dev/zero", "Could not open: /dev/zero\n"},
      {"@/dev/urandom", "Could not open: /dev/urandom\n"},
      {"@/dev/null", "Could not open: /dev/null\n"},
      {"@/dev/stdin", "Could not open: /dev/stdin\n"},
      {"folder", "Could not find: FOLDER\n"},
      {"fifo", "Could not find: FIFO\n"},
      {"to-fifo", "Could not find: TO-FIFO\n"},
      {"sock", "Could not find: SOCK\n"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.target);
    expectMessagesThenTheFile(row.target, row.message);
  }
}

TEST_F(SpecialFileTest, MasterFilesThatAreNoOrdinaryFileAreRefused) {
  const std::string banner = reportStart().substr(0, reportStart().find("Date "));
  // Columns: the master file's name.
  for (const char *master : {"folder", "fifo", "to-fifo", "sock", "/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(master);
    const Outcome outcome = run({std::string("/m:") + master, "a.txt"});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output, banner + "Could not open " + master + "\n");
    EXPECT_EQ(modified(folder.at("a.txt")).tv_sec, oldStamp);
  }
}

TEST_F(SpecialFileTest, ListLinesNamingSpecialFilesFindNothing) {
  writeFile(folder.at("special.lst"), "folder\nfifo\nto-fifo\nsock\nfolder/\n");
  const Outcome outcome = run({"/s", "@special.lst"});
  EXPECT_EQ(outcome.output, reportStart() + "Could not find: FOLDER\nCould not find: FIFO\n"
                                            "Could not find: TO-FIFO\nCould not find: SOCK\n"
                                            "Could not find: FOLDER/\n");
}

TEST_F(SpecialFileTest, DevicesAreNeverFoundNorStampedNorRead) {
  if (!isRoot())
    GTEST_SKIP() << "making device nodes takes root";
  // The numbers are those of the system's zero device and first loop device, so that a fault
  // that opened one would meet a real device; stamping a node changes only the node itself.
  if (mknod(folder.at("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0 ||
      mknod(folder.at("disk").c_str(), S_IFBLK | 0666, makedev(7, 0)) != 0)
    GTEST_SKIP() << "this system refuses to make device nodes: " << std::strerror(errno);
  ASSERT_EQ(symlink("zero", folder.at("to-zero").c_str()), 0);
  for (const char *node : {"zero", "disk"})
    setModified(folder.at(node), oldStamp);
  const std::string absolute = "c:" + folder.path + "/zero";
  const std::string absoluteMessage = "Could not find: " + upperCased(absolute) + "\n";
  writeFile(folder.at("devices.lst"), "zero\nzero*\ndisk\nto-zero\n" + absolute + "\n");
  // Columns: the target before a.txt, the messages it gives.
  const struct {
    std::string target;
    std::string messages;
  } cases[] = {
      {"zero", "Could not find: ZERO\n"},
      {"zero*", "Could not find: ZERO*\n"},
      {"disk", "Could not find: DISK\n"},
      {"to-zero", "Could not find: TO-ZERO\n"},
      {absolute, absoluteMessage},
      {"@devices.lst", "Could not find: ZERO\nCould not find: ZERO*\n"
                       "Could not find: DISK\nCould not find: TO-ZERO\n" +
                           absoluteMessage},
      {"@zero", "Could not open: zero\n"},
      {"@to-zero", "Could not open: to-zero\n"},
      {"@disk", "Could not open: disk\n"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.target);
    expectMessagesThenTheFile(row.target, row.messages);
    for (const char *node : {"zero", "disk"})
      EXPECT_EQ(modified(folder.at(node)).tv_sec, oldStamp) << node;
  }
  const std::string banner = reportStart().substr(0, reportStart().find("Date "));
  // Columns: the master file's name.
  for (const char *master : {"zero", "to-zero", "disk"}) {
    SCOPED_TRACE(master);
    const Outcome outcome = run({std::string("/m:") + master, "a.txt"});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output, banner + "Could not open " + master + "\n");
    EXPECT_EQ(modified(folder.at("a.txt")).tv_sec, oldStamp);
  }
}

TEST_F(SpecialFileTest, BinaryGarbageAsAListFileEndsWithOneLinePerPiece) {
  // 64 KiB of bytes from a fixed generator. Slashes and backslashes are left out, so that no
  // piece can name a folder outside this one, and Ctrl-Z too, so that the whole file is read.
  std::string garbage;
  unsigned long long state = 0x2545F4914F6CDD1DULL;
  while (garbage.size() < 65536) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const char byte = static_cast<char>(state >> 56);
    if (byte != '/' && byte != '\\' && byte != '\x1A')
      garbage += byte;
  }
  // A hidden name: no piece of it can match the list itself.
  writeFile(folder.at(".garbage"), garbage);
  const Outcome outcome = run({"/t:12:00:00", "/d:01/01/2000", "@.garbage", "a.txt"});
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(outcome.output.compare(0, reportStart().size(), reportStart()), 0);
  const std::vector<std::string> lines = linesOf(outcome.output.substr(reportStart().size()));
  // One line at most per piece: a piece ends at a line feed or after 79 bytes.
  std::size_t lineFeeds = 0;
  for (char c : garbage)
    lineFeeds += c == '\n' ? 1 : 0;
  EXPECT_LE(lines.size(), lineFeeds + garbage.size() / 79 + 2);
  EXPECT_GE(lines.size(), lineFeeds);
  for (const std::string &line : lines) {
    // A report line can only be a.txt, which a piece such as "*" reaches too.
    const bool known = line.compare(0, 16, "Could not find: ") == 0 || line == reported + "a.txt";
    EXPECT_TRUE(known) << ::testing::PrintToString(line);
  }
  EXPECT_EQ(lines.back(), reported + "a.txt");
  EXPECT_EQ(readFile(folder.at(".garbage")), garbage);
}

} // namespace
