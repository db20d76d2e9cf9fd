// The real binary's help screen waiting at "-- More --" on a pseudo-terminal, ended by a
// termination signal: the program ends by that signal, as it would without a key wait, and the
// terminal is left with the settings it had before (echo and line editing back on).
#include "tests/terminal/pty_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace terminal_testing;

namespace {

TEST(SignalTest, ATerminationSignalAtTheHelpScreensPromptRestoresTheTerminal) {
  // Columns: the signal sent while the help screen waits for a key.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtySession session;
    // One argument that is no help request: the help text and the closing message fill a
    // 25-row window exactly, so the program waits at "-- More --".
    ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      char binary[] = MERVIK_BINARY;
      char argument[] = "x";
      char *argv[] = {binary, argument, nullptr};
      execv(binary, argv);
      return 127;
    }));
    ASSERT_TRUE(readUntilKeyWaitOrEnd(session)) << "the program never waited for a key";
    ASSERT_TRUE(readUntilEndsWith(session, "-- More --"));
    const termios during = terminalSettings(session);
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "the key wait turns echo off";
    kill(session.child, signalNumber);
    const int status = finish(session);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the program";
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    const termios after = terminalSettings(session);
    EXPECT_EQ(after.c_lflag, session.initial.c_lflag);
    EXPECT_EQ(after.c_iflag, session.initial.c_iflag);
    EXPECT_EQ(after.c_oflag, session.initial.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], session.initial.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], session.initial.c_cc[VTIME]);
  }
}

} // namespace
