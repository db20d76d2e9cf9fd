// Looking DOS path components up in the host's directories, ignoring letter case, through open
// directories and the listings the process keeps.
#include "platform/posix/resolve.h"

#include "platform/posix/errors.h"
#include "platform/posix/file_system_kind.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/vfs.h>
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

unsigned char typeOf(mode_t mode) {
  if (S_ISREG(mode))
    return DT_REG;
  if (S_ISDIR(mode))
    return DT_DIR;
  if (S_ISLNK(mode))
    return DT_LNK;
  if (S_ISFIFO(mode))
    return DT_FIFO;
  if (S_ISSOCK(mode))
    return DT_SOCK;
  if (S_ISCHR(mode))
    return DT_CHR;
  if (S_ISBLK(mode))
    return DT_BLK;
  return DT_UNKNOWN;
}

// --- Searches ---

// A search's directory confirmed this recently answers the next search for the same words
// without another look at it.
constexpr long trustedNanoseconds = 10 * 1000 * 1000;

// The moments are told by the system's coarse clock where there is one: a list file reads it
// once per line, and the coarse one costs a fraction of the fine one. It moves in ticks, so a
// tick is taken off the window: a directory is never trusted for longer than trustedNanoseconds.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t momentClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t momentClock = CLOCK_MONOTONIC;
#endif

/// The longest time between two readings of the moment clock for which a directory stays
/// trusted; below zero (never) when the clock's tick is as long as the window or unknown.
long long trustedReadings() {
  timespec tick{};
  if (clock_getres(momentClock, &tick) != 0)
    return -1;
  return trustedNanoseconds - (static_cast<long long>(tick.tv_sec) * 1000000000LL + tick.tv_nsec);
}

bool isRecent(const timespec &confirmed, const timespec &now) {
  static const long long trustedElapsed = trustedReadings();
  const long long elapsed = (static_cast<long long>(now.tv_sec) - confirmed.tv_sec) * 1000000000LL +
                            (now.tv_nsec - confirmed.tv_nsec);
  return elapsed <= trustedElapsed;
}

// --- Paths ---

/// The root directory, opened for the lookup that starts there. Not one kept for the process: a
/// worker may have a table of descriptors of its own, in which another thread's number names
/// nothing, or another file.
int openRoot(OpenDirectory &directory) {
  const int root = open("/", directoryFlags);
  if (root < 0)
    return failWith(errno);
  directory.hold(root, true);
  return 0;
}

} // namespace

OpenDirectory::~OpenDirectory() {
  hold(AT_FDCWD, false);
}

void OpenDirectory::hold(int newDescriptor, bool newOwned) {
  if (owned)
    close(descriptor);
  descriptor = newDescriptor;
  owned = newOwned;
}

int findStoredName(int directory, const std::string &typed, DirectoryEntry &found) {
  struct stat exact {};
  if (fstatat(directory, typed.c_str(), &exact, AT_SYMLINK_NOFOLLOW) == 0) {
    found.name = typed;
    found.type = typeOf(exact.st_mode);
    return 0;
  }
  if (errno != ENOENT)
    return failWith(errno);
  std::shared_ptr<const DirectoryListing> listing;
  if (listDirectory(directory, listing) != 0)
    return 1;
  const std::uint32_t first = firstAlike(*listing, typed.c_str());
  if (first == 0)
    return failWith(ENOENT);
  const ListedEntry &entry = listing->entries[first - 1];
  found.name = nameOf(*listing, entry);
  found.type = entry.type;
  return 0;
}

int openDirectory(const HostPath &path, std::size_t count, OpenDirectory &directory,
                  std::string &storedText, bool asStored) {
  directory.hold(AT_FDCWD, false);
  if (path.absolute && openRoot(directory) != 0)
    return 1;
  storedText = path.absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    DirectoryEntry entry;
    if (asStored)
      entry.name = path.components[i];
    else if (findStoredName(directory.descriptor, path.components[i], entry) != 0)
      return 1;
    const int next = openat(directory.descriptor, entry.name.c_str(), directoryFlags);
    if (next < 0)
      return failWith(errno);
    directory.hold(next, true);
    storedText += entry.name;
    storedText += '/';
  }
  return 0;
}

