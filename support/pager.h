// The help screen's writer: interprets the colour and paging byte codes of a text and pauses
// with "-- More --" when a screenful has been written.
#pragma once

#include <cstdint>

struct Pager {
  std::int16_t line = 1;   ///< lines begun on the current page; 1 on a fresh page
  std::int16_t height = 0; ///< rows of the console window, read when the pager is created
  /// The text attribute this pager last gave the console. The console cannot be asked for its
  /// attribute, and a colour code changes only half of it, so the pager keeps its own copy;
  /// light grey on black, the console's usual start, until the first colour code.
  std::uint8_t attribute = 0x07;

  /// Writes the text up to its terminating zero. Bytes 0x80-0x9F set colours (a second code
  /// right after a foreground code sets the background), 0xA0-0xA3 page and clear, a line feed
  /// counts a line; every other byte is written as a character.
  void write(const char *text);
};

/// A pager on a fresh page, its height read from the console now.
Pager createPager();
