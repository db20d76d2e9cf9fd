// The help screen's writer. The text carries its own colour and paging commands as bytes from
// 0x80 to 0xA3, so one string holds the whole coloured screen.
#include "support/pager.h"

#include "platform/platform.h"

namespace {

const char morePrompt[] = "-- More --";

// Colour codes 0x80-0x8F name a foreground colour; 0x90-0x9F the same colour with the blink bit.
std::uint8_t foregroundValue(std::uint8_t code) {
  return static_cast<std::uint8_t>(code < 0x90 ? code - 0x80 : code - 0x10);
}

void setForeground(Pager &pager, std::uint8_t value) {
  pager.attribute = static_cast<std::uint8_t>((pager.attribute & 0x70) | (value & 0x8F));
  platform::consoleSetAttribute(pager.attribute);
}

// Only the low three bits reach the attribute: the blink bit sits where a fourth would go.
void setBackground(Pager &pager, std::uint8_t value) {
  pager.attribute = static_cast<std::uint8_t>((pager.attribute & 0x8F) | ((value << 4) & 0x70));
  platform::consoleSetAttribute(pager.attribute);
}

void startPage(Pager &pager) {
  pager.line = 1;
}

void endLine(Pager &pager) {
  platform::consoleWriteString("\r\n");
  ++pager.line;
  // A window of H rows holds H - 1 lines and the prompt on its last row. The comparison also
  // covers a one-row window, whose count starts past its height.
  if (pager.line < pager.height)
    return;
  platform::consoleWriteString(morePrompt);
  platform::consoleReadKey();
  platform::consoleClearWindow();
  startPage(pager);
}

void runPagingCode(Pager &pager, std::uint8_t code) {
  switch (code) {
  case 0xA0:
    platform::consoleWriteString(morePrompt);
    platform::consoleReadKey();
    platform::consoleWriteString("\r");
    platform::consoleClearToEndOfLine();
    startPage(pager);
    return;
  case 0xA1:
    platform::consoleWriteString(morePrompt);
    platform::consoleReadKey();
    platform::consoleClearWindow();
    startPage(pager);
    return;
  case 0xA2:
    platform::consoleClearWindow();
    startPage(pager);
    return;
  default:
    platform::consoleClearToEndOfLine();
    return;
  }
}

} // namespace

void Pager::write(const char *text) {
  // Set while the previous byte was a foreground code, so that the next code is its background.
  bool afterForeground = false;
  for (const char *next = text; *next != '\0'; ++next) {
    const auto code = static_cast<std::uint8_t>(*next);
    if (code >= 0x80 && code <= 0x9F) {
      if (afterForeground)
        setBackground(*this, static_cast<std::uint8_t>(code - 0x80));
      else
        setForeground(*this, foregroundValue(code));
      afterForeground = !afterForeground;
      continue;
    }
    afterForeground = false;
    if (code == 0x0A)
      endLine(*this);
    else if (code >= 0xA0 && code <= 0xA3)
      runPagingCode(*this, code);
    else
      platform::consoleWriteChar(*next);
  }
}

Pager createPager() {
  Pager pager;
  // The count is a signed 16-bit word; a console that reports no useful limit (or more rows than
  // the word holds) gets the largest height it can hold.
  const int rows = platform::consoleRows();
  pager.height = static_cast<std::int16_t>(rows < 1 ? 1 : rows > 32767 ? 32767 : rows);
  return pager;
}
