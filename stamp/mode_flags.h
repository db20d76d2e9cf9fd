// Which stamp switches the command line gave.
#pragma once

#include <cstdint>

struct ModeFlags {
  static constexpr std::uint16_t Clock = 1;  ///< "/s"
  static constexpr std::uint16_t Master = 2; ///< "/m:"
  static constexpr std::uint16_t Time = 4;   ///< "/t:"
  static constexpr std::uint16_t Date = 8;   ///< "/d:"

  std::uint16_t value = 0;

  bool has(std::uint16_t bit) const { return (value & bit) != 0; }
};
