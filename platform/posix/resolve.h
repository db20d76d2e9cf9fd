// Finding the host's entries that a DOS path names. Users type paths in upper case, so every
// component is looked up ignoring ASCII letter case: the entry spelled exactly so wins, otherwise
// the first entry in byte order that differs only in case. Lookups go through open directory
// descriptors, so a directory found once is never walked again for the rest of the path.
#pragma once

#include "platform/host_path.h"

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <vector>

namespace platform {
namespace posix {

/// A directory open for looking names up in it (or the current directory, which needs no
/// descriptor of its own). Closes its descriptor when it goes.
struct Directory {
  int descriptor = AT_FDCWD;

  Directory() = default;
  ~Directory();
  Directory(const Directory &) = delete;
  Directory &operator=(const Directory &) = delete;
};

/// Decides whether a component as typed names a directory entry that is not spelled exactly so.
using NamesEntry = bool (*)(const char *typed, const char *entry);

/// True when the two names differ at most in the case of ASCII letters.
bool equalsIgnoringCase(const char *typed, const char *entry);

/// Finds the entry of `directory` that `typed` names: `typed` itself when an entry is spelled so
/// (even a dangling link), otherwise the first entry in byte order for which namesEntry holds.
/// 0: `stored` holds the entry's name. 1: no entry (lastErrorText says why).
int findStoredName(int directory, const std::string &typed, NamesEntry namesEntry,
                   std::string &stored);

/// Opens the directory named by the first `count` components of `path`. 0: `directory` is open.
/// 1: some component is missing or no directory. Every service walks directories only here, so
/// this is where directories already found in a run can be kept for the next path.
int openDirectory(const HostPath &path, std::size_t count, Directory &directory);

/// A path resolved to the directory holding its last component and that component as stored.
/// A path that ended in a separator keeps a trailing "/" on `name`, so the system insists on a
/// directory there.
struct ResolvedPath {
  Directory directory;
  std::string name;
};

/// Resolves a path handed to the platform. 1 when a component is missing or the path names no
/// component at all.
int resolvePath(const char *path, ResolvedPath &resolved);

/// One name of a directory with its d_type (DT_UNKNOWN when the file system does not say).
struct DirectoryEntry {
  std::string name;
  unsigned char type = 0;
};

/// Every entry of `directory`, "." and ".." included, in the order the system gives them.
/// 1 when the directory could not be read.
int readDirectory(int directory, std::vector<DirectoryEntry> &entries);

} // namespace posix
} // namespace platform
