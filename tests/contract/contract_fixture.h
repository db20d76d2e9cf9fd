// The ground a contract case stands on, built twice: on the real file system (host_fixture.cpp)
// and in the fake platform (fake_fixture.cpp). Paths are relative to the case's own empty
// current folder and use "/".
#pragma once

#include <cstdint>
#include <string>

namespace contract {

/// Starts a case with an empty current folder and no open files.
void beginCase();
/// Removes everything the case made.
void endCase();

void addFile(const std::string &path, const std::string &content);
/// A file that carries the DOS read-only attribute.
void addReadOnlyFile(const std::string &path, const std::string &content);
/// A file that find never gives: its name starts with "." (which hides it on POSIX and in the
/// fake), and on Windows it carries the hidden attribute.
void addHiddenFile(const std::string &path, const std::string &content);
void addDirectory(const std::string &path);
/// Gives an existing file the packed stamp without going through the platform.
void setStamp(const std::string &path, std::uint16_t time, std::uint16_t date);

/// The reason lastErrorText() gives after an operation on a closed handle, in the system's words.
std::string closedHandleText();

} // namespace contract
