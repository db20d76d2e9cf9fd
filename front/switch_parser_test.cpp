/*
 * Checks how a command line turns into mode flags, a stamp, a target list and at most one message.
 * Each test hands its arguments to a helper that runs the parser on a stamp preset to known words
 * and gathers everything it left behind. The fake platform is reset before each test and holds one
 * master file, so opening and printing can be observed without a real disk.
 */
#include "front/switch_parser.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  int status = -1;
  ModeFlags flags;
  FileStamp stamp;
  std::vector<std::string> targets;
  std::vector<char *> targetPointers;
  std::string output;
};

// Stands in for the clock reading that the caller puts into the stamp before parsing. The parser
// leaves it alone for "/s", "/t:s" and "/d:s", so these words showing up afterwards mean that half
// was not replaced.
const FileStamp clockStamp{0x1234, 0x5678};

// Takes the arguments by reference because targetPointers point into the caller's strings, which
// must outlive the result.
Parsed parse(std::vector<std::string> &arguments) {
  // The parser starts at index 1, so this literal is never written to despite the cast.
  std::vector<char *> argv{const_cast<char *>("mervik")};
  for (std::string &argument : arguments)
    argv.push_back(&argument[0]);
  Parsed parsed;
  parsed.stamp = clockStamp;
  List<char *> targets;
  parsed.status = parseSwitches(static_cast<int>(argv.size()), argv.data(), targets, parsed.stamp,
                                parsed.flags);
  for (Node<char *> *node = targets.first(); node != nullptr; node = targets.next()) {
    parsed.targets.emplace_back(node->data);
    parsed.targetPointers.push_back(node->data);
  }
  parsed.output = fake::takeOutput();
  return parsed;
}

class SwitchParserTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::reset();
    fake::addFile("MASTER", 0x7BE0, 0x1D56);
  }
};

// Columns: arguments, result, mode flags afterwards, time and date words afterwards, output.
struct ParserCase {
  std::vector<std::string> arguments;
  int status;
  std::uint16_t flags;
  std::uint16_t time;
  std::uint16_t date;
  const char *output;
};

TEST_F(SwitchParserTest, FlagsAndStampAfterEachCommandLine) {
  // Packed as hours, minutes and two-second units: 30720 + 1280 = 0x7D00.
  const std::uint16_t t154000 = (15 << 11) | (40 << 5);
  // Years count from 1980: 7168 + 320 + 22 = 0x1D56, the same date word that MASTER carries.
  const std::uint16_t d102294 = ((1994 - 1980) << 9) | (10 << 5) | 22;
  // A flag is set only after its value was accepted, so the unreadable "/m:A" leaves 0, while a
  // refused combination keeps both bits, as in 1 | 2 = 3.
  const ParserCase cases[] = {
      {{"/s", "F"}, 0, 1, 0x1234, 0x5678, ""},
      {{"/t:15:40:00", "F"}, 0, 4, t154000, 0x5678, ""},
      {{"/d:10-22-94", "F"}, 0, 8, 0x1234, d102294, ""},
      {{"/T:S", "/D:s", "F"}, 0, 12, 0x1234, 0x5678, ""},
      {{"F", "/d:10/22/94", "/t:15:40:00"}, 0, 12, t154000, d102294, ""},
      {{"/m:master", "F"}, 0, 2, 0x7BE0, 0x1D56, ""},
      // The master file is read before the combination is refused, but nothing is stamped.
      {{"/m:MASTER", "/s", "F"},
       1,
       3,
       0x7BE0,
       0x1D56,
       "That combination of switches is not allowed\n"},
      {{"/m:A", "/s", "F"}, 1, 0, 0x1234, 0x5678, "Could not open A\n"},
      {{"/s", "/t:s", "F"}, 1, 5, 0x1234, 0x5678, "That combination of switches is not allowed\n"},
      {{"/t:15:40:00", "/t:bad", "F"}, 1, 4, t154000, 0x5678, "Duplicate option: /t:bad\n"},
      {{"/t:s", "/d:s"}, 1, 12, 0x1234, 0x5678, "Nothing to do!\n"},
  };
  for (const ParserCase &row : cases) {
    std::vector<std::string> arguments = row.arguments;
    SCOPED_TRACE(row.arguments.front());
    const Parsed parsed = parse(arguments);
    EXPECT_EQ(parsed.status, row.status);
    EXPECT_EQ(parsed.flags.value, row.flags);
    EXPECT_EQ(parsed.stamp.time, row.time);
    EXPECT_EQ(parsed.stamp.date, row.date);
    EXPECT_EQ(parsed.output, row.output);
  }
}

TEST_F(SwitchParserTest, TargetsAreTheArgumentStringsInCommandLineOrder) {
  std::vector<std::string> arguments{"b.txt", "/s", "-s", "@list", "a.txt"};
  const Parsed parsed = parse(arguments);
  EXPECT_EQ(parsed.status, 0);
  // Only a leading slash marks a switch, so "-s" and "@list" are kept as targets.
  EXPECT_EQ(parsed.targets, (std::vector<std::string>{"b.txt", "-s", "@list", "a.txt"}));
  // The list points at the arguments themselves, so the walk can change them in place.
  EXPECT_EQ(parsed.targetPointers.front(), &arguments[0][0]);
  EXPECT_EQ(parsed.targetPointers.back(), &arguments[4][0]);
}

TEST_F(SwitchParserTest, RefusalStopsBeforeLaterArguments) {
  fake::addFile("SECOND", 0x1111, 0x2222);
  std::vector<std::string> arguments{"/x", "/m:SECOND", "F"};
  const Parsed parsed = parse(arguments);
  EXPECT_EQ(parsed.output, "Unknown switch: /x\n");
  // No open attempt proves that parsing ended at "/x", before the master file was reached.
  EXPECT_EQ(fake::findFile("SECOND")->openAttempts, 0);
  EXPECT_TRUE(parsed.targets.empty());
}

} // namespace
