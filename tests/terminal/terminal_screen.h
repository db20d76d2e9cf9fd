// Test support: a terminal emulator (libvterm) that shows what a byte stream puts on a screen,
// cell by cell, so tests look at rows, colours and blink instead of escape sequences.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;

namespace terminal_testing {

/// One cell: its character (0 for a blank cell), its colours as ANSI colour numbers (0-7 the
/// normal eight, 8-15 the bright eight; -1 for the terminal's default colour) and blink.
struct ScreenCell {
  std::uint32_t character = 0;
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

struct TerminalScreen {
  VTerm *terminal = nullptr;
  int rows = 0;
  int columns = 0;

  TerminalScreen(int rowCount, int columnCount);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen &) = delete;
  TerminalScreen &operator=(const TerminalScreen &) = delete;
};

/// Interprets the bytes as the terminal would on receiving them.
void feed(TerminalScreen &screen, const std::string &bytes);

/// A row's text in UTF-8 (rows count from 0), blanks at its end left off.
std::string rowText(const TerminalScreen &screen, int row);

ScreenCell cellAt(const TerminalScreen &screen, int row, int column);

struct CursorPosition {
  int row = 0;
  int column = 0;
};

CursorPosition cursorOf(const TerminalScreen &screen);

} // namespace terminal_testing
