// The console operations on a real Windows console: a pseudo console of a chosen size, in which
// a helper program (tests/support/console_probe_win32.cpp) drives one scenario and reports what
// the window shows.
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using win32_testing::TempFolder;

// Pseudo consoles came with Windows 10 1809; they are looked up at run time so that the tests
// build with the same system headers as the program.
using CreatePseudoConsoleFunction = HRESULT(WINAPI *)(COORD, HANDLE, HANDLE, DWORD, void **);
using ClosePseudoConsoleFunction = void(WINAPI *)(void *);
constexpr DWORD_PTR PseudoConsoleAttribute = 0x00020016; // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

struct Screen {
  bool ran = false;
  int rows = 0;
  int cursorX = -1;
  int cursorY = -1;
  unsigned attribute = 0;
  std::vector<std::string> text;
  std::vector<std::vector<unsigned>> cells;
};

Screen parseReport(const std::string &report) {
  Screen screen;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "rows") {
      fields >> screen.rows;
      screen.text.assign(static_cast<std::size_t>(screen.rows), std::string());
      screen.cells.assign(static_cast<std::size_t>(screen.rows), std::vector<unsigned>());
      screen.ran = true;
    } else if (kind == "cursor") {
      fields >> screen.cursorX >> screen.cursorY;
    } else if (kind == "attribute") {
      fields >> std::hex >> screen.attribute;
    } else if (kind == "text" || kind == "cells") {
      std::size_t row = 0;
      fields >> row;
      if (row >= screen.text.size())
        continue;
      if (kind == "text") {
        std::string rest;
        std::getline(fields, rest);
        screen.text[row] = rest.empty() ? rest : rest.substr(1);
        continue;
      }
      unsigned cell = 0;
      while (fields >> std::hex >> cell)
        screen.cells[row].push_back(cell);
    }
  }
  return screen;
}

/// Runs the probe's scenario in a pseudo console of the size. With `keys`, they are typed once
/// the console has drawn `prompt`: a key typed before the program waits for it may be taken by
/// the console itself (Ctrl-C). A prompt that never comes fails the case, and nothing is typed.
Screen runProbe(const std::string &scenario, SHORT rows, const std::string &keys = "",
                const std::string &prompt = "") {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto createPseudoConsole = reinterpret_cast<CreatePseudoConsoleFunction>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto closePseudoConsole = reinterpret_cast<ClosePseudoConsoleFunction>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "ClosePseudoConsole")));
  if (createPseudoConsole == nullptr || closePseudoConsole == nullptr) {
    ADD_FAILURE() << "this system has no pseudo consoles";
    return Screen();
  }
  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  CreatePipe(&inputRead, &inputWrite, nullptr, 0);
  CreatePipe(&outputRead, &outputWrite, nullptr, 0);
  void *console = nullptr;
  const HRESULT created = createPseudoConsole(COORD{80, rows}, inputRead, outputWrite, 0, &console);
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (FAILED(created)) {
    ADD_FAILURE() << "cannot create a pseudo console";
    return Screen();
  }
  // The console's own drawing comes out of the pipe; it must be read or the console stalls.
  std::mutex drawnLock;
  std::string drawn;
  std::thread drain([outputRead, &drawnLock, &drawn] {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(outputRead, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      const std::lock_guard<std::mutex> hold(drawnLock);
      drawn.append(buffer, read);
    }
  });
  const auto hasDrawn = [&drawnLock, &drawn](const std::string &text) {
    const std::lock_guard<std::mutex> hold(drawnLock);
    return drawn.find(text) != std::string::npos;
  };

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  UpdateProcThreadAttribute(attributes, 0, PseudoConsoleAttribute, console, sizeof console, nullptr,
                            nullptr);
  const TempFolder folder;
  const std::string reportPath = folder.at("report.txt");
  std::wstring commandLine = L"\"" + win32_testing::wide(MERVIK_CONSOLE_PROBE) + L"\" " +
                             win32_testing::wide(scenario) + L" \"" +
                             win32_testing::wide(reportPath) + L"\"";
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  const bool started =
      testing_support::startProcess(nullptr, commandLine, false, EXTENDED_STARTUPINFO_PRESENT,
                                    nullptr, nullptr, startup.StartupInfo, process);
  DWORD exitCode = 0xFFFFFFFF;
  if (started) {
    DWORD written = 0;
    for (int waited = 0; !hasDrawn(prompt) && waited < 6000; ++waited) {
      if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
        break;
    }
    if (!hasDrawn(prompt)) {
      // Typing on would let a program that waits without its prompt pass.
      ADD_FAILURE() << scenario << " never showed \"" << prompt << "\"";
      TerminateProcess(process.hProcess, 1);
    } else if (!keys.empty()) {
      // A program that waits for its key is still there a moment after its prompt; one that
      // went on without it has most likely ended by then, and its console takes no keys.
      if (WaitForSingleObject(process.hProcess, 250) == WAIT_OBJECT_0)
        ADD_FAILURE() << scenario << " ended before its key was typed";
      else
        WriteFile(inputWrite, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
    }
    // A probe that waits for a key nobody types would never end: that is a failure, not a hang.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << scenario << " did not end";
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start the console probe: error " << GetLastError();
  }
  DeleteProcThreadAttributeList(attributes);
  closePseudoConsole(console);
  CloseHandle(inputWrite);
  drain.join();
  CloseHandle(outputRead);
  EXPECT_EQ(exitCode, 0u) << scenario;
  if (exitCode != 0)
    return Screen();
  return parseReport(win32_testing::readFile(reportPath));
}

