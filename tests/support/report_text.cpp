// The texts every run of the program starts with, as the tests expect them on every system.
#include "tests/support/run_program.h"

namespace testing_support {

std::string banner() {
  return "\nMERVIK.EXE 04-05-95 1.32 - File time/date stamper\nSets a file's time/date.\n\n";
}

std::string reportStart() {
  return banner() + "Date       Time      Filename\n";
}

} // namespace testing_support
