// The process's environment and processor count, read by the real system calls.
#include "platform/platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <bitset>
#include <string>

namespace {

/// The variable is removed at the end, however the test went.
struct TestVariable {
  std::wstring name;
  ~TestVariable() { SetEnvironmentVariableW(name.c_str(), nullptr); }
};

TEST(EnvironmentTest, AVariableReadsAsItWasSet) {
  // Columns: what the row is, the name in UTF-8 and UTF-16, the value as set (UTF-16), the text
  // read back (UTF-8).
  const struct {
    const char *what;
    const char *name;
    std::wstring wideName;
    std::wstring value;
    std::string read;
  } cases[] = {
      {"a number", "MERVIK_ENVIRONMENT_TEST", L"MERVIK_ENVIRONMENT_TEST", L"16", "16"},
      {"an empty value", "MERVIK_ENVIRONMENT_TEST", L"MERVIK_ENVIRONMENT_TEST", L"", ""},
      {"letters beyond ASCII", "MERVIK_ENVIRONMENT_TEST", L"MERVIK_ENVIRONMENT_TEST",
       L"gr\u00FC\u00DFe \u65E5\u672C", u8"gr\u00FC\u00DFe \u65E5\u672C"},
      {"a value longer than the first buffer", "MERVIK_ENVIRONMENT_TEST",
       L"MERVIK_ENVIRONMENT_TEST", std::wstring(5000, L'7'), std::string(5000, '7')},
      {"an unpaired surrogate", "MERVIK_ENVIRONMENT_TEST", L"MERVIK_ENVIRONMENT_TEST",
       std::wstring(L"a") + wchar_t(0xD800) + L"b", u8"a\uFFFDb"},
      {"a name beyond ASCII", u8"MERVIK_\u00C4_TEST", L"MERVIK_\u00C4_TEST", L"1", "1"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    const TestVariable variable{row.wideName};
    ASSERT_TRUE(SetEnvironmentVariableW(row.wideName.c_str(), row.value.c_str()));
    std::string value = "left over";
    ASSERT_EQ(platform::getEnvironmentVariable(row.name, value), 0) << platform::lastErrorText();
    EXPECT_EQ(value, row.read);
  }
}

TEST(EnvironmentTest, AVariableNotSetAnswersOneWithAnEmptyValue) {
  SetEnvironmentVariableW(L"MERVIK_ENVIRONMENT_UNSET", nullptr);
  std::string value = "left over";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_ENVIRONMENT_UNSET", value), 1);
  EXPECT_EQ(value, "");
}

/// Sets the process's affinity for the test's length and puts it back at the end.
struct AffinityChange {
  DWORD_PTR previous = 0;
  bool changed = false;
  explicit AffinityChange(DWORD_PTR mask) {
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &previous, &system))
      changed = SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
  }
  ~AffinityChange() {
    if (changed)
      SetProcessAffinityMask(GetCurrentProcess(), previous);
  }
};

TEST(EnvironmentTest, TheProcessorCountIsThatOfTheProcessorsTheProcessMayRunOn) {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  const auto allowed =
      static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
  EXPECT_EQ(platform::processorCount(), allowed);

  // Columns: the processors the process is limited to, taken from those it may run on now.
  const DWORD_PTR lowest = processMask & (~processMask + 1);
  const DWORD_PTR lowestTwo = lowest | ((processMask & ~lowest) & (~(processMask & ~lowest) + 1));
  const struct {
    const char *what;
    DWORD_PTR mask;
    unsigned count;
  } cases[] = {
      {"one processor", lowest, 1},
      {"two processors", lowestTwo, 2},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    if (row.count > allowed || row.mask == processMask)
      continue; // the machine has too few, or the process already runs on just these
    const AffinityChange limited(row.mask);
    ASSERT_TRUE(limited.changed) << "error " << GetLastError();
    EXPECT_EQ(platform::processorCount(), row.count);
  }
}

} // namespace
