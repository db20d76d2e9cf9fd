// Get File Attributes: whether a path exists, and the read-only attribute that stands for "may
// not be written".
#include "platform/win32/windows_support.h"

namespace platform {

int getFileAttributes(const char *path, FileAttributes &attributes) {
  std::wstring widePath;
  if (win32::widen(path, widePath) != 0)
    return 1;
  const DWORD value = GetFileAttributesW(widePath.c_str());
  if (value == INVALID_FILE_ATTRIBUTES)
    return win32::failWithLastError();
  attributes.readOnly = (value & FILE_ATTRIBUTE_READONLY) != 0;
  attributes.ordinaryFile = (value & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return 0;
}

} // namespace platform
