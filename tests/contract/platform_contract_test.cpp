// The platform's contract, the same cases built against the real POSIX platform and against the
// fake, so that the fake behaves as the real one wherever both can be asked.
#include "platform/platform.h"
#include "tests/contract/contract_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using platform::AccessMode;

// GoogleTest builds a new fixture for each test and calls TearDown even after a failed ASSERT in
// the body, so a case that stops early still gives up its folder or its fake files.
class PlatformContract : public ::testing::Test {
protected:
  void SetUp() override { contract::beginCase(); }
  void TearDown() override { contract::endCase(); }
};

// Collects the names in the order the platform gives them, unsorted, so that comparing the result
// also checks the order. A findFirst that fails gives an empty list. The loop tests at its end
// because findFirst has already put the first match in the record, and findNext carries the search
// on from that same record.
Names findAll(const char *specification) {
  Names names;
  platform::FindRecord record;
  if (platform::findFirst(specification, record) != 0)
    return names;
  do
    names.push_back(record.name);
  while (platform::findNext(record) == 0);
  return names;
}

// Hours go in bits 11 to 15, minutes in 5 to 10 and half the seconds in 0 to 4: 15:40:00 is 30720
// + 1280 + 0 = 32000. An odd second is lost, so cases that compare for equality use even ones.
std::uint16_t packedTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

// The year counts from 1980 in the top seven bits, which ends the range at 2107: 1994-10-22 is
// 7168 + 320 + 22 = 7510. Nothing is checked, so a year outside 1980 to 2107 would wrap into a
// wrong date.
std::uint16_t packedDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The files are added out of order so that creation order cannot pass for byte order, in which
// "Z.txt" comes before "ab.txt". The rows also fix the DOS rules: "*.*" takes in README, which has
// no dot, "*." takes names without an extension, and the "?" in "A?.TXT" may stand for nothing, so
// A.TXT matches too.
TEST_F(PlatformContract, FindGivesMatchesInByteOrderOfTheStoredNames) {
  for (const char *name : {"b.txt", "README", "A.TXT", "c.doc", "ab.txt", "Z.txt"})
    contract::addFile(name, name);
  // Columns: specification, names found.
  const struct {
    const char *specification;
    Names names;
  } cases[] = {
      {"*.*", {"A.TXT", "README", "Z.txt", "ab.txt", "b.txt", "c.doc"}},
      {"*", {"A.TXT", "README", "Z.txt", "ab.txt", "b.txt", "c.doc"}},
      {"*.TXT", {"A.TXT", "Z.txt", "ab.txt", "b.txt"}},
      {"A?.TXT", {"A.TXT", "ab.txt"}},
      {"*.", {"README"}},
      {"?.*", {"A.TXT", "Z.txt", "b.txt", "c.doc"}},
      {"B.TXT", {"b.txt"}},
      {"  *.DOC  ", {"c.doc"}},
      {"C:*.DOC", {"c.doc"}},
      {"*.EXE", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    // The quotes keep the blanks around a specification, and the empty one, visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.specification + "\"");
    EXPECT_EQ(findAll(c.specification), c.names);
  }
}

TEST_F(PlatformContract, HiddenFilesNeverMatch) {
  contract::addHiddenFile(".hidden.txt", "h");
  contract::addFile("shown.txt", "s");
  // The visible file proves that the search works at all, so the empty results below come from
  // hiding and not from a broken find.
  EXPECT_EQ(findAll("*.*"), Names{"shown.txt"});
  EXPECT_EQ(findAll(".HIDDEN.TXT"), Names{});
  EXPECT_EQ(findAll(".hidden.txt"), Names{});
  EXPECT_EQ(findAll(".*"), Names{});
}

TEST_F(PlatformContract, DirectoriesNeverMatchButTheirFilesDo) {
  contract::addDirectory("Sub");
  contract::addFile("Sub/inner.txt", "i");
  contract::addDirectory("folder.txt");
  EXPECT_EQ(findAll("*"), Names{});
  EXPECT_EQ(findAll("*.TXT"), Names{});
  EXPECT_EQ(findAll("SUB"), Names{});
  // A trailing separator leaves no name to match, so this finds nothing, while "SUB\\*" looks
  // inside. Matches come back without their folder, in their stored case.
  EXPECT_EQ(findAll("SUB\\"), Names{});
  EXPECT_EQ(findAll("SUB\\*"), Names{"inner.txt"});
  EXPECT_EQ(findAll("sub/INNER.TXT"), Names{"inner.txt"});
}

TEST_F(PlatformContract, FindNextFailsWhenTheMatchesAreExhausted) {
  contract::addFile("one", "1");
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst("*", record), 0);
  EXPECT_EQ(record.name, "one");
  EXPECT_EQ(platform::findNext(record), 1);
  // Asked again after the end, the search must go on failing and not start over.
  EXPECT_EQ(platform::findNext(record), 1);
}

