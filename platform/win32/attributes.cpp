// Get File Attributes: whether a path exists, the read-only attribute that stands for "may not be
// written", whether it is an ordinary file, and which file it is (its volume and file index).
#include "platform/win32/windows_support.h"

namespace platform {
namespace {

/// The volume serial number and file index of what the path reaches. An open without any access
/// right is refused by no other open, so a file held by another program still tells.
void readIdentity(const std::wstring &widePath, FileIdentity &identity) {
  identity = FileIdentity{};
  HANDLE file =
      CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information)) {
    identity.known = true;
    identity.device = information.dwVolumeSerialNumber;
    identity.file =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  }
  CloseHandle(file);
}

} // namespace

// A name stored on Windows holds no "\", "/" or ":", so a found path reads as a typed one.
int getFileAttributes(const char *path, FileAttributes &attributes, PathWords) {
  std::wstring widePath;
  if (win32::widen(path, widePath) != 0)
    return 1;
  const DWORD value = GetFileAttributesW(widePath.c_str());
  if (value == INVALID_FILE_ATTRIBUTES)
    return win32::failWithLastError();
  attributes.readOnly = (value & FILE_ATTRIBUTE_READONLY) != 0;
  attributes.ordinaryFile = (value & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  readIdentity(widePath, attributes.identity);
  return 0;
}

} // namespace platform
