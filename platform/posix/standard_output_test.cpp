// Standard output on a real handle 1: what reaches it, when it is written, and that a lost write
// is reported with the system's reason. Each case runs in a child process with its own handle 1.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace posix_testing;

namespace {

/// Every byte left in a pipe whose writing ends are all closed.
std::string drain(int descriptor) {
  std::string text;
  char piece[4096];
  ssize_t got = 0;
  while ((got = read(descriptor, piece, sizeof piece)) > 0)
    text.append(piece, static_cast<std::size_t>(got));
  return text;
}

/// What finishStandardOutput said in a child whose handle 1 is `target`: its result as the exit
/// status, lastErrorText through a pipe.
struct Finish {
  int status = -1;
  std::string reason;
};

Finish finishWritingTo(int target, const std::string &text) {
  int reasons[2];
  EXPECT_EQ(pipe(reasons), 0);
  Finish finish;
  finish.status = runInChild([&] {
    close(reasons[0]);
    if (target < 0)
      close(STDOUT_FILENO);
    else if (dup2(target, STDOUT_FILENO) < 0)
      return 10;
    platform::standardOutput() << text;
    const int result = platform::finishStandardOutput();
    const char *reason = platform::lastErrorText();
    if (write(reasons[1], reason, std::strlen(reason)) < 0)
      return 11;
    return result;
  });
  close(reasons[1]);
  finish.reason = drain(reasons[0]);
  close(reasons[0]);
  return finish;
}

TEST(StandardOutputTest, ALostWriteIsReportedWithItsReason) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Columns: handle 1 (-1: closed), text written, reason expected.
  const struct {
    int target;
    std::string text;
    int reason;
  } cases[] = {
      {full, "one line\n", ENOSPC},
      {full, std::string(100000, 'x') + "\n", ENOSPC}, // fails while the run still writes
      {-1, "one line\n", EBADF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + ", " + std::to_string(c.text.size()) + " bytes");
    const Finish finish = finishWritingTo(c.target, c.text);
    EXPECT_EQ(finish.status, 1);
    EXPECT_EQ(finish.reason, std::strerror(c.reason));
  }
  close(full);
}

TEST(StandardOutputTest, EverythingWrittenReachesTheHandleUnchanged) {
  // Columns: text written.
  const std::string cases[] = {"", "one line\n", "a\nb\r\nc", std::string(50000, 'y') + "\n",
                               std::string("\0\x1a\xff", 3)};
  for (const std::string &text : cases) {
    SCOPED_TRACE(text.size());
    testing_support::TempFolder folder;
    const int file = open(folder.at("output").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    const Finish finish = finishWritingTo(file, text);
    EXPECT_EQ(finish.status, 0);
    ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(drain(file), text);
    close(file);
  }
}

/// Runs a child whose standard output is `target`: it writes "first line\n", tells the parent,
/// and finishes only when the parent answers. Meanwhile the parent waits up to `waitMilliseconds`
/// for the line to show on `reader` and keeps what showed in `arrived`.
void writeOneLine(int target, int reader, int waitMilliseconds, std::string &arrived) {
  arrived.clear();
  int told[2];
  int answer[2];
  ASSERT_EQ(pipe(told), 0);
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(target, STDOUT_FILENO);
    platform::standardOutput() << "first line\n";
    char byte = 'w';
    if (write(told[1], &byte, 1) != 1 || read(answer[0], &byte, 1) != 1)
      _exit(2);
    _exit(platform::finishStandardOutput());
  }
  char byte = 0;
  EXPECT_EQ(read(told[0], &byte, 1), 1);
  pollfd entry{reader, POLLIN, 0};
  if (poll(&entry, 1, waitMilliseconds) == 1 && (entry.revents & POLLIN) != 0) {
    char piece[256];
    const ssize_t got = read(reader, piece, sizeof piece);
    if (got > 0)
      arrived.assign(piece, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(write(answer[1], "g", 1), 1);
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  for (int descriptor : {told[0], told[1], answer[0], answer[1]})
    close(descriptor);
}

TEST(StandardOutputTest, RedirectedOutputIsWrittenInBlocks) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  std::string arrived;
  // A pipe holds what was written as soon as write returns, so looking once is enough.
  writeOneLine(output[1], output[0], 0, arrived);
  EXPECT_EQ(arrived, "");
  close(output[1]);
  EXPECT_EQ(drain(output[0]), "first line\n");
  close(output[0]);
}

TEST(StandardOutputTest, OutputToATerminalIsWrittenLineByLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  std::string arrived;
  // The terminal passes what was written on to its master side a moment later, so the parent
  // waits for it; the child holds its end until then.
  writeOneLine(terminal, master, 10000, arrived);
  // The terminal itself turns the line feed into carriage return and line feed.
  EXPECT_EQ(arrived, "first line\r\n");
  close(terminal);
  close(master);
}

TEST(StandardOutputTest, StandardErrorIsWrittenAtOnce) {
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  // The child ends with _exit, which writes no buffer: only what was written at once arrives.
  const int status = runInChild([&] {
    dup2(errors[1], STDERR_FILENO);
    platform::standardError() << "warning";
    return 0;
  });
  EXPECT_EQ(status, 0);
  close(errors[1]);
  EXPECT_EQ(drain(errors[0]), "warning");
  close(errors[0]);
}

} // namespace
