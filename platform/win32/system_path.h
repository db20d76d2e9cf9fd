// How a path reaches the system: as a full path in the "\\?\" form, which Win32 hands on
// unchanged. A name is then never trimmed of trailing dots and spaces, never read as a device,
// and never limited to 260 characters.
#pragma once

#include <windows.h>

#include <string>

namespace platform {
namespace win32 {

/// The "\\?\" form of a full path: "C:\A" becomes "\\?\C:\A" and "\\SERVER\SHARE\A" becomes
/// "\\?\UNC\SERVER\SHARE\A", "\\.\C:\A" becomes "\\?\C:\A". A path already in the "\\?\"
/// form, or a device's "\\.\" one, is kept as it is.
std::wstring extendedPath(const std::wstring &fullPath);

/// True for a path in the system's form for a device ("\\.\NUL", "\\.\COM1"), which is what a
/// typed name such as NUL, CON or COM1 stands for; "\\.\C:\A" names a file.
bool isDevicePath(const std::wstring &fullPath);

/// True for a full path on a share named by its server: "\\SERVER\SHARE\..." or its "\\?\UNC\"
/// form.
bool isUncPath(const std::wstring &fullPath);

/// The folder that holds the volume of a full path, for asking the system what kind of drive it
/// is: "C:\" for "\\?\C:\A" and "C:\A"; empty for a share named by its server.
std::wstring driveRoot(const std::wstring &fullPath);

/// 0: `result` is the path as typed, made full by the system's own rules for typed names (the
/// current folder, "." and "..", trailing dots and spaces), in the "\\?\" form. 1: the text is
/// not UTF-8 or names a device instead of a file (recorded as not found).
int typedPath(const char *path, std::wstring &result);
int typedPath(const std::wstring &path, std::wstring &result);

/// The path of a name found in a folder, exactly as stored: `folder` is a typedPath of the
/// folder, with or without its separator.
std::wstring foundPath(const std::wstring &folder, const std::wstring &name);

/// True when the full path lies on a share: a server's, or a drive the system calls remote.
bool isOnShare(const std::wstring &fullPath);

} // namespace win32
} // namespace platform
