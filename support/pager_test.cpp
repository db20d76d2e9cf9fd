// The pager's byte codes against the recording console of the fake platform. In a transcript,
// characters stand as themselves and console operations as tags: <attr XX>, <clear>, <eol>, <key>.
#include "support/pager.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PagerTest : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }
};

// Columns: the texts of successive write calls on one fresh pager, the transcript they produce,
// and the attribute the pager holds afterwards.
struct ColourCase {
  std::vector<std::string> writes;
  std::string transcript;
  std::uint8_t attribute;
};

TEST_F(PagerTest, ColourCodesSetForegroundThenBackgroundInPairs) {
  const ColourCase cases[] = {
      // A foreground code keeps the background, here the black of light grey on black.
      {{"\x83"}, "<attr 03>", 0x03},
      {{"\x83\x80"}, "<attr 03><attr 03>", 0x03},
      {{"\x8E\x81"}, "<attr 0E><attr 1E>", 0x1E},
      {{"\x8F\x87"}, "<attr 0F><attr 7F>", 0x7F},
      // Only the low three bits of a background take effect: 0x88 is black, 0x8F light grey.
      {{"\x8E\x88"}, "<attr 0E><attr 0E>", 0x0E},
      {{"\x80\x8F"}, "<attr 00><attr 70>", 0x70},
      // 0x90-0x9F: the colour with the blink bit.
      {{"\x9C"}, "<attr 8C>", 0x8C},
      {{"\x90"}, "<attr 80>", 0x80},
      {{"\x9F\x81"}, "<attr 8F><attr 9F>", 0x9F},
      // As a background, a blink code gives its low three bits too (0x9C: red), and the
      // foreground's blink bit stays.
      {{"\x8F\x9C"}, "<attr 0F><attr 4F>", 0x4F},
      {{"\x9E\x87"}, "<attr 8E><attr FE>", 0xFE},
      // A foreground code without blink clears the blink bit.
      {{"\x9C\x80\x8A"}, "<attr 8C><attr 8C><attr 0A>", 0x0A},
      // A third code in a row starts a new pair, a fourth is its background.
      {{"\x81\x82\x83"}, "<attr 01><attr 21><attr 23>", 0x23},
      {{"\x81\x82\x83\x84"}, "<attr 01><attr 21><attr 23><attr 43>", 0x43},
      // Any byte that is not a colour code ends the pair: the next code is a foreground.
      {{"\x81X\x82"}, "<attr 01>X<attr 02>", 0x02},
      {{"\x81 \x82"}, "<attr 01> <attr 02>", 0x02},
      {{"\x81\n\x82"}, "<attr 01>\r\n<attr 02>", 0x02},
      {{"\x81\xA3\x82"}, "<attr 01><eol><attr 02>", 0x02},
      {{"\x81\xA2\x82"}, "<attr 01><clear><attr 02>", 0x02},
      // Each write starts without a pending foreground, but the attribute carries over.
      {{"\x81", "\x82"}, "<attr 01><attr 02>", 0x02},
      {{"\x81\x84", "\x8E"}, "<attr 01><attr 41><attr 4E>", 0x4E},
      {{"\x81\x84", "\x86"}, "<attr 01><attr 41><attr 46>", 0x46},
      // Text is written in the colours in force, character by character.
      {{"\x83\x80MERVIK"}, "<attr 03><attr 03>MERVIK", 0x03},
  };
  for (const ColourCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.writes));
    fake::reset();
    Pager pager = createPager();
    for (const std::string &text : row.writes)
      pager.write(text.c_str());
    EXPECT_EQ(fake::consoleTranscript(), row.transcript);
    EXPECT_EQ(pager.attribute, row.attribute);
    EXPECT_EQ(fake::consoleAttribute(), row.attribute);
  }
}

TEST_F(PagerTest, TheFirstAttributeIsLightGreyOnBlack) {
  EXPECT_EQ(createPager().attribute, 0x07);
}

// Columns: console rows, the texts of successive write calls, the transcript, keys read, and the
// line count afterwards.
struct PagingCase {
  int rows;
  std::vector<std::string> writes;
  std::string transcript;
  int keys;
  int line;
};

