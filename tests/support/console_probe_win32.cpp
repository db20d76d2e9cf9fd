// A helper program for the console tests: run in a pseudo console, it drives the console
// operations of one scenario and then writes what the window shows to a report file, which the
// test reads. Usage: console_probe SCENARIO REPORT
//
// Report lines: "rows N", "cursor X Y" (Y counted from the window's top), "attribute XX" (hex),
// then for every row of the window "text R <text>" (UTF-8, trailing blanks dropped) and
// "cells R <XX XX ...>" (the attribute of every cell of the row).
#include "front/entry.h"
#include "platform/platform.h"

#include "tests/support/windows_shared.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using testing_support::utf8;

int runScenario(const std::string &scenario) {
  if (scenario == "rows")
    return 0;
  if (scenario == "attributes") {
    platform::consoleSetAttribute(0x1E);
    platform::consoleWriteString("AB");
    platform::consoleSetAttribute(0x9C);
    platform::consoleWriteChar('C');
    return 0;
  }
  if (scenario == "glyphs") {
    for (char c : {'\xFE', '\xB0', '\xC9', '\x81', 'x'})
      platform::consoleWriteChar(c);
    return 0;
  }
  if (scenario == "clear-to-end-of-line") {
    platform::consoleWriteString("ABCDEFGH\r");
    platform::consoleWriteString("AB");
    platform::consoleSetAttribute(0x20);
    platform::consoleClearToEndOfLine();
    return 0;
  }
  if (scenario == "clear-window") {
    platform::consoleWriteString("one\r\ntwo\r\nthree");
    platform::consoleSetAttribute(0x1F);
    platform::consoleClearWindow();
    return 0;
  }
  if (scenario == "key") {
    platform::consoleWriteString("before");
    platform::consoleReadKey();
    platform::consoleWriteString("after");
    return 0;
  }
  if (scenario == "help" || scenario == "help-after-colour") {
    // "color 1F" typed before the program: the user's own attribute.
    if (scenario == "help-after-colour") {
      HANDLE console =
          CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      SetConsoleTextAttribute(console, 0x1F);
      CloseHandle(console);
    }
    char name[] = "mervik";
    char argument[] = "/s";
    char *arguments[] = {name, argument, nullptr};
    runProgram(2, arguments);
    return 0;
  }
  return 1;
}

void report(FILE *out) {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
    std::fprintf(out, "no console\n");
    return;
  }
  const int top = info.srWindow.Top;
  const int rows = info.srWindow.Bottom - top + 1;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  std::fprintf(out, "rows %d\n", rows);
  std::fprintf(out, "cursor %d %d\n", info.dwCursorPosition.X, info.dwCursorPosition.Y - top);
  std::fprintf(out, "attribute %02X\n", info.wAttributes);
  for (int row = 0; row < rows; ++row) {
    std::wstring text(static_cast<std::size_t>(width), L' ');
    std::basic_string<WORD> cells(static_cast<std::size_t>(width), 0);
    DWORD read = 0;
    const COORD start{info.srWindow.Left, static_cast<SHORT>(top + row)};
    ReadConsoleOutputCharacterW(console, &text[0], static_cast<DWORD>(width), start, &read);
    ReadConsoleOutputAttribute(console, &cells[0], static_cast<DWORD>(width), start, &read);
    while (!text.empty() && text.back() == L' ')
      text.pop_back();
    std::fprintf(out, "text %d %s\n", row, utf8(text).c_str());
    std::fprintf(out, "cells %d", row);
    for (WORD cell : cells)
      std::fprintf(out, " %02X", cell & 0xFF);
    std::fprintf(out, "\n");
  }
}

/// Under wine a program started in a pseudo console keeps its parent's standard input, which is
/// no console, so a key would be read from there; Windows hands it the console's own input, and
/// so does this.
void useTheConsolesInput() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
    return;
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input != INVALID_HANDLE_VALUE)
    SetStdHandle(STD_INPUT_HANDLE, input);
}

const char *reportPath = nullptr;

/// Writes the report. The scenario "help-after-colour" has it written at the very end of the
/// process, after whatever the program leaves for then: the window as the user finds it.
void writeReport() {
  FILE *out = std::fopen(reportPath, "wb");
  if (out == nullptr)
    std::_Exit(4);
  report(out);
  std::fclose(out);
}

} // namespace

int main(int argumentCount, char **arguments) {
  if (argumentCount != 3)
    return 2;
  useTheConsolesInput();
  reportPath = arguments[2];
  const bool atTheEnd = std::strcmp(arguments[1], "help-after-colour") == 0;
  if (atTheEnd)
    std::atexit(writeReport);
  if (runScenario(arguments[1]) != 0)
    std::_Exit(3);
  if (!atTheEnd)
    writeReport();
  return 0;
}
