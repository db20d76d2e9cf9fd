// What only the Windows platform's tests need besides the shared test support: file attributes,
// last-write times in universal time, and the report's opening lines as the program writes them.
#pragma once

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_shared.h"

#include <windows.h>

#include <string>

namespace win32_testing {

using testing_support::addAttributes;
using testing_support::makeFolder;
using testing_support::quotedArgument;
using testing_support::readFile;
using testing_support::removeTree;
using testing_support::systemTime;
using testing_support::TempFolder;
using testing_support::utf8;
using testing_support::wide;
using testing_support::writeFile;

/// The file's last-write time in universal time, to the second.
SYSTEMTIME lastWriteUniversal(const std::string &path);
void setLastWriteUniversal(const std::string &path, const SYSTEMTIME &universal);
std::string describe(const SYSTEMTIME &time); ///< YYYY-MM-DD HH:MM:SS, for failure messages

/// The opening lines of every stamping run, banner and report header, with the CR LF line ends
/// the program writes.
std::string reportStart();

} // namespace win32_testing
