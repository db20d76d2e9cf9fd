// The emulator behind TerminalScreen: libvterm's screen layer, in UTF-8.
#include "tests/terminal/terminal_screen.h"

#include <vterm.h>

namespace terminal_testing {
namespace {

// The default test comes first because libvterm marks a default colour with a flag beside its
// indexed or direct type; tested later, it would come back as -2 or a palette number.
int colourNumber(const VTermColor &colour, bool isForeground) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  if (!VTERM_COLOR_IS_INDEXED(&colour))
    return -2; // a direct colour, which nothing here sends
  return colour.indexed.idx;
}

// The lead byte carries the high bits and each following byte six more: U+00E9 becomes 0xC3 (0xE9
// >> 6 is 3), then 0xA9.
void appendUtf8(std::string &text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

TerminalScreen::TerminalScreen(int rowCount, int columnCount)
    : terminal(vterm_new(rowCount, columnCount)), rows(rowCount), columns(columnCount) {
  // Set before the reset, which chooses the character encodings by this mode.
  vterm_set_utf8(terminal, 1);
  vterm_screen_reset(vterm_obtain_screen(terminal), 1);
}

// Frees the screen and state layers too, since the terminal owns them.
TerminalScreen::~TerminalScreen() {
  vterm_free(terminal);
}

// The parser keeps its state between calls, so an escape sequence may be split across two feeds.
void feed(TerminalScreen &screen, const std::string &bytes) {
  vterm_input_write(screen.terminal, bytes.data(), bytes.size());
  vterm_screen_flush_damage(vterm_obtain_screen(screen.terminal));
}

ScreenCell cellAt(const TerminalScreen &screen, int row, int column) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vterm_obtain_screen(screen.terminal), VTermPos{row, column}, &cell);
  ScreenCell result;
  // Only the base character is kept; combining marks in later elements are dropped.
  result.character = cell.chars[0];
  result.foreground = colourNumber(cell.fg, true);
  result.background = colourNumber(cell.bg, false);
  result.blink = cell.attrs.blink != 0;
  return result;
}

std::string rowText(const TerminalScreen &screen, int row) {
  std::string text;
  // Length in bytes, not columns, up to the last non-blank character: "é" followed by blanks keeps
  // 2. Blanks between characters survive because a later character moves this past them.
  std::size_t kept = 0;
  for (int column = 0; column < screen.columns; ++column) {
    const std::uint32_t c = cellAt(screen, row, column).character;
    appendUtf8(text, c == 0 ? ' ' : c);
    if (c != 0 && c != ' ')
      kept = text.size();
  }
  text.resize(kept);
  return text;
}

CursorPosition cursorOf(const TerminalScreen &screen) {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen.terminal), &position);
  return CursorPosition{position.row, position.col};
}

} // namespace terminal_testing
