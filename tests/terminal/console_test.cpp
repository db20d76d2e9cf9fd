// The POSIX console on a real pseudo-terminal. Each test runs the console operations in a child
// whose controlling terminal is a new pseudo-terminal, and reads back what reached the terminal:
// the bytes, the screen they draw (through a terminal emulator), and the terminal's settings.
#include "platform/platform.h"

#include "tests/terminal/pty_session.h"
#include "tests/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace terminal_testing;

namespace {

// A child's report, written past the console so that it cannot be mistaken for console output
// handling: straight to standard output, which is the terminal too.
void say(const std::string &text) {
  const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
  (void)written;
}

void expectSameSettings(const termios &actual, const termios &expected) {
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_cc[VMIN], expected.c_cc[VMIN]);
  EXPECT_EQ(actual.c_cc[VTIME], expected.c_cc[VTIME]);
}

// Columns: the window size the terminal is given, the rows the console reports.
struct RowsCase {
  unsigned short rows;
  unsigned short columns;
  int reported;
};

TEST(ConsoleTest, RowsComeFromTheTerminalsWindowSize) {
  const RowsCase cases[] = {
      {25, 80, 25},
      {50, 80, 50},
      {20, 80, 20},
      {43, 132, 43},
      {1, 80, 1},
      // A terminal that does not know its size.
      {0, 0, 25},
  };
  for (const RowsCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.rows) + "x" + ::testing::PrintToString(row.columns));
    PtySession session;
    ASSERT_TRUE(startOnTerminal(session, row.rows, row.columns, [] {
      say(std::to_string(platform::consoleRows()));
      return 0;
    }));
    EXPECT_EQ(exitCodeOf(finish(session)), 0);
    EXPECT_EQ(session.output, std::to_string(row.reported));
  }
}

TEST(ConsoleTest, RowsAreReadAgainWhenTheWindowChanges) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
    say(std::to_string(platform::consoleRows()) + " ");
    winsize larger{};
    larger.ws_row = 60;
    larger.ws_col = 100;
    ioctl(STDIN_FILENO, TIOCSWINSZ, &larger);
    say(std::to_string(platform::consoleRows()));
    return 0;
  }));
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  EXPECT_EQ(session.output, "25 60");
}

// Columns: PC attribute, the escape sequence sent for it, and the cell it colours as the terminal
// shows it: ANSI foreground and background numbers, blink. ANSI numbers: 0 black, 1 red,
// 2 green, 3 yellow (the PC's brown), 4 blue, 5 magenta, 6 cyan, 7 white (light grey), 8-15 the
// bright eight in the same order.
struct AttributeCase {
  std::uint8_t attribute;
  const char *sequence;
  int foreground;
  int background;
  bool blink;
};

const AttributeCase attributeCases[] = {
    {0x00, "\x1b[0;30;40m", 0, 0, false},  // black
    {0x01, "\x1b[0;34;40m", 4, 0, false},  // blue
    {0x02, "\x1b[0;32;40m", 2, 0, false},  // green
    {0x03, "\x1b[0;36;40m", 6, 0, false},  // cyan
    {0x04, "\x1b[0;31;40m", 1, 0, false},  // red
    {0x05, "\x1b[0;35;40m", 5, 0, false},  // magenta
    {0x06, "\x1b[0;33;40m", 3, 0, false},  // brown
    {0x07, "\x1b[0;37;40m", 7, 0, false},  // light grey
    {0x08, "\x1b[0;90;40m", 8, 0, false},  // dark grey
    {0x09, "\x1b[0;94;40m", 12, 0, false}, // light blue
    {0x0A, "\x1b[0;92;40m", 10, 0, false}, // light green
    {0x0B, "\x1b[0;96;40m", 14, 0, false}, // light cyan
    {0x0C, "\x1b[0;91;40m", 9, 0, false},  // light red
    {0x0D, "\x1b[0;95;40m", 13, 0, false}, // light magenta
    {0x0E, "\x1b[0;93;40m", 11, 0, false}, // yellow
    {0x0F, "\x1b[0;97;40m", 15, 0, false}, // white
    {0x17, "\x1b[0;37;44m", 7, 4, false},  // on blue
    {0x27, "\x1b[0;37;42m", 7, 2, false},  // on green
    {0x37, "\x1b[0;37;46m", 7, 6, false},  // on cyan
    {0x47, "\x1b[0;37;41m", 7, 1, false},  // on red
    {0x57, "\x1b[0;37;45m", 7, 5, false},  // on magenta
    {0x67, "\x1b[0;37;43m", 7, 3, false},  // on brown
    {0x77, "\x1b[0;37;47m", 7, 7, false},  // on light grey
    {0x1E, "\x1b[0;93;44m", 11, 4, false}, // yellow on blue
    {0x80, "\x1b[0;5;30;40m", 0, 0, true},
    {0x8C, "\x1b[0;5;91;40m", 9, 0, true},  // light red, blinking
    {0x9C, "\x1b[0;5;91;44m", 9, 4, true},  // light red on blue, blinking
    {0xFF, "\x1b[0;5;97;47m", 15, 7, true}, // white on light grey, blinking
    {0x07, "\x1b[0;37;40m", 7, 0, false},   // and blink off again
};

