// The help text through the pager on the fake console: its lines and colours, and where it
// pauses on windows of different heights.
#include "support/help_text.h"

#include "support/pager.h"
#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char closingMessage[] = "\x87\x80\nIncomplete command line arguments\n";

std::vector<std::string> splitLines(const std::string &transcript) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = transcript.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(transcript.substr(start, end - start));
  lines.push_back(transcript.substr(start));
  return lines;
}

// The characters a transcript puts on the screen, without its operation tags.
std::string visibleText(const std::string &transcript) {
  std::string text;
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    if (transcript[i] == '<') {
      i = transcript.find('>', i);
      continue;
    }
    text += transcript[i];
  }
  return text;
}

// Writes what the entry routine writes for a help request, or for a lone argument that is not
// one, on a console of the given rows.
Pager showHelp(int rows, bool withClosingMessage) {
  fake::reset();
  fake::setConsoleRows(rows);
  Pager pager = createPager();
  pager.write("\x87\x80");
  pager.write(helpText);
  if (withClosingMessage)
    pager.write(closingMessage);
  return pager;
}

TEST(HelpTextTest, TheTitleLineIsTheProgramsOwn) {
  EXPECT_EQ(std::string(titleLine).rfind("MERVIK.EXE 04-05-95 1.32", 0), 0u) << titleLine;
  EXPECT_EQ(std::strchr(titleLine, '\n'), nullptr);
  EXPECT_LE(std::strlen(titleLine), 78u);
}

TEST(HelpTextTest, EveryLineHasItsTextAndColours) {
  // Columns: line number, what the pager writes for it between line ends (cyan is 03, light cyan
  // 0B, light red 0C, yellow 0E, white 0F, all on black).
  const std::pair<int, std::string> lines[] = {
      {1, "<attr 03><attr 03>" + std::string(titleLine)},
      {2, "Sets a file's time/date."},
      {3, ""},
      {4, "<attr 0F>mervik <attr 0E>[/d:mm/dd/yy | /d:s] [/t:hh:mm:ss | /t:s] [/s] [/m:filename] "},
      {5, "<attr 0C>       [files...] [<attr 0B>@<attr 0C>lists...]"},
      {6, ""},
      {7, "<attr 0E>/d:mm/dd/yy<attr 03>  =  Date; for years >= 2000 use mm/dd/yyyy format"},
      {8, "<attr 0E>/d:s<attr 03>         =  use System date"},
      {9, "<attr 0E>/t:hh:mm:ss<attr 03>  =  24 hour Time"},
      {10, "<attr 0E>/t:s<attr 03>         =  use System time"},
      {11, "<attr 0E>/s<attr 03>           =  use time and date of the System clock"},
      {12, "<attr 0E>/m:filename<attr 03>  =  use this Master file's time/date to set all others"},
      {13, ""},
      {14, "The /d and /t options can be used together or individually. Other options must"},
      {15,
       "be used singly. Precede file lists with the '<attr 0B>@<attr 03>' character. Okay to use"},
      {16, "wildcards in filenames. Examples:"},
      {17, "<attr 0F>mervik <attr 0E>/s <attr 0C>c:\\autoexec.bat c:\\config.sys"},
      {18, "<attr 0F>mervik <attr 0E>/s <attr 0C>tax94*.dat <attr 0B>@<attr 0C>receipts.lst"},
      {19, "<attr 0F>mervik <attr 0E>/t:15:40:00 /d:10-22-94 <attr 0C>proj*.cpp proj*.h"},
      {20, "<attr 0F>mervik <attr 0E>/t:%MAJ%:%MIN%:00 /d:%RELDATE% <attr 0C>proj*.cpp<attr 03> "
           "<attr 0B>@<attr 0C>miscfils"},
      {21, "<attr 0F>mervik <attr 0E>/t:01:21:00 /d:s <attr 0C>version.ctl"},
      {22, "<attr 0F>mervik <attr 0E>/m:version.ctl <attr 0B>@<attr 0C>filelist.dst readme.1st "
           "c:\\wp51\\manual.doc"},
  };
  fake::reset();
  Pager pager = createPager();
  pager.write(helpText);
  const std::vector<std::string> written = splitLines(fake::consoleTranscript());
  ASSERT_EQ(written.size(), 23u) << "22 line ends";
  EXPECT_EQ(written.back(), "") << "the text ends with its last line end";
  for (const auto &row : lines) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(written[static_cast<std::size_t>(row.first - 1)], row.second);
  }
}

TEST(HelpTextTest, NoLineWrapsOnAnEightyColumnScreen) {
  fake::reset();
  Pager pager = createPager();
  pager.write(helpText);
  std::size_t widest = 0;
  for (const std::string &line : splitLines(fake::consoleTranscript()))
    widest = std::max(widest, visibleText(line).size());
  EXPECT_LE(widest, 78u);
}

TEST(HelpTextTest, TheLastColoursStayInForce) {
  EXPECT_EQ(showHelp(25, false).attribute, 0x0C) << "light red on black";
  EXPECT_EQ(showHelp(25, true).attribute, 0x07) << "light grey on black";
}

// Columns: console rows, whether the closing message follows, line ends written before the
// pause (0: none), keys read, the line count at the end.
struct HelpPagingCase {
  int rows;
  bool closing;
  int lineEndsBeforePause;
  int keys;
  int line;
};

TEST(HelpTextTest, PausesOnlyWhenTheWindowIsFull) {
  const HelpPagingCase cases[] = {
      // 22 line ends leave the count at 23 on a 25-row window: no pause.
      {25, false, 0, 0, 23},
      // The closing message's two line ends bring it to 25: the prompt on the last row.
      {25, true, 24, 1, 1},
      {43, true, 0, 0, 25},
      {50, false, 0, 0, 23},
      {50, true, 0, 0, 25},
      // 19 line ends fill a 20-row window; the 3 (or 5) after the pause start the next page.
      {20, false, 19, 1, 4},
      {20, true, 19, 1, 6},
      {23, false, 22, 1, 1},
      {24, false, 0, 0, 23},
      {24, true, 23, 1, 2},
  };
  for (const HelpPagingCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.rows) + (row.closing ? " rows, closing" : " rows"));
    const Pager pager = showHelp(row.rows, row.closing);
    EXPECT_EQ(fake::keysRead(), row.keys);
    EXPECT_EQ(pager.line, row.line);
    const std::string transcript = fake::consoleTranscript();
    const std::size_t prompt = transcript.find("-- More --<key><clear>");
    if (row.lineEndsBeforePause == 0) {
      EXPECT_EQ(prompt, std::string::npos);
      continue;
    }
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(splitLines(transcript.substr(0, prompt)).size(),
              static_cast<std::size_t>(row.lineEndsBeforePause + 1));
    EXPECT_EQ(transcript.compare(prompt - 2, 2, "\r\n"), 0) << "the prompt begins a row";
  }
}

TEST(HelpTextTest, TheClosingMessageEndsWithTheScreenCleared) {
  showHelp(25, true);
  const std::string transcript = fake::consoleTranscript();
  const std::string ending =
      "<attr 07><attr 07>\r\nIncomplete command line arguments\r\n-- More --<key><clear>";
  ASSERT_GE(transcript.size(), ending.size());
  EXPECT_EQ(transcript.substr(transcript.size() - ending.size()), ending);
}

} // namespace
