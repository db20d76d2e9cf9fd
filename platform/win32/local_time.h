// Local time and universal time, as a file system's times need them: most file systems keep
// universal time, which reads in local time by the zone's rule on the time's own date; FAT keeps
// local time, which the system's FAT driver converts with the offset in force now.
#pragma once

#include <windows.h>

namespace platform {
namespace win32 {

enum class LocalTimeRule {
  OfTheDate, ///< the offset the zone has on the date converted (NTFS, ReFS, shares)
  OffsetNow, ///< the offset the zone has now, whatever the date (FAT, exFAT)
};

/// The rule for a file system of this name, as GetVolumeInformation names it ("NTFS", "FAT32").
LocalTimeRule ruleForFileSystem(const wchar_t *fileSystemName);

/// The rule for the file system that holds the open file; OfTheDate when the system cannot tell.
LocalTimeRule ruleOfFile(HANDLE file);

/// 0: `local` is the universal time in local time by the rule. 1: the system refused (recorded).
int toLocal(const SYSTEMTIME &universal, LocalTimeRule rule, SYSTEMTIME &local);

/// 0: `universal` is the local time in universal time by the rule. 1: the system refused
/// (recorded).
int toUniversal(const SYSTEMTIME &local, LocalTimeRule rule, SYSTEMTIME &universal);

} // namespace win32
} // namespace platform
