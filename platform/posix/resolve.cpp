// Looking DOS path components up in the host's directories, ignoring letter case.
#include "platform/posix/resolve.h"

#include "platform/posix/errors.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace posix {
namespace {

// Directories are opened only to look names up in them; where the system can open one for
// searching alone, a directory that may be searched but not listed still lets exact paths through.
#ifdef O_PATH
constexpr int searchAccess = O_PATH;
#else
constexpr int searchAccess = O_RDONLY;
#endif
constexpr int directoryFlags = searchAccess | O_DIRECTORY | O_CLOEXEC;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Replaces the directory's descriptor by `next`, closing the one it held.
void moveTo(Directory &directory, int next) {
  if (directory.descriptor >= 0)
    close(directory.descriptor);
  directory.descriptor = next;
}

} // namespace

Directory::~Directory() {
  if (descriptor >= 0)
    close(descriptor);
}

bool equalsIgnoringCase(const char *typed, const char *entry) {
  for (; *typed != '\0' && *entry != '\0'; ++typed, ++entry)
    if (upper(*typed) != upper(*entry))
      return false;
  return *typed == *entry;
}

int readDirectory(int directory, std::vector<DirectoryEntry> &entries) {
  entries.clear();
  // A descriptor of its own for the listing: the one given may be open for searching only, and
  // closedir closes what fdopendir was handed.
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return failWith(errno);
  DIR *stream = fdopendir(listing);
  if (stream == nullptr) {
    const int error = errno;
    close(listing);
    return failWith(error);
  }
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(stream);
    if (entry == nullptr)
      break;
    entries.push_back(DirectoryEntry{entry->d_name, entry->d_type});
  }
  const int error = errno;
  closedir(stream);
  return error != 0 ? failWith(error) : 0;
}

int findStoredName(int directory, const std::string &typed, NamesEntry namesEntry,
                   std::string &stored) {
  struct stat status {};
  if (fstatat(directory, typed.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    stored = typed;
    return 0;
  }
  if (errno != ENOENT)
    return failWith(errno);
  std::vector<DirectoryEntry> entries;
  if (readDirectory(directory, entries) != 0)
    return 1;
  const std::string *first = nullptr;
  for (const DirectoryEntry &entry : entries)
    if (namesEntry(typed.c_str(), entry.name.c_str()) && (first == nullptr || entry.name < *first))
      first = &entry.name;
  if (first == nullptr)
    return failWith(ENOENT);
  stored = *first;
  return 0;
}

int openDirectory(const HostPath &path, std::size_t count, Directory &directory) {
  if (path.absolute) {
    const int root = open("/", directoryFlags);
    if (root < 0)
      return failWith(errno);
    moveTo(directory, root);
  }
  std::string stored;
  for (std::size_t i = 0; i < count; ++i) {
    if (findStoredName(directory.descriptor, path.components[i], equalsIgnoringCase, stored) != 0)
      return 1;
    const int next = openat(directory.descriptor, stored.c_str(), directoryFlags);
    if (next < 0)
      return failWith(errno);
    moveTo(directory, next);
  }
  return 0;
}

int resolvePath(const char *path, ResolvedPath &resolved) {
  const HostPath split = splitHostPath(path);
  if (split.components.empty())
    return failWith(ENOENT);
  if (openDirectory(split, split.components.size() - 1, resolved.directory) != 0)
    return 1;
  if (findStoredName(resolved.directory.descriptor, split.components.back(), equalsIgnoringCase,
                     resolved.name) != 0)
    return 1;
  if (split.endsInSeparator)
    resolved.name += '/';
  return 0;
}

} // namespace posix
} // namespace platform