TEST_F(PlatformContract, AttributesTellExistenceAndReadOnly) {
  contract::addFile("plain.txt", "p");
  contract::addReadOnlyFile("locked.txt", "l");
  contract::addDirectory("Sub");
  // Columns: path, whether it exists, whether it is read-only.
  const struct {
    const char *path;
    bool exists;
    bool readOnly;
  } cases[] = {
      {"PLAIN.TXT", true, false},   {"plain.txt", true, false}, {"LOCKED.TXT", true, true},
      {"SUB", true, false},         {"MISSING", false, false},  {"SUB\\MISSING", false, false},
      {"C:PLAIN.TXT", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    platform::FileAttributes attributes;
    ASSERT_EQ(platform::getFileAttributes(c.path, attributes), c.exists ? 0 : 1);
    if (c.exists) {
      EXPECT_EQ(attributes.readOnly, c.readOnly);
    } else {
      EXPECT_STRNE(platform::lastErrorText(), "");
      // A missing file is an answer about the file, never a want of memory.
      EXPECT_FALSE(platform::lastFailureForWantOfMemory());
    }
  }
}

// A read-only file opens for reading but not for writing, and a folder does not open at all,
// although getFileAttributes succeeds on it.
TEST_F(PlatformContract, WhatOpens) {
  contract::addFile("plain.txt", "p");
  contract::addReadOnlyFile("locked.txt", "l");
  contract::addDirectory("Sub");
  // Columns: path, mode, whether it opens.
  const struct {
    const char *path;
    AccessMode mode;
    bool opens;
  } cases[] = {
      {"PLAIN.TXT", AccessMode::Read, true},     {"PLAIN.TXT", AccessMode::ReadWrite, true},
      {"LOCKED.TXT", AccessMode::Read, true},    {"LOCKED.TXT", AccessMode::ReadWrite, false},
      {"SUB", AccessMode::Read, false},          {"MISSING", AccessMode::Read, false},
      {"MISSING", AccessMode::ReadWrite, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.mode == AccessMode::Read ? " read" : " read/write"));
    platform::FileHandle handle;
    ASSERT_EQ(platform::openDenyAll(c.path, c.mode, handle), c.opens ? 0 : 1);
    if (c.opens) {
      // Closing matters to the next row too: PLAIN.TXT is opened twice in turn, and a handle left
      // open would have the second open refused.
      EXPECT_EQ(platform::closeFile(handle), 0);
    } else {
      EXPECT_STRNE(platform::lastErrorText(), "");
    }
  }
}

TEST_F(PlatformContract, ASecondOpenFailsUntilTheFirstIsClosed) {
  contract::addFile("shared.txt", "s");
  platform::FileHandle first;
  platform::FileHandle second;
  ASSERT_EQ(platform::openDenyAll("SHARED.TXT", AccessMode::ReadWrite, first), 0);
  // The refusal holds within one process, for a mere read, and for another spelling of the same
  // name.
  EXPECT_EQ(platform::openDenyAll("SHARED.TXT", AccessMode::Read, second), 1);
  EXPECT_EQ(platform::openDenyAll("shared.txt", AccessMode::ReadWrite, second), 1);
  ASSERT_EQ(platform::closeFile(first), 0);
  ASSERT_EQ(platform::openDenyAll("SHARED.TXT", AccessMode::Read, second), 0);
  EXPECT_EQ(platform::closeFile(second), 0);
}

