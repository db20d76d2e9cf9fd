// Get File Attributes: whether a path exists, the read-only attribute that stands for "may not be
// written", whether it is an ordinary file, and which file it is (its volume and file index), all
// of the file a symbolic link leads to.
#include "platform/win32/system_path.h"
#include "platform/win32/windows_support.h"

namespace platform {

namespace win32 {

DWORD readFileInformation(const std::wstring &fullPath, BY_HANDLE_FILE_INFORMATION &information) {
  HANDLE file =
      CreateFileW(fullPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError();
  const DWORD reason =
      GetFileInformationByHandle(file, &information) ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  return reason;
}

} // namespace win32

// A found path already stands in the "\\?\" form, which the system takes as written, so the
// two kinds of path read alike here.
int getFileAttributes(const char *path, FileAttributes &attributes, PathWords) {
  std::wstring fullPath;
  if (win32::typedPath(path, fullPath) != 0)
    return 1;
  BY_HANDLE_FILE_INFORMATION information;
  const DWORD reason = win32::readFileInformation(fullPath, information);
  if (reason != ERROR_SUCCESS) {
    const DWORD own = GetFileAttributesW(fullPath.c_str());
    if (own == INVALID_FILE_ATTRIBUTES)
      return win32::failWithSystemError(reason);
    // A link that leads nowhere: the link is there, no file is.
    if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      attributes.ordinaryFile = false;
      return win32::failWithSystemError(reason);
    }
    // There, but closed even to an open without access rights (a file the system keeps to
    // itself): its own attributes tell all but which file it is.
    attributes.readOnly = (own & FILE_ATTRIBUTE_READONLY) != 0;
    attributes.ordinaryFile = (own & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    attributes.identity = FileIdentity{};
    return 0;
  }
  const DWORD value = information.dwFileAttributes;
  attributes.readOnly = (value & FILE_ATTRIBUTE_READONLY) != 0;
  attributes.ordinaryFile = (value & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  attributes.identity.known = true;
  attributes.identity.device = information.dwVolumeSerialNumber;
  attributes.identity.file =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return 0;
}

} // namespace platform
