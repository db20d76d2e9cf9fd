// Find First and Find Next Matching File, search attribute 0, on the system's own directory
// search. All matches are collected when the search starts and sorted by the bytes of their
// UTF-8 names, so a report lists files in the same order on every platform and file system.
#include "platform/host_path.h"
#include "platform/wildcard.h"
#include "platform/win32/windows_support.h"

#include <algorithm>
#include <cwchar>

namespace platform {
namespace {

/// Attribute 0 selects ordinary files only: directories (".." and "." among them), hidden and
/// system entries never match.
bool isOrdinaryFile(const WIN32_FIND_DATAW &entry) {
  const DWORD excluded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((entry.dwFileAttributes & excluded) != 0)
    return false;
  return std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0;
}

/// The specification's directory, as typed ("C:\DOS\", "C:", or empty), and its last component.
void splitSpecification(const std::string &text, std::string &directory, std::string &pattern) {
  const std::size_t separator = text.find_last_of("\\/");
  std::size_t split = 0;
  if (separator != std::string::npos)
    split = separator + 1;
  else
    split = static_cast<std::size_t>(afterDrive(text.c_str()) - text.c_str());
  directory = text.substr(0, split);
  pattern = text.substr(split);
}

/// Adds every ordinary file that the system's search for `query` returns, or with a pattern
/// only those whose names it matches. 0 when the search itself worked, even if it found nothing.
int collect(const std::wstring &query, const char *pattern, FindRecord &record) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(query.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE)
    return win32::failWithLastError();
  do {
    std::string name;
    // A name with an unpaired surrogate has no UTF-8 form, so no path of ours could name it.
    if (!isOrdinaryFile(entry) || win32::narrow(entry.cFileName, name) != 0)
      continue;
    if (pattern == nullptr || matchesWildcard(pattern, name.c_str()))
      record.matches.push_back(name);
  } while (FindNextFileW(search, &entry));
  const DWORD reason = GetLastError();
  FindClose(search);
  if (reason != ERROR_NO_MORE_FILES)
    return win32::failWithSystemError(reason);
  return 0;
}

} // namespace

int findFirst(const char *specification, FindRecord &record) {
  record.name.clear();
  record.matches.clear();
  record.nextMatch = 0;

  std::string directory;
  std::string pattern;
  splitSpecification(trimSpaces(specification), directory, pattern);
  // The system reaches a match by the directory as typed, in any letter case.
  record.directory = directory;
  std::wstring wideDirectory;
  std::wstring widePattern;
  if (pattern.empty())
    return win32::failWithSystemError(ERROR_FILE_NOT_FOUND);
  if (win32::widen(directory.c_str(), wideDirectory) != 0 ||
      win32::widen(pattern.c_str(), widePattern) != 0)
    return 1;

  // A plain name is the system's to look up, with its own rule for letter case and its short
  // names. A pattern is matched by the program's rule against every name of the directory: the
  // system's search would also match the short names ("*.HTM" finding PAGE.HTML through
  // PAGE~1.HTM) and would read "<", ">" and '"' as wildcards of its own.
  const bool isPlainName = pattern.find_first_of("?*<>\"") == std::string::npos;
  const int status = isPlainName ? collect(wideDirectory + widePattern, nullptr, record)
                                 : collect(wideDirectory + L"*", pattern.c_str(), record);
  if (status != 0)
    return 1;
  if (record.matches.empty())
    return win32::failWithSystemError(ERROR_FILE_NOT_FOUND);

  std::sort(record.matches.begin(), record.matches.end());
  record.name = record.matches[0];
  record.nextMatch = 1;
  return 0;
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size())
    return win32::failWithSystemError(ERROR_NO_MORE_FILES);
  record.name = record.matches[record.nextMatch];
  ++record.nextMatch;
  return 0;
}

} // namespace platform