int searchDirectory(const HostPath &path, const std::string &words,
                    std::shared_ptr<SearchedDirectory> &searched) {
  timespec now{};
  clock_gettime(momentClock, &now);
  if (searched && searched->words == words && isRecent(searched->confirmed, now))
    return 0;
  auto found = std::make_shared<SearchedDirectory>();
  found->words = words;
  found->confirmed = now;
  searched.reset();
  if (openDirectory(path, path.components.size() - 1, found->directory, found->storedText) != 0)
    return 1;
  // Once per directory searched, not per file, and once for both questions: a file server
  // answers this too.
  struct statfs fileSystem {};
  const bool known = fileSystemOf(found->directory.descriptor, fileSystem) == 0;
  if (listDirectory(found->directory.descriptor, found->listing, known ? &fileSystem : nullptr) !=
      0)
    found->listingError = errno;
  found->onSharedFileSystem = known && isSharedFileSystem(fileSystem);
  searched = std::move(found);
  return 0;
}

int preparePath(const char *path, PathWords words, ResolvedPath &resolved) {
  resolved.lookedUp = false;
  resolved.foundName = nullptr;
  bool named = false;
  if (words == PathWords::Found) {
    // A worker stamps a found file without needing memory for its path.
    resolved.foundText = path;
    for (const char *c = path; *c != '\0' && !named; ++c)
      named = *c != '/';
  } else {
    resolved.foundText = nullptr;
    try {
      resolved.hostText.assign(afterDrive(path));
    } catch (const std::bad_alloc &) {
      return failWith(ENOMEM);
    }
    for (char &c : resolved.hostText) {
      if (c == '\\')
        c = '/';
      if (c != '/')
        named = true;
    }
  }
  if (!named)
    return failWith(ENOENT);
  return 0;
}

bool mayDifferInCase(int error, const ResolvedPath &resolved) {
  if (resolved.foundText != nullptr)
    return error == ENAMETOOLONG;
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

namespace {

/// A found path's directories opened one stored name at a time, each name copied to room on the
/// stack for its call; the last component is left where it stands in the text. Nothing is
/// allocated: a worker reaches a file below folders of any depth without memory of its own.
int lookUpFoundComponents(ResolvedPath &resolved) {
  const char *cursor = resolved.foundText;
  resolved.directory.hold(AT_FDCWD, false);
  if (*cursor == '/' && openRoot(resolved.directory) != 0)
    return 1;
  for (;;) {
    while (*cursor == '/')
      ++cursor;
    if (*cursor == '\0')
      return failWith(ENOENT);
    const char *end = cursor;
    while (*end != '\0' && *end != '/')
      ++end;
    const char *rest = end;
    while (*rest == '/')
      ++rest;
    if (*rest == '\0') {
      // A trailing separator stays with the name: it then names a directory only.
      resolved.foundName = cursor;
      resolved.lookedUp = true;
      return 0;
    }
    char component[NAME_MAX + 1];
    const std::size_t length = static_cast<std::size_t>(end - cursor);
    if (length > NAME_MAX)
      return failWith(ENAMETOOLONG);
    std::memcpy(component, cursor, length);
    component[length] = '\0';
    const int next = openat(resolved.directory.descriptor, component, directoryFlags);
    if (next < 0)
      return failWith(errno);
    resolved.directory.hold(next, true);
    cursor = rest;
  }
}

/// lookUpIgnoringCase's work for a typed path; it may run out of memory.
int lookUpComponents(ResolvedPath &resolved) {
  // The drive came off in preparePath; what reads as one now ("C:" of "X:C:D/F") is a folder.
  const HostPath split = splitHostText(resolved.hostText.c_str());
  if (split.components.empty())
    return failWith(ENOENT);
  std::string storedText;
  if (openDirectory(split, split.components.size() - 1, resolved.directory, storedText) != 0)
    return 1;
  DirectoryEntry entry;
  if (findStoredName(resolved.directory.descriptor, split.components.back(), entry) != 0)
    return 1;
  resolved.name = std::move(entry.name);
  if (split.endsInSeparator)
    resolved.name += '/';
  resolved.lookedUp = true;
  return 0;
}

} // namespace

int lookUpIgnoringCase(ResolvedPath &resolved) {
  if (resolved.foundText != nullptr)
    return lookUpFoundComponents(resolved);
  try {
    return lookUpComponents(resolved);
  } catch (const std::bad_alloc &) {
    return failWith(ENOMEM);
  }
}

} // namespace posix
} // namespace platform