TEST(ConsoleTest, AttributesBecomeAnsiColoursAndBlink) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
    for (const AttributeCase &row : attributeCases) {
      platform::consoleSetAttribute(row.attribute);
      platform::consoleWriteChar('#');
    }
    return 0;
  }));
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  std::string expected;
  for (const AttributeCase &row : attributeCases)
    expected += std::string(row.sequence) + "#";
  EXPECT_EQ(session.output, expected);

  TerminalScreen screen(25, 80);
  feed(screen, session.output);
  int column = 0;
  for (const AttributeCase &row : attributeCases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(row.attribute)));
    const ScreenCell cell = cellAt(screen, 0, column++);
    EXPECT_EQ(cell.character, static_cast<std::uint32_t>('#'));
    EXPECT_EQ(cell.foreground, row.foreground);
    EXPECT_EQ(cell.background, row.background);
    EXPECT_EQ(cell.blink, row.blink);
  }
}

TEST(ConsoleTest, ClearingTheWindowBlanksEveryCellInTheCurrentColoursAndHomesTheCursor) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 10, 40, [] {
    platform::consoleWriteString("first row\r\nsecond row\r\n   third");
    platform::consoleSetAttribute(0x1E);
    platform::consoleClearWindow();
    platform::consoleWriteChar('Z');
    return 0;
  }));
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  EXPECT_NE(session.output.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(session.output.find("\x1b[H"), std::string::npos);

  TerminalScreen screen(10, 40);
  feed(screen, session.output);
  EXPECT_EQ(rowText(screen, 0), "Z");
  for (int row = 0; row < 10; ++row) {
    SCOPED_TRACE(row);
    if (row > 0) {
      EXPECT_EQ(rowText(screen, row), "");
    }
    for (int column = 0; column < 40; ++column)
      EXPECT_EQ(cellAt(screen, row, column).background, 4) << "column " << column;
  }
  EXPECT_EQ(cursorOf(screen).row, 0);
  EXPECT_EQ(cursorOf(screen).column, 1);
}

TEST(ConsoleTest, ClearingToTheEndOfTheLineKeepsTheCursorAndTheOtherRows) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 10, 40, [] {
    platform::consoleWriteString("row one\r\nabcdefgh\r\nrow three\r\x1b[A");
    platform::consoleWriteString("ab");
    platform::consoleClearToEndOfLine();
    platform::consoleWriteChar('Q');
    return 0;
  }));
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  EXPECT_NE(session.output.find("ab\x1b[KQ"), std::string::npos);

  TerminalScreen screen(10, 40);
  feed(screen, session.output);
  EXPECT_EQ(rowText(screen, 0), "row one");
  EXPECT_EQ(rowText(screen, 1), "abQ");
  EXPECT_EQ(rowText(screen, 2), "row three");
}

// Columns: bytes written at the start of a row, the row's text on the screen.
struct CharacterCase {
  const char *bytes;
  const char *shown;
};

