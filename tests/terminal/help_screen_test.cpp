// The help screen of the real binary, the way a user sees it: the program runs on a
// pseudo-terminal of a chosen size, a terminal emulator draws what it writes, and the test reads
// the screen's rows and cells at every "-- More --" and after the program has ended.
#include "tests/support/temp_folder.h"
#include "tests/terminal/pty_session.h"
#include "tests/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace terminal_testing;
using testing_support::TempFolder;

namespace {

// The help text as the user reads it, line by line (line 4 ends in a space).
const char *const helpLines[22] = {
    "MERVIK.EXE 04-05-95 1.32 - File time/date stamper",
    "Sets a file's time/date.",
    "",
    "mervik [/d:mm/dd/yy | /d:s] [/t:hh:mm:ss | /t:s] [/s] [/m:filename] ",
    "       [files...] [@lists...]",
    "",
    "/d:mm/dd/yy  =  Date; for years >= 2000 use mm/dd/yyyy format",
    "/d:s         =  use System date",
    "/t:hh:mm:ss  =  24 hour Time",
    "/t:s         =  use System time",
    "/s           =  use time and date of the System clock",
    "/m:filename  =  use this Master file's time/date to set all others",
    "",
    "The /d and /t options can be used together or individually. Other options must",
    "be used singly. Precede file lists with the '@' character. Okay to use",
    "wildcards in filenames. Examples:",
    "mervik /s c:\\autoexec.bat c:\\config.sys",
    "mervik /s tax94*.dat @receipts.lst",
    "mervik /t:15:40:00 /d:10-22-94 proj*.cpp proj*.h",
    "mervik /t:%MAJ%:%MIN%:00 /d:%RELDATE% proj*.cpp @miscfils",
    "mervik /t:01:21:00 /d:s version.ctl",
    "mervik /m:version.ctl @filelist.dst readme.1st c:\\wp51\\manual.doc",
};

const char closingLine[] = "Incomplete command line arguments";
const char prompt[] = "-- More --";

std::string withoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

/// The screen's rows from the top; every row below them is blank.
using Rows = std::vector<std::string>;

/// Help lines first to last (counting from 1), as they stand on the screen.
Rows helpRows(int first, int last) {
  Rows rows;
  for (int line = first; line <= last; ++line)
    rows.push_back(withoutTrailingBlanks(helpLines[line - 1]));
  return rows;
}

Rows operator+(Rows rows, const Rows &more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

std::string helpAsPlainText() {
  std::string text;
  for (const char *line : helpLines)
    text += std::string(line) + "\n";
  return text;
}

void expectScreen(const TerminalScreen &screen, const Rows &rows) {
  for (int row = 0; row < screen.rows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const std::size_t index = static_cast<std::size_t>(row);
    EXPECT_EQ(rowText(screen, row), index < rows.size() ? rows[index] : "");
    // The window was cleared in light grey on black first, and nothing here blinks.
    for (int column = 0; column < screen.columns; ++column) {
      const ScreenCell cell = cellAt(screen, row, column);
      EXPECT_EQ(cell.background, 0) << "column " << column + 1;
      EXPECT_FALSE(cell.blink) << "column " << column + 1;
    }
  }
}

// How the program's standard streams are set up besides the terminal.
struct Streams {
  std::string outputFile; ///< when not empty, standard output goes to this file
  bool inputFromNull = false;
};

bool startProgram(PtySession &session, unsigned short rows,
                  const std::vector<std::string> &arguments, const TempFolder &folder,
                  const Streams &streams = Streams()) {
  std::vector<std::string> words{MERVIK_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return startOnTerminal(session, rows, 80, [&] {
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(&word[0]);
    argv.push_back(nullptr);
    if (chdir(folder.path.c_str()) != 0)
      return 126;
    if (!streams.outputFile.empty()) {
      const int file = open(streams.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(file, STDOUT_FILENO);
      close(file);
    }
    if (streams.inputFromNull) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      close(null);
    }
    execv(argv[0], argv.data());
    return 127;
  });
}

// Columns: window rows, the one argument (or none), the screen at each "-- More --" in turn,
// the screen after the program has ended.
struct HelpScreenCase {
  unsigned short rows;
  std::vector<std::string> arguments;
  std::vector<Rows> pauses;
  Rows final;
};

TEST(HelpScreenTest, TheHelpTextFillsTheWindowOnePageAtATime) {
  const Rows help = helpRows(1, 22);
  const Rows closing{"", closingLine};
  const Rows firstOfTwenty = helpRows(1, 19) + Rows{prompt};
  const HelpScreenCase cases[] = {
      // 22 lines fit a 25-row window: no pause.
      {25, {}, {}, help},
      {25, {"/?"}, {}, help},
      {25, {"/H"}, {}, help},
      {25, {"/h"}, {}, help},
      // The closing message's second line end reaches the last row: the prompt stands there,
      // and the key clears the window, so the screen is left empty.
      {25, {"/s"}, {help + closing + Rows{prompt}}, {}},
      {25, {"file"}, {help + closing + Rows{prompt}}, {}},
      {50, {}, {}, help},
      {50, {"/s"}, {}, help + closing},
      // 20 rows: 19 lines and the prompt, then the rest on a cleared window.
      {20, {}, {firstOfTwenty}, helpRows(20, 22)},
      {20, {"/?"}, {firstOfTwenty}, helpRows(20, 22)},
      {20, {"/s"}, {firstOfTwenty}, helpRows(20, 22) + closing},
      // 12 rows: two full pages of 11 lines; the second pause clears the window for the rest.
      {12, {}, {helpRows(1, 11) + Rows{prompt}, helpRows(12, 22) + Rows{prompt}}, {}},
      {12, {"/s"}, {helpRows(1, 11) + Rows{prompt}, helpRows(12, 22) + Rows{prompt}}, closing},
  };
  for (const HelpScreenCase &row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " rows, arguments " +
                 ::testing::PrintToString(row.arguments));
    TempFolder folder;
    PtySession session;
    ASSERT_TRUE(startProgram(session, row.rows, row.arguments, folder));
    TerminalScreen screen(row.rows, 80);
    std::size_t shown = 0;
    std::size_t pauses = 0;
    while (readUntilKeyWaitOrEnd(session)) {
      ASSERT_LT(pauses, row.pauses.size()) << "an unexpected pause";
      ASSERT_TRUE(readUntilEndsWith(session, prompt));
      feed(screen, session.output.substr(shown));
      shown = session.output.size();
      SCOPED_TRACE("pause " + std::to_string(pauses + 1));
      expectScreen(screen, row.pauses[pauses]);
      EXPECT_EQ(cursorOf(screen).row, row.rows - 1) << "the prompt stands on the last row";
      EXPECT_EQ(cursorOf(screen).column, 10);
      ++pauses;
      answerKeyWait(session, " ");
    }
    EXPECT_EQ(exitCodeOf(finish(session)), 1);
    EXPECT_EQ(pauses, row.pauses.size());
    feed(screen, session.output.substr(shown));
    SCOPED_TRACE("after the end");
    expectScreen(screen, row.final);
    // The terminal's own colours come back for whatever runs next.
    EXPECT_EQ(session.output.substr(session.output.size() - 4), "\x1b[0m");
  }
}

TEST(HelpScreenTest, TheColoursOfTheHelpText) {
  TempFolder folder;
  PtySession session;
  ASSERT_TRUE(startProgram(session, 50, {"/s"}, folder));
  EXPECT_FALSE(readUntilKeyWaitOrEnd(session)) << "no pause on 50 rows";
  EXPECT_EQ(exitCodeOf(finish(session)), 1);
  TerminalScreen screen(50, 80);
  feed(screen, session.output);

  // Columns: screen row (from 1), a piece of text found in it, its foreground as an ANSI colour
  // number: 6 cyan, 7 light grey, 9 light red, 11 yellow, 14 light cyan, 15 white.
  struct Piece {
    int row;
    const char *text;
    int foreground;
  };
  const Piece pieces[] = {
      {1, "MERVIK.EXE 04-05-95 1.32", 6},
      {2, "Sets a file's time/date.", 6},
      {4, "mervik", 15},
      {4, "[/d:mm/dd/yy | /d:s] [/t:hh:mm:ss | /t:s] [/s] [/m:filename]", 11},
      {5, "[files...] [", 9},
      {5, "@", 14},
      {5, "lists...]", 9},
      {7, "/d:mm/dd/yy", 11},
      {7, "=  Date; for years >= 2000 use mm/dd/yyyy format", 6},
      {12, "/m:filename", 11},
      {12, "=  use this Master file's time/date to set all others", 6},
      {14, "The /d and /t options can be used together or individually. Other options must", 6},
      {15, "be used singly. Precede file lists with the '", 6},
      {15, "@", 14},
      {15, "' character. Okay to use", 6},
      {17, "mervik", 15},
      {17, "/s", 11},
      {17, "c:\\autoexec.bat c:\\config.sys", 9},
      {20, "/t:%MAJ%:%MIN%:00 /d:%RELDATE%", 11},
      {20, "proj*.cpp", 9},
      {20, "@", 14},
      {20, "miscfils", 9},
      {22, "/m:version.ctl", 11},
      {22, "@", 14},
      {22, "filelist.dst readme.1st c:\\wp51\\manual.doc", 9},
      {24, closingLine, 7},
  };
  for (const Piece &piece : pieces) {
    SCOPED_TRACE(std::to_string(piece.row) + ": " + piece.text);
    const std::string text = rowText(screen, piece.row - 1);
    const std::size_t start = text.find(piece.text);
    ASSERT_NE(start, std::string::npos) << text;
    for (std::size_t i = 0; piece.text[i] != '\0'; ++i) {
      const ScreenCell cell = cellAt(screen, piece.row - 1, static_cast<int>(start + i));
      EXPECT_EQ(cell.foreground, piece.foreground) << "column " << start + i + 1;
      EXPECT_EQ(cell.background, 0) << "column " << start + i + 1;
      EXPECT_FALSE(cell.blink) << "column " << start + i + 1;
    }
  }
}

TEST(HelpScreenTest, AnyKeyAnswersOnePrompt) {
  // Columns: the bytes of the key typed at each of the two prompts of a 12-row window. A key
  // whose bytes were taken for several keys would answer the second prompt by itself.
  const char *const keys[] = {" ", "q", "\r", "\x03", "\x1b", "\x1b[A", "\x1b[6~", "\x1bOP"};
  for (const char *key : keys) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    TempFolder folder;
    PtySession session;
    ASSERT_TRUE(startProgram(session, 12, {"/s"}, folder));
    for (int prompts = 0; prompts < 2; ++prompts) {
      SCOPED_TRACE("prompt " + std::to_string(prompts + 1));
      ASSERT_TRUE(readUntilKeyWaitOrEnd(session));
      ASSERT_TRUE(readUntilEndsWith(session, prompt));
      answerKeyWait(session, key);
    }
    EXPECT_FALSE(readUntilKeyWaitOrEnd(session)) << "two prompts only";
    EXPECT_EQ(exitCodeOf(finish(session)), 1);
    TerminalScreen screen(12, 80);
    feed(screen, session.output);
    expectScreen(screen, {"", closingLine});
    const termios settings = terminalSettings(session);
    EXPECT_EQ(settings.c_lflag, session.initial.c_lflag);
    EXPECT_EQ(settings.c_iflag, session.initial.c_iflag);
  }
}

TEST(HelpScreenTest, RedirectedStandardOutputCapturesNothing) {
  // Columns: the one argument (or none), the screen after the end.
  const std::pair<std::vector<std::string>, Rows> cases[] = {
      {{}, helpRows(1, 22)},
      {{"/s"}, {}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.first));
    TempFolder folder;
    Streams streams;
    streams.outputFile = folder.at("output.txt");
    PtySession session;
    ASSERT_TRUE(startProgram(session, 25, row.first, folder, streams));
    if (readUntilKeyWaitOrEnd(session)) {
      ASSERT_TRUE(readUntilEndsWith(session, prompt));
      answerKeyWait(session, "x");
    }
    EXPECT_EQ(exitCodeOf(finish(session)), 1);
    TerminalScreen screen(25, 80);
    feed(screen, session.output);
    expectScreen(screen, row.second);
    EXPECT_NE(session.output.find(helpLines[0]), std::string::npos)
        << "the help reached the terminal";
    EXPECT_EQ(testing_support::readFile(streams.outputFile), "");
  }
}