TEST(ConsoleTest, TheWindowHasTheConsolesRows) {
  // Columns: rows of the pseudo console.
  for (SHORT rows : {SHORT{25}, SHORT{43}, SHORT{50}}) {
    SCOPED_TRACE(rows);
    const Screen screen = runProbe("rows", rows);
    ASSERT_TRUE(screen.ran);
    EXPECT_EQ(screen.rows, rows);
  }
}

TEST(ConsoleTest, CharactersTakeTheAttributeByteInForce) {
  const Screen screen = runProbe("attributes", 25);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.text[0], "ABC");
  ASSERT_GE(screen.cells[0].size(), 3u);
  EXPECT_EQ(screen.cells[0][0], 0x1Eu); // yellow on blue
  EXPECT_EQ(screen.cells[0][1], 0x1Eu);
  EXPECT_EQ(screen.cells[0][2], 0x9Cu); // light red, with the blink bit
  EXPECT_EQ(screen.attribute, 0x9Cu);
  EXPECT_EQ(screen.cursorX, 3);
  EXPECT_EQ(screen.cursorY, 0);
}

TEST(ConsoleTest, BytesShowAsTheGlyphsOfCodePage437) {
  const Screen screen = runProbe("glyphs", 25);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.text[0], "\xE2\x96\xA0" // 0xFE, a small filled square
                            "\xE2\x96\x91" // 0xB0, light shade
                            "\xE2\x95\x94" // 0xC9, a double corner
                            "\xC3\xBC"     // 0x81, u with diaeresis
                            "x");
}

TEST(ConsoleTest, ClearingToTheEndOfTheLineKeepsTheCursor) {
  const Screen screen = runProbe("clear-to-end-of-line", 25);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.text[0], "AB");
  EXPECT_EQ(screen.cursorX, 2);
  EXPECT_EQ(screen.cursorY, 0);
  ASSERT_EQ(screen.cells[0].size(), 80u);
  for (std::size_t column = 2; column < 80; ++column)
    EXPECT_EQ(screen.cells[0][column], 0x20u) << "column " << column;
}

TEST(ConsoleTest, ClearingTheWindowBlanksEveryCellAndHomesTheCursor) {
  const Screen screen = runProbe("clear-window", 25);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.cursorX, 0);
  EXPECT_EQ(screen.cursorY, 0);
  for (int row = 0; row < screen.rows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.text[static_cast<std::size_t>(row)], "");
    for (unsigned cell : screen.cells[static_cast<std::size_t>(row)])
      EXPECT_EQ(cell, 0x1Fu);
  }
}

/// Wine's pseudo console never hands Ctrl-C to a program as a key, whatever the input mode.
bool isWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ConsoleTest, AKeyAnswersWithoutEcho) {
  // Columns: what is typed. Ctrl-C is a key like any other while the program waits.
  for (const char *keys : {"x", "\r", "\x03"}) {
    SCOPED_TRACE(static_cast<int>(keys[0]));
    if (keys[0] == '\x03' && isWine())
      continue;
    const Screen screen = runProbe("key", 25, keys, "before");
    ASSERT_TRUE(screen.ran);
    EXPECT_EQ(screen.text[0], "beforeafter");
  }
}

TEST(ConsoleTest, TheHelpScreenOfAFullWindowPausesAndIsClearedAfterTheKey) {
  // On 25 rows the closing message brings the line count to the window's height: "-- More --",
  // and after the key the window is cleared. Without the key the probe would wait for ever.
  const Screen paused = runProbe("help", 25, "x", "-- More --");
  ASSERT_TRUE(paused.ran);
  for (int row = 0; row < paused.rows; ++row)
    EXPECT_EQ(paused.text[static_cast<std::size_t>(row)], "") << "row " << row;
  EXPECT_EQ(paused.attribute, 0x07u);
}

TEST(ConsoleTest, TheHelpScreenOnFiftyRowsDoesNotPause) {
  const Screen screen = runProbe("help", 50);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.text[0].rfind("MERVIK.EXE 04-05-95 1.32", 0), 0u) << screen.text[0];
  EXPECT_EQ(screen.cells[0][0], 0x03u); // cyan on black
  EXPECT_EQ(screen.text[1], "Sets a file's time/date.");
  EXPECT_EQ(screen.text[3].rfind("mervik [/d:mm/dd/yy", 0), 0u) << screen.text[3];
  EXPECT_EQ(screen.cells[3][0], 0x0Fu); // white
  EXPECT_EQ(screen.cells[3][7], 0x0Eu); // yellow
  EXPECT_EQ(screen.text[23], "Incomplete command line arguments");
  EXPECT_EQ(screen.cells[23][0], 0x07u);
  EXPECT_EQ(screen.attribute, 0x07u);
  for (const std::string &line : screen.text)
    EXPECT_EQ(line.find("-- More --"), std::string::npos);
}

TEST(ConsoleTest, TheHelpScreenLeavesTheAttributeItFound) {
  // The user's "color 1F" comes back after the help's own colours; the help's text stays.
  const Screen screen = runProbe("help-after-colour", 50);
  ASSERT_TRUE(screen.ran);
  EXPECT_EQ(screen.attribute, 0x1Fu);
  EXPECT_EQ(screen.cells[0][0], 0x03u); // cyan on black, as drawn
  EXPECT_EQ(screen.text[23], "Incomplete command line arguments");
}

} // namespace
