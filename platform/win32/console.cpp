// The text console behind the help screen: the console window itself (CONOUT$), never standard
// output, so redirecting standard output does not capture the help. The text attribute is the PC
// attribute byte itself: the console's colour bits are laid out the same way, and the blink bit
// shows as a bright background. Without any console the text goes plainly to standard error,
// colours and clearing dropped, without pauses.
#include "platform/win32/windows_support.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct ConsoleOutput {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WORD foundAttribute = 0x07; ///< the attribute in force when the program came
};

ConsoleOutput openConsoleOutput() {
  ConsoleOutput console;
  console.handle =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console.handle != INVALID_HANDLE_VALUE &&
      !GetConsoleScreenBufferInfo(console.handle, &info)) {
    CloseHandle(console.handle);
    console.handle = INVALID_HANDLE_VALUE;
    return console;
  }
  if (console.handle != INVALID_HANDLE_VALUE)
    console.foundAttribute = info.wAttributes;
  return console;
}

const ConsoleOutput &console() {
  static const ConsoleOutput output = openConsoleOutput();
  return output;
}

/// The console's screen buffer, or INVALID_HANDLE_VALUE when the program has no console.
HANDLE consoleOutput() {
  return console().handle;
}

// Whether the program has changed the console's attribute, which the console keeps after the
// program ends: the prompt would come back in the help screen's last colour, and the user's own
// ("color 1F") would be lost. It is given back at the end, and when the program is ended meanwhile.
std::atomic<bool> attributeChanged{false};

void restoreAttribute() {
  SetConsoleTextAttribute(consoleOutput(), console().foundAttribute);
}

bool hasConsole() {
  return consoleOutput() != INVALID_HANDLE_VALUE;
}

struct GlyphTable {
  wchar_t glyphs[256];
};

GlyphTable readGlyphTable() {
  GlyphTable table;
  char bytes[256];
  for (int i = 0; i < 256; ++i)
    bytes[i] = static_cast<char>(i);
  if (MultiByteToWideChar(437, MB_USEGLYPHCHARS, bytes, 256, table.glyphs, 256) != 256) {
    for (int i = 0; i < 256; ++i)
      table.glyphs[i] = i < 0x80 ? static_cast<wchar_t>(i) : L'?';
  }
  return table;
}

/// The characters of the PC's code page 437, control bytes included as their glyphs.
const wchar_t *glyphs() {
  // Built once, by whichever thread asks first; every other thread waits for it to be complete.
  static const GlyphTable table = readGlyphTable();
  return table.glyphs;
}

/// Bell, backspace, line feed and carriage return act as on the PC; every other byte is drawn.
wchar_t consoleCharacter(char byte) {
  if (byte == '\a' || byte == '\b' || byte == '\n' || byte == '\r')
    return static_cast<wchar_t>(byte);
  return glyphs()[static_cast<unsigned char>(byte)];
}

void writeConsole(const char *text, std::size_t length) {
  std::wstring wide;
  for (std::size_t i = 0; i < length; ++i)
    wide += consoleCharacter(text[i]);
  if (!hasConsole()) {
    // Plain text, in UTF-8 like the program's standard output; the pager's carriage return and
    // line feed already make a Windows line end.
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        plain += text[i];
        continue;
      }
      std::string glyph;
      const wchar_t character[2] = {wide[i], L'\0'};
      if (win32::narrow(character, glyph) == 0)
        plain += glyph;
    }
    win32::writeStandardErrorBytes(plain.data(), plain.size());
    return;
  }
  DWORD written = 0;
  WriteConsoleW(consoleOutput(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

/// Fills `cells` cells from `start` with blanks in the current attribute.
void blank(const CONSOLE_SCREEN_BUFFER_INFO &info, COORD start, DWORD cells) {
  DWORD written = 0;
  FillConsoleOutputCharacterW(consoleOutput(), L' ', cells, start, &written);
  FillConsoleOutputAttribute(consoleOutput(), info.wAttributes, cells, start, &written);
}

// The console input mode while a key is awaited, for the handler that restores it when the
// program is ended meanwhile (Ctrl-Break, the window closed). The system runs that handler on a
// thread of its own, so the mode is stored before the handle that announces it.
std::atomic<HANDLE> awaitingInput{nullptr};
std::atomic<DWORD> savedInputMode{0};

BOOL WINAPI restoreInputMode(DWORD) {
  HANDLE input = awaitingInput.load();
  if (input != nullptr)
    SetConsoleMode(input, savedInputMode.load());
  if (attributeChanged.load())
    restoreAttribute();
  return FALSE; // the system's own handling goes on and ends the program
}

/// Keys that only change what the next key means: DOS returns no key for them.
bool isModifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

void awaitConsoleKey(HANDLE input, DWORD mode) {
  // Without processed input Ctrl-C arrives as a key like any other instead of ending the run.
  savedInputMode = mode;
  awaitingInput = input;
  SetConsoleCtrlHandler(restoreInputMode, TRUE);
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0)
      break;
    // Releasing a key (such as the Enter that started the program) is not a key press.
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isModifier(record.Event.KeyEvent.wVirtualKeyCode))
      break;
  }
  SetConsoleMode(input, mode);
  awaitingInput = nullptr;
  SetConsoleCtrlHandler(restoreInputMode, FALSE);
}

} // namespace

int consoleRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!hasConsole() || !GetConsoleScreenBufferInfo(consoleOutput(), &info))
    return INT_MAX; // nothing to page on: the pager never stops
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void consoleSetAttribute(std::uint8_t attribute) {
  if (!hasConsole())
    return;
  if (!attributeChanged.exchange(true))
    std::atexit(restoreAttribute);
  SetConsoleTextAttribute(consoleOutput(), attribute);
}

void consoleWriteChar(char character) {
  writeConsole(&character, 1);
}

void consoleWriteString(const char *text) {
  writeConsole(text, std::strlen(text));
}

void consoleClearWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!hasConsole() || !GetConsoleScreenBufferInfo(consoleOutput(), &info))
    return;
  const auto rows = static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
  blank(info, COORD{0, info.srWindow.Top}, rows * static_cast<DWORD>(info.dwSize.X));
  SetConsoleCursorPosition(consoleOutput(), COORD{info.srWindow.Left, info.srWindow.Top});
}

void consoleClearToEndOfLine() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!hasConsole() || !GetConsoleScreenBufferInfo(consoleOutput(), &info))
    return;
  const int cells = info.srWindow.Right - info.dwCursorPosition.X + 1;
  if (cells > 0)
    blank(info, info.dwCursorPosition, static_cast<DWORD>(cells));
}

void consoleReadKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE)
    return;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    awaitConsoleKey(input, mode);
    return;
  }
  // Redirected: one byte answers, and so does the end of the input.
  char byte = 0;
  DWORD read = 0;
  ReadFile(input, &byte, 1, &read, nullptr);
}

} // namespace platform
