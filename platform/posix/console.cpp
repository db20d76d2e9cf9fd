// The PC text console on a POSIX system: the controlling terminal, driven with ANSI escape
// sequences, and keys from standard input. The terminal is reached through /dev/tty rather than
// standard output, so a redirected output never captures the help screen. A process without a
// terminal writes the console's text to standard error as plain text and never waits for a key.
//
// Implementation here must contain only generic POSIX code.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

const int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t signalCount = sizeof terminationSignals / sizeof terminationSignals[0];

// The console's whole memory between calls.
struct ConsoleState {
  bool lookedForTerminal = false;
  int terminal = -1;     ///< /dev/tty, or -1 when the process has no controlling terminal
  bool coloured = false; ///< colours were sent, so the terminal's own come back at exit
  /// Standard input's settings from before a key wait, put back when it ends in any way.
  termios keyboardSettings{};
  volatile std::sig_atomic_t keyboardIsRaw = 0;
  struct sigaction previousActions[signalCount];
  bool handlerInstalled[signalCount] = {};
};

ConsoleState console;

// The rows of the window when the terminal does not tell.
constexpr int defaultRows = 25;

// After the first byte of a key, how long to wait for the rest of its sequence (an arrow key
// sends three bytes), and the most bytes one key may consume, so that a held key cannot keep the
// wait going.
constexpr int keyTailMilliseconds = 50;
constexpr std::size_t longestKey = 32;

// The PC's colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown, light grey) as ANSI
// colour numbers; the bright eight add 8 to the PC number and use the bright ANSI range.
const int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Code page 437's glyphs for bytes 0x80-0xFF, in UTF-8.
const char *const codePage437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

void writeAll(int descriptor, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    // A terminal that hung up or a closed standard error loses the text; the console has no
    // one to tell.
    if (written <= 0)
      return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool hasTerminal() {
  if (!console.lookedForTerminal) {
    console.lookedForTerminal = true;
    console.terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  return console.terminal >= 0;
}

void resetColours() {
  writeAll(console.terminal, "\x1b[0m", 4);
}

// A termination signal during a key wait must not leave the terminal without echo, nor in the
// help screen's colours. Everything here is safe in a signal handler.
void restoreAndReraise(int signalNumber) {
  if (console.keyboardIsRaw)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &console.keyboardSettings);
  if (console.coloured)
    resetColours();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signalNumber, &standard, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signalNumber);
}

void catchTerminationSignals() {
  struct sigaction catcher {};
  catcher.sa_handler = restoreAndReraise;
  sigemptyset(&catcher.sa_mask);
  for (int signalNumber : terminationSignals)
    sigaddset(&catcher.sa_mask, signalNumber);
  for (std::size_t i = 0; i < signalCount; ++i) {
    ::sigaction(terminationSignals[i], nullptr, &console.previousActions[i]);
    // A signal the process was started to ignore (nohup) stays ignored.
    if (console.previousActions[i].sa_handler == SIG_IGN)
      continue;
    ::sigaction(terminationSignals[i], &catcher, nullptr);
    console.handlerInstalled[i] = true;
  }
}

void releaseTerminationSignals() {
  for (std::size_t i = 0; i < signalCount; ++i) {
    if (!console.handlerInstalled[i])
      continue;
    ::sigaction(terminationSignals[i], &console.previousActions[i], nullptr);
    console.handlerInstalled[i] = false;
  }
}

// Without a terminal the text goes to standard error with Unix line ends: a carriage return
// has no column to return to in a file or a pipe.
void appendCharacter(std::string &out, char character) {
  const auto byte = static_cast<unsigned char>(character);
  if (byte >= 0x80) {
    out += codePage437[byte - 0x80];
    return;
  }
  if (character == '\r' && !hasTerminal())
    return;
  out += character;
}

void writeText(const std::string &text) {
  writeAll(hasTerminal() ? console.terminal : STDERR_FILENO, text.data(), text.size());
}

ssize_t readInput(char *buffer, std::size_t size) {
  ssize_t count;
  do
    count = ::read(STDIN_FILENO, buffer, size);
  while (count < 0 && errno == EINTR);
  return count;
}

// Reads the first byte of a key, then whatever else the terminal sends for it right after, so
// that the bytes of one key answer one prompt.
void readWholeKey() {
  char buffer[longestKey];
  ssize_t count = readInput(buffer, 1);
  // End of input or a hung-up terminal answers as well as a key.
  if (count <= 0)
    return;
  std::size_t consumed = 1;
  while (consumed < longestKey) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, keyTailMilliseconds);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0)
      return;
    count = readInput(buffer, longestKey - consumed);
    if (count <= 0)
      return;
    consumed += static_cast<std::size_t>(count);
  }
}

} // namespace

int consoleRows() {
  // Nothing to page on: the pager should never stop.
  if (!hasTerminal())
    return INT_MAX;
  winsize size{};
  if (::ioctl(console.terminal, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
    return defaultRows;
  return size.ws_row;
}

void consoleSetAttribute(std::uint8_t attribute) {
  if (!hasTerminal())
    return;
  if (!console.coloured) {
    console.coloured = true;
    // The PC keeps the last colours after the program; a terminal would show the shell's prompt
    // in them.
    std::atexit(resetColours);
  }
  const int foreground = ((attribute & 0x08) != 0 ? 90 : 30) + ansiColour[attribute & 0x07];
  const int background = 40 + ansiColour[(attribute >> 4) & 0x07];
  std::string sequence = "\x1b[0;";
  if ((attribute & 0x80) != 0)
    sequence += "5;";
  sequence += std::to_string(foreground) + ";" + std::to_string(background) + "m";
  writeText(sequence);
}

void consoleWriteChar(char character) {
  std::string text;
  appendCharacter(text, character);
  writeText(text);
}

void consoleWriteString(const char *text) {
  std::string translated;
  for (; *text != '\0'; ++text)
    appendCharacter(translated, *text);
  writeText(translated);
}

void consoleClearWindow() {
  if (hasTerminal())
    writeText("\x1b[2J\x1b[H");
}

void consoleClearToEndOfLine() {
  if (hasTerminal())
    writeText("\x1b[K");
}

void consoleReadKey() {
  // Without a terminal there is no one to page for, so no key is awaited.
  if (!hasTerminal())
    return;
  termios settings{};
  if (::tcgetattr(STDIN_FILENO, &settings) != 0) {
    // A redirected standard input answers with its next byte, or with its end.
    char byte;
    readInput(&byte, 1);
    return;
  }
  console.keyboardSettings = settings;
  catchTerminationSignals();
  termios raw = settings;
  // Each key on its own, not shown, and Ctrl-C, Ctrl-\ and Ctrl-S are keys like any other.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  console.keyboardIsRaw = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
    readWholeKey();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &console.keyboardSettings);
  console.keyboardIsRaw = 0;
  releaseTerminationSignals();
}

} // namespace platform