TEST_F(PagerTest, PagesPauseOnTheLastRowAndThePagingCodesStartFreshPages) {
  const PagingCase cases[] = {
      // Line ends write carriage return and line feed and count lines.
      {25, {"a\nb\n"}, "a\r\nb\r\n", 0, 3},
      // H rows: the pause comes after H - 1 line ends, so the prompt stands on the last row; the
      // window is cleared after the key without erasing the prompt first.
      {3, {"1\n2\n"}, "1\r\n2\r\n-- More --<key><clear>", 1, 1},
      {3, {"1\n2\n3\n"}, "1\r\n2\r\n-- More --<key><clear>3\r\n", 1, 2},
      {4,
       {"1\n2\n3\n4\n5\n6\n7\n"},
       "1\r\n2\r\n3\r\n-- More --<key><clear>4\r\n5\r\n6\r\n-- More --<key><clear>7\r\n",
       2,
       2},
      // The count carries over from one write call to the next.
      {3, {"1\n", "2\n", "3\n"}, "1\r\n2\r\n-- More --<key><clear>3\r\n", 1, 2},
      // A window of one row has room for the prompt only: every line end pauses.
      {1, {"a\nb\n"}, "a\r\n-- More --<key><clear>b\r\n-- More --<key><clear>", 2, 1},
      // 0xA0: prompt, key, carriage return, clear to the end of the line; fresh page without
      // clearing the window, so the next line ends count from 1 again.
      {25,
       {"a\xA0"
        "b"},
       "a-- More --<key>\r<eol>b",
       1,
       1},
      {3, {"x\ny\xA0z\nw\n"}, "x\r\ny-- More --<key>\r<eol>z\r\nw\r\n-- More --<key><clear>", 2, 1},
      // 0xA1: prompt, key, clear the window; fresh page.
      {25,
       {"a\xA1"
        "b"},
       "a-- More --<key><clear>b",
       1,
       1},
      {3, {"x\n\xA1y\n"}, "x\r\n-- More --<key><clear>y\r\n", 1, 2},
      // 0xA2: clear the window without a prompt; fresh page.
      {25,
       {"a\xA2"
        "b"},
       "a<clear>b",
       0,
       1},
      {3, {"x\n\xA2y\n"}, "x\r\n<clear>y\r\n", 0, 2},
      // 0xA3: clear to the end of the line; the count goes on.
      {25,
       {"a\xA3"
        "b"},
       "a<eol>b",
       0,
       1},
      {3, {"x\n\xA3y\n"}, "x\r\n<eol>y\r\n-- More --<key><clear>", 1, 1},
      // Bytes from 0xA4 up and control bytes other than the line feed are characters.
      {25, {"\xA4\xFE\r\t"}, "\xA4\xFE\r\t", 0, 1},
  };
  for (const PagingCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.rows) + " rows, " +
                 ::testing::PrintToString(row.writes));
    fake::reset();
    fake::setConsoleRows(row.rows);
    Pager pager = createPager();
    for (const std::string &text : row.writes)
      pager.write(text.c_str());
    EXPECT_EQ(fake::consoleTranscript(), row.transcript);
    EXPECT_EQ(fake::keysRead(), row.keys);
    EXPECT_EQ(pager.line, row.line);
  }
}

// Columns: rows the console reports, the pager's height.
struct HeightCase {
  int rows;
  int height;
};

TEST_F(PagerTest, CreateReadsTheHeightFromTheConsoleOnAFreshPage) {
  const HeightCase cases[] = {
      {25, 25},
      {43, 43},
      {50, 50},
      {20, 20},
      {1, 1},
      // No row to spare for text: every line end pauses, as on a one-row window.
      {0, 1},
      // A console without a useful limit: the largest height the 16-bit count holds.
      {32767, 32767},
      {100000, 32767},
      {2147483647, 32767},
  };
  for (const HeightCase &row : cases) {
    SCOPED_TRACE(row.rows);
    fake::setConsoleRows(row.rows);
    const Pager pager = createPager();
    EXPECT_EQ(pager.height, row.height);
    EXPECT_EQ(pager.line, 1);
  }
  EXPECT_EQ(fake::consoleTranscript(), "");
}

TEST_F(PagerTest, AnEmptyTextWritesNothing) {
  Pager pager = createPager();
  pager.write("");
  EXPECT_EQ(fake::consoleTranscript(), "");
  EXPECT_EQ(pager.line, 1);
}

} // namespace