TEST(HelpScreenTest, ARedirectedStandardInputAnswersThePrompt) {
  TempFolder folder;
  Streams streams;
  streams.inputFromNull = true;
  PtySession session;
  ASSERT_TRUE(startProgram(session, 25, {"/s"}, folder, streams));
  EXPECT_EQ(exitCodeOf(finish(session)), 1);
  EXPECT_NE(session.output.find(prompt), std::string::npos);
  TerminalScreen screen(25, 80);
  feed(screen, session.output);
  expectScreen(screen, {});
}

std::string readAll(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

// Columns: the one argument (or none), whether the closing message follows the help text.
struct DetachedCase {
  std::vector<std::string> arguments;
  bool closing;
};

TEST(HelpScreenTest, WithoutATerminalTheHelpGoesToStandardErrorAsPlainText) {
  const DetachedCase cases[] = {
      {{}, false},     {{"/?"}, false}, {{"/H"}, false},
      {{"/h"}, false}, {{"/s"}, true},  {{"file"}, true},
  };
  for (const DetachedCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    TempFolder folder;
    const std::string outputFile = folder.at("output.txt");
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    std::vector<std::string> words{MERVIK_BINARY};
    words.insert(words.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A new session has no controlling terminal.
      setsid();
      const int input = open("/dev/null", O_RDONLY);
      const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(input, STDIN_FILENO);
      dup2(output, STDOUT_FILENO);
      dup2(errorPipe[1], STDERR_FILENO);
      close(errorPipe[0]);
      close(errorPipe[1]);
      if (chdir(folder.path.c_str()) == 0)
        execv(argv[0], argv.data());
      _exit(127);
    }
    close(errorPipe[1]);
    const std::string errors = readAll(errorPipe[0]);
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(exitCodeOf(status), 1);
    EXPECT_EQ(errors,
              helpAsPlainText() + (row.closing ? "\n" + std::string(closingLine) + "\n" : ""));
    EXPECT_EQ(testing_support::readFile(outputFile), "");
  }
}

} // namespace