TEST_F(PlatformContract, ReadFileGivesTheContentThenNothing) {
  // The carriage return and the 0x1A byte must come through as they are, with no line-end
  // translation and no end of file at 0x1A.
  contract::addFile("list.txt", "one\r\ntwo\n\x1a");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("LIST.TXT", AccessMode::Read, handle), 0);
  std::string content;
  // Smaller than the content on purpose: its ten bytes arrive as 4, 4 and 2, the first piece
  // ending between "\r" and "\n", and a fourth read gives the count of 0 that ends the loop.
  char piece[4];
  std::size_t count = 0;
  while (platform::readFile(handle, piece, sizeof piece, count) == 0 && count > 0)
    content.append(piece, count);
  EXPECT_EQ(content, "one\r\ntwo\n\x1a");
  // The end of the file is a success with a count of 0, however often it is read.
  EXPECT_EQ(platform::readFile(handle, piece, sizeof piece, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(platform::closeFile(handle), 0);
}

TEST_F(PlatformContract, AStampReadsBackAsWritten) {
  contract::addFile("file.txt", "content");
  // Set without the platform, so the first read below tests getFileDateTime alone, before the loop
  // relies on it to check setFileDateTime.
  contract::setStamp("file.txt", packedTime(3, 4, 6), packedDate(1990, 1, 2));
  // Columns: stamp written.
  const struct {
    std::uint16_t time;
    std::uint16_t date;
  } cases[] = {
      {packedTime(15, 40, 0), packedDate(1994, 10, 22)},
      {packedTime(0, 0, 0), packedDate(1980, 1, 1)},
      {packedTime(23, 59, 58), packedDate(2107, 12, 31)},
      {packedTime(12, 0, 0), packedDate(2000, 2, 29)},
  };
  platform::FileHandle handle;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  ASSERT_EQ(platform::openDenyAll("FILE.TXT", AccessMode::Read, handle), 0);
  ASSERT_EQ(platform::getFileDateTime(handle, time, date), 0);
  EXPECT_EQ(time, packedTime(3, 4, 6));
  EXPECT_EQ(date, packedDate(1990, 1, 2));
  ASSERT_EQ(platform::closeFile(handle), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
    ASSERT_EQ(platform::openDenyAll("FILE.TXT", AccessMode::ReadWrite, handle), 0);
    EXPECT_EQ(platform::setFileDateTime(handle, c.time, c.date), 0);
    // The stamp is read back through a fresh handle, which shows that it reached the file and that
    // closing did not replace it.
    ASSERT_EQ(platform::closeFile(handle), 0);
    ASSERT_EQ(platform::openDenyAll("file.txt", AccessMode::Read, handle), 0);
    ASSERT_EQ(platform::getFileDateTime(handle, time, date), 0);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(date, c.date);
    ASSERT_EQ(platform::closeFile(handle), 0);
  }
  ASSERT_EQ(platform::openDenyAll("FILE.TXT", AccessMode::Read, handle), 0);
  char piece[16];
  std::size_t count = 0;
  EXPECT_EQ(platform::readFile(handle, piece, sizeof piece, count), 0);
  EXPECT_EQ(std::string(piece, count), "content");
  EXPECT_EQ(platform::closeFile(handle), 0);
}

TEST_F(PlatformContract, AClosedHandleServesNothing) {
  contract::addFile("file.txt", "f");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("FILE.TXT", AccessMode::ReadWrite, handle), 0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  char piece[4];
  std::size_t count = 0;
  EXPECT_EQ(platform::getFileDateTime(handle, time, date), 1);
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(1, 2, 4), packedDate(2001, 1, 1)), 1);
  // Nothing was written: not a file another program took, nor one left changed.
  platform::StampRefusal refusal;
  refusal.held = true;
  refusal.leftAsItWas = false;
  platform::getStampRefusal(refusal);
  EXPECT_FALSE(refusal.held);
  EXPECT_TRUE(refusal.leftAsItWas);
  EXPECT_EQ(platform::readFile(handle, piece, sizeof piece, count), 1);
  EXPECT_EQ(platform::closeFile(handle), 1);
  EXPECT_EQ(platform::lastErrorText(), contract::closedHandleText());
}

} // namespace