TEST(ConsoleTest, CharactersAreDrawnInCodePage437WithTheConsolesControls) {
  const CharacterCase cases[] = {
      {"plain text", "plain text"},
      {"\xFE small square", "■ small square"},
      {"\xC9\xCD\xBB \xB0\xB1\xB2 \x80\x81\x82 \xE1\xF1", "╔═╗ ░▒▓ Çüé ß±"},
      // A backspace moves one column left, erasing nothing, and stops at the left edge.
      {"ab\x08"
       "c",
       "ac"},
      {"\x08\x08z", "z"},
      // A carriage return goes back to the left edge of the row.
      {"abcdef\rXY", "XYcdef"},
  };
  for (const bool byCharacter : {false, true}) {
    SCOPED_TRACE(byCharacter ? "one character at a time" : "as strings");
    PtySession session;
    ASSERT_TRUE(startOnTerminal(session, 25, 80, [&] {
      for (const CharacterCase &row : cases) {
        if (byCharacter) {
          for (const char *c = row.bytes; *c != '\0'; ++c)
            platform::consoleWriteChar(*c);
        } else {
          platform::consoleWriteString(row.bytes);
        }
        platform::consoleWriteString("\r\n");
      }
      return 0;
    }));
    EXPECT_EQ(exitCodeOf(finish(session)), 0);
    TerminalScreen screen(25, 80);
    feed(screen, session.output);
    int screenRow = 0;
    for (const CharacterCase &row : cases) {
      SCOPED_TRACE(row.shown);
      EXPECT_EQ(rowText(screen, screenRow++), row.shown);
    }
  }
}

TEST(ConsoleTest, TheConsoleNeverWritesToStandardOutput) {
  int outputPipe[2];
  ASSERT_EQ(pipe(outputPipe), 0);
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 25, 80, [&] {
    dup2(outputPipe[1], STDOUT_FILENO);
    close(outputPipe[0]);
    close(outputPipe[1]);
    platform::consoleSetAttribute(0x0E);
    platform::consoleWriteString("on the terminal");
    platform::consoleClearToEndOfLine();
    platform::consoleClearWindow();
    platform::consoleWriteChar('!');
    return 0;
  }));
  close(outputPipe[1]);
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  char buffer[256];
  EXPECT_EQ(read(outputPipe[0], buffer, sizeof buffer), 0) << "standard output stays empty";
  close(outputPipe[0]);
  EXPECT_EQ(session.output, "\x1b[0;93;40mon the terminal\x1b[K\x1b[2J\x1b[H!");
}

TEST(ConsoleTest, AKeyIsReadWithoutEchoOrSignalsAndTheSettingsComeBack) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
    say("waiting");
    platform::consoleReadKey();
    say(" answered");
    return 0;
  }));
  ASSERT_TRUE(readUntilKeyWaitOrEnd(session));
  ASSERT_TRUE(readUntilEndsWith(session, "waiting"));
  const termios during = terminalSettings(session);
  EXPECT_EQ(during.c_lflag & ECHO, 0u);
  EXPECT_EQ(during.c_lflag & ICANON, 0u);
  EXPECT_EQ(during.c_lflag & ISIG, 0u) << "Ctrl-C is a key like any other";
  EXPECT_EQ(during.c_iflag & IXON, 0u) << "Ctrl-S is a key like any other";
  // Ctrl-C: with signals still on it would end the child instead of answering.
  typeKeys(session, "\x03");
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  EXPECT_EQ(session.output, "waiting answered") << "the key is not echoed";
  expectSameSettings(terminalSettings(session), session.initial);
}

// Columns: the bytes one key sends.
TEST(ConsoleTest, TheBytesOfOneKeyAnswerOnePrompt) {
  const char *const keys[] = {
      "x",
      "\x1b[A",    // cursor up
      "\x1b[6~",   // page down
      "\x1bOP",    // F1
      "\x1b[1;5C", // Ctrl+cursor right
      "\xc3\xa9",  // a letter in UTF-8
      "\x1b",      // Escape alone
  };
  for (const char *key : keys) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    PtySession session;
    ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
      say("1");
      platform::consoleReadKey();
      // Whatever the key left unread would answer the next prompt.
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
      char rest[64];
      const ssize_t left = read(STDIN_FILENO, rest, sizeof rest);
      say(" left " + std::to_string(left < 0 ? 0 : left));
      return 0;
    }));
    ASSERT_TRUE(readUntilKeyWaitOrEnd(session));
    ASSERT_TRUE(readUntilEndsWith(session, "1"));
    typeKeys(session, key);
    EXPECT_EQ(exitCodeOf(finish(session)), 0);
    EXPECT_EQ(session.output, "1 left 0");
  }
}

TEST(ConsoleTest, ATerminationSignalDuringTheKeyWaitRestoresTheTerminal) {
  // Columns: the signal sent while the child waits for a key.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (const int signalNumber : signals) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtySession session;
    ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      platform::consoleSetAttribute(0x9C);
      platform::consoleWriteString("-- More --");
      platform::consoleReadKey();
      say(" not reached");
      return 0;
    }));
    ASSERT_TRUE(readUntilKeyWaitOrEnd(session));
    ASSERT_TRUE(readUntilEndsWith(session, "-- More --"));
    kill(session.child, signalNumber);
    const int status = finish(session);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the program";
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    expectSameSettings(terminalSettings(session), session.initial);
    EXPECT_EQ(session.output, "\x1b[0;5;91;44m-- More --\x1b[0m") << "colours reset";
  }
}

