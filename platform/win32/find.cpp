// Find First and Find Next Matching File, search attribute 0. A pattern lists its folder; all
// matches are collected when the search starts and sorted by the bytes of their UTF-8 names, so
// a report lists files in the same order on every platform and file system. A plain name is
// looked up without listing its folder, which one may be allowed to pass through but not list.
#include "platform/host_path.h"
#include "platform/wildcard.h"
#include "platform/win32/system_path.h"
#include "platform/win32/windows_support.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

/// Attribute 0 selects ordinary files only: directories (".." and "." among them), hidden and
/// system entries and devices never match.
bool isOrdinaryFile(DWORD attributes) {
  const DWORD excluded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DEVICE;
  return (attributes & excluded) == 0;
}

/// Whether an entry whose own attributes are these is a match. A symbolic link is one only when
/// it leads to an ordinary file: a link whose target is missing or a folder names no file.
bool selects(const std::wstring &path, DWORD ownAttributes) {
  if (!isOrdinaryFile(ownAttributes))
    return false;
  if ((ownAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return true;
  BY_HANDLE_FILE_INFORMATION target;
  return win32::readFileInformation(path, target) == ERROR_SUCCESS &&
         isOrdinaryFile(target.dwFileAttributes);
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

/// Adds every ordinary file of the folder (a typedPath) whose name the pattern matches, each
/// reached by its name exactly as stored: Win32 would trim "FOO." to "FOO", and read "CON.TXT"
/// as a device. 0 when the listing itself worked, even if it found nothing.
int collect(const std::wstring &folder, const char *pattern, FindRecord &record) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(win32::foundPath(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE)
    return win32::failWithLastError();
  do {
    std::string name;
    // A name with an unpaired surrogate has no UTF-8 form, so no path of ours could name it.
    if (!isOrdinaryFile(entry.dwFileAttributes) || win32::narrow(entry.cFileName, name) != 0 ||
        !matchesWildcard(pattern, name.c_str()))
      continue;
    if (selects(win32::foundPath(folder, entry.cFileName), entry.dwFileAttributes))
      record.matches.push_back(name);
  } while (FindNextFileW(search, &entry));
  const DWORD reason = GetLastError();
  FindClose(search);
  if (reason != ERROR_NO_MORE_FILES)
    return win32::failWithSystemError(reason);
  return 0;
}

/// The last component of the name the system keeps for an open file, in its stored case and in
/// full (a short name typed reads as the long one); empty when the system cannot tell.
std::wstring storedName(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
      return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.assign(length + 1, L'\0');
  }
  const std::size_t separator = path.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : path.substr(separator + 1);
}

/// The entry a full path names itself, not what a link leads to, opened without any access
/// right, which no other open refuses.
HANDLE openEntry(const std::wstring &fullPath) {
  return CreateFileW(fullPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

/// Whether the full path names the entry described, by its volume and file index.
bool namesEntry(const std::wstring &fullPath, const BY_HANDLE_FILE_INFORMATION &entry) {
  HANDLE file = openEntry(fullPath);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool same = GetFileInformationByHandle(file, &information) &&
                    information.dwVolumeSerialNumber == entry.dwVolumeSerialNumber &&
                    information.nFileIndexHigh == entry.nFileIndexHigh &&
                    information.nFileIndexLow == entry.nFileIndexLow;
  CloseHandle(file);
  return same;
}

/// Looks a plain name up by the system's own rules for typed names (letter case, short names),
/// opening it without any access right instead of listing its folder.
int lookUp(const std::wstring &typed, FindRecord &record) {
  std::wstring full;
  if (win32::typedPath(typed, full) != 0)
    return 1;
  // Its own attributes decide as in a listing.
  HANDLE file = openEntry(full);
  if (file == INVALID_HANDLE_VALUE)
    return win32::failWithLastError();
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) != FALSE;
  const DWORD reason = GetLastError();
  std::wstring name = known ? storedName(file) : std::wstring();
  CloseHandle(file);
  if (!known)
    return win32::failWithSystemError(reason);
  const std::size_t separator = full.find_last_of(L'\\');
  const std::wstring folder = full.substr(0, separator + 1);
  // The name the system gives back may reach another file: wine trims "FOO." and "BAR " there
  // as for a typed name, though the "\\?\" form opened the very name. Then the name opened
  // is the one that reaches the file, in the letter case it was typed.
  const std::wstring opened = full.substr(separator + 1);
  if (name.empty() || (name != opened && !namesEntry(win32::foundPath(folder, name), information)))
    name = opened;
  std::string narrowName;
  if (!selects(win32::foundPath(folder, name), information.dwFileAttributes) ||
      win32::narrow(name.c_str(), narrowName) != 0 ||
      win32::narrow(folder.c_str(), record.directory) != 0)
    return win32::failWithSystemError(ERROR_FILE_NOT_FOUND);
  record.onSharedFileSystem = win32::isOnShare(full);
  record.matches.push_back(narrowName);
  return 0;
}

/// Lists the folder for the names the pattern matches.
int search(const std::wstring &directory, const char *pattern, FindRecord &record) {
  std::wstring folder;
  if (win32::typedPath(directory.empty() ? std::wstring(L".") : directory, folder) != 0)
    return 1;
  if (folder.back() != L'\\')
    folder += L'\\';
  if (win32::narrow(folder.c_str(), record.directory) != 0)
    return 1;
  record.onSharedFileSystem = win32::isOnShare(folder);
  return collect(folder, pattern, record);
}

/// The specification without the spaces around it, as a typed name loses them anyway; one in
/// the system's "\\?\" form keeps those at its end, as that form means every name as written
/// ("BAR " included).
std::string trimmedSpecification(const char *specification) {
  std::string text = trimSpaces(specification);
  if (text.compare(0, 4, "\\\\?\\") == 0)
    text.assign(specification + std::strspn(specification, " "));
  return text;
}

} // namespace

int findFirst(const char *specification, FindRecord &record) {
  record.name.clear();
  record.directory.clear();
  record.matches.clear();
  record.nextMatch = 0;
  record.onSharedFileSystem = false;

  std::string directory;
  std::string pattern;
  splitSpecification(trimmedSpecification(specification), directory, pattern);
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
  const int status = isPlainName ? lookUp(wideDirectory + widePattern, record)
                                 : search(wideDirectory, pattern.c_str(), record);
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