TEST(ConsoleTest, TheKeyWaitLeavesTheProgramsOwnSignalHandlingAsItWas) {
  PtySession session;
  ASSERT_TRUE(startOnTerminal(session, 25, 80, [] {
    // Started under nohup: a hangup is ignored, during the wait too.
    signal(SIGHUP, SIG_IGN);
    static volatile std::sig_atomic_t terminated = 0;
    signal(SIGTERM, [](int) { terminated = 1; });
    say("waiting");
    platform::consoleReadKey();
    raise(SIGTERM);
    say(terminated ? " own handler" : " handler lost");
    return 0;
  }));
  ASSERT_TRUE(readUntilKeyWaitOrEnd(session));
  ASSERT_TRUE(readUntilEndsWith(session, "waiting"));
  kill(session.child, SIGHUP);
  // The hangup must not have ended the wait: the child is still in it, then a key answers.
  typeKeys(session, "k");
  EXPECT_EQ(exitCodeOf(finish(session)), 0);
  EXPECT_EQ(session.output, "waiting own handler");
  expectSameSettings(terminalSettings(session), session.initial);
}

// Columns: what standard input holds, what is left of it after the key.
struct RedirectedInputCase {
  std::string input;
  std::string left;
};

TEST(ConsoleTest, ARedirectedStandardInputAnswersWithOneByteOrItsEnd) {
  const RedirectedInputCase cases[] = {
      {"", ""},
      {"x", ""},
      {"xyz", "yz"},
      {"\x1b[A", "[A"},
  };
  for (const RedirectedInputCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.input));
    int inputPipe[2];
    ASSERT_EQ(pipe(inputPipe), 0);
    ASSERT_EQ(write(inputPipe[1], row.input.data(), row.input.size()),
              static_cast<ssize_t>(row.input.size()));
    close(inputPipe[1]);
    PtySession session;
    ASSERT_TRUE(startOnTerminal(session, 25, 80, [&] {
      dup2(inputPipe[0], STDIN_FILENO);
      close(inputPipe[0]);
      platform::consoleReadKey();
      std::string rest;
      char buffer[64];
      for (ssize_t count; (count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(count));
      say("left:" + rest);
      return 0;
    }));
    close(inputPipe[0]);
    EXPECT_EQ(exitCodeOf(finish(session)), 0);
    EXPECT_EQ(session.output, "left:" + row.left);
    expectSameSettings(terminalSettings(session), session.initial);
  }
}

std::string readAll(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

// The child has no terminal at all: a new session without one. Its standard input is a pipe that
// the test keeps open and never writes, so a key wait would never end.
TEST(ConsoleTest, WithoutATerminalTheTextGoesToStandardErrorAsPlainText) {
  int inputPipe[2];
  int outputPipe[2];
  int errorPipe[2];
  ASSERT_EQ(pipe(inputPipe), 0);
  ASSERT_EQ(pipe(outputPipe), 0);
  ASSERT_EQ(pipe(errorPipe), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    dup2(inputPipe[0], STDIN_FILENO);
    dup2(outputPipe[1], STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    for (int descriptor :
         {inputPipe[0], inputPipe[1], outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]})
      close(descriptor);
    // No paging: more rows than any text has lines.
    say(platform::consoleRows() >= 32767 ? "no paging" : "paging");
    platform::consoleSetAttribute(0x9C);
    platform::consoleWriteString("first\r\nsecond");
    platform::consoleClearToEndOfLine();
    platform::consoleWriteChar('\xFE');
    platform::consoleWriteString("\r\n-- More --");
    platform::consoleReadKey();
    platform::consoleClearWindow();
    platform::consoleWriteString("third\r\n");
    _exit(0);
  }
  close(inputPipe[0]);
  close(outputPipe[1]);
  close(errorPipe[1]);
  const std::string output = readAll(outputPipe[0]);
  const std::string errors = readAll(errorPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  close(inputPipe[1]);
  close(outputPipe[0]);
  close(errorPipe[0]);
  EXPECT_EQ(exitCodeOf(status), 0);
  EXPECT_EQ(output, "no paging");
  EXPECT_EQ(errors, "first\nsecond■\n-- More --third\n");
}

} // namespace
