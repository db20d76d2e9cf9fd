// Looking DOS path components up in the host's directories, ignoring letter case, and what the
// process keeps of it: open directories and directory listings, shared by every thread.
#include "platform/posix/resolve.h"

#include "platform/posix/errors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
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

// On a local file system with fractions of a second, a directory changed this long before its
// listing was read is settled: the system's coarse clock, by which it stamps a change, lags the
// real one by a tick of at most 10 ms.
constexpr long long fineSettleNanoseconds = 50LL * 1000 * 1000;

// Listings kept at once: enough for a path's directory and its parents, or a list file that
// names files in a few directories by turns.
constexpr std::size_t keptListings = 4;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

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

bool sameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// The status of the directory itself, which tells whether a listing of it still holds. The
/// system's way to look at a descriptor (or at the current directory) without walking even "."
/// is taken where there is one.
int statDirectory(int directory, struct stat &status) {
#ifdef AT_EMPTY_PATH
  const int looked = fstatat(directory, "", &status, AT_EMPTY_PATH);
#else
  const int looked = fstatat(directory, ".", &status, 0);
#endif
  if (looked != 0)
    return failWith(errno);
  return 0;
}

// --- Listings ---

/// The file system a directory lies on; 1 when the system would not say.
int fileSystemOf(int directory, struct statfs &fileSystem) {
  const int looked =
      directory == AT_FDCWD ? statfs(".", &fileSystem) : fstatfs(directory, &fileSystem);
  return looked == 0 ? 0 : failWith(errno);
}

/// True when the directory's times, taken at `now` or later, show every change made to it after
/// `now`: such a change gives it a time of its file system's tick after the one it has. On a
/// local file system that keeps fractions of a second, the system stamps a change with its own
/// coarse clock, so a time a little before `now` tells; elsewhere (whole seconds, two-second
/// ticks, a server's clock) only a time well before it does. `fileSystem` is the directory's,
/// none when the system would not say.
bool isSettled(const struct statfs *fileSystem, const struct stat &status, const timespec &now) {
  const auto before = [&now](const timespec &time, long long margin) {
    const long long nanoseconds =
        (static_cast<long long>(now.tv_sec) - time.tv_sec) * 1000000000LL +
        (now.tv_nsec - time.tv_nsec);
    return nanoseconds > margin;
  };
  const bool fineTimes = status.st_mtim.tv_nsec != 0 || status.st_ctim.tv_nsec != 0;
  long long margin = settleSeconds * 1000000000LL;
  if (fineTimes && fileSystem != nullptr && isLocalFileSystem(*fileSystem))
    margin = fineSettleNanoseconds;
  return before(status.st_mtim, margin) && before(status.st_ctim, margin);
}

struct KeptListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  unsigned long lastUse = 0;
  std::shared_ptr<const DirectoryListing> contents;
};

struct ListingStore {
  std::mutex lock;
  std::array<KeptListing, keptListings> kept;
  unsigned long uses = 0;
};

ListingStore &listingStore() {
  static ListingStore store;
  return store;
}

std::atomic<unsigned long> readings{0};

/// The kept listing of the directory whose status is given, if it still holds: the same
/// directory, unchanged since it was read. One the directory has outgrown is dropped.
std::shared_ptr<const DirectoryListing> keptListingOf(const struct stat &status) {
  ListingStore &store = listingStore();
  std::lock_guard<std::mutex> guard(store.lock);
  for (KeptListing &listing : store.kept) {
    if (!listing.contents || listing.device != status.st_dev || listing.inode != status.st_ino)
      continue;
    if (sameTime(listing.modified, status.st_mtim) && sameTime(listing.changed, status.st_ctim)) {
      listing.lastUse = ++store.uses;
      return listing.contents;
    }
    listing.contents.reset();
  }
  return nullptr;
}

/// Keeps a listing in the place of one not in use, otherwise of the one unused longest.
void keepListing(const struct stat &status, const std::shared_ptr<const DirectoryListing> &read) {
  ListingStore &store = listingStore();
  std::lock_guard<std::mutex> guard(store.lock);
  KeptListing *place = &store.kept[0];
  for (KeptListing &listing : store.kept) {
    if (!listing.contents) {
      place = &listing;
      break;
    }
    if (listing.lastUse < place->lastUse)
      place = &listing;
  }
  place->device = status.st_dev;
  place->inode = status.st_ino;
  place->modified = status.st_mtim;
  place->changed = status.st_ctim;
  place->lastUse = ++store.uses;
  place->contents = read;
}

/// Reads every name of the directory, sorted in byte order.
int readListing(int directory, DirectoryListing &listing) {
  std::string &names = listing.names;
  std::vector<ListedEntry> &entries = listing.entries;
  // A descriptor of its own for the listing: the one given may be open for searching only, and
  // closedir closes what fdopendir was handed.
  const int reading = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reading < 0)
    return failWith(errno);
  DIR *stream = fdopendir(reading);
  if (stream == nullptr) {
    const int error = errno;
    close(reading);
    // The stream's buffer is the library's allocation: without it the process is out of memory,
    // which says nothing of the directory.
    if (error == ENOMEM)
      throw std::bad_alloc();
    return failWith(error);
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (names.size() > UINT32_MAX - sizeof entry->d_name) {
      error = EOVERFLOW;
      break;
    }
    entries.push_back(ListedEntry{static_cast<std::uint32_t>(names.size()), entry->d_type,
                                  static_cast<std::uint64_t>(entry->d_ino)});
    names += entry->d_name;
    names += '\0';
  }
  closedir(stream);
  if (error != 0)
    return failWith(error);
  readings.fetch_add(1, std::memory_order_relaxed);
  const char *text = names.data();
  std::stable_sort(entries.begin(), entries.end(),
                   [text](const ListedEntry &a, const ListedEntry &b) {
                     return std::strcmp(text + a.start, text + b.start) < 0;
                   });
  // The names laid out again in that order: searches go through them in byte order, and so read
  // memory from one end to the other.
  std::string ordered;
  ordered.reserve(names.size());
  for (ListedEntry &entry : entries) {
    const std::size_t start = ordered.size();
    ordered.append(text + entry.start);
    ordered += '\0';
    entry.start = static_cast<std::uint32_t>(start);
  }
  names.swap(ordered);
  return 0;
}

/// FNV-1a of the name in upper case: a list file's lines are looked up one by one, so each lookup
/// must cost about the same whatever the size of the directory.
std::uint32_t hashIgnoringCase(const char *name) {
  std::uint32_t hash = 2166136261u;
  for (; *name != '\0'; ++name)
    hash = (hash ^ static_cast<unsigned char>(upper(*name))) * 16777619u;
  return hash;
}

/// The bucket that holds, or would hold, the entries whose name equals `name` ignoring case.
std::size_t bucketOf(const DirectoryListing &listing, const char *name, std::uint32_t hash) {
  const std::size_t mask = listing.buckets.size() - 1;
  for (std::size_t bucket = hash & mask;; bucket = (bucket + 1) & mask) {
    const Bucket &held = listing.buckets[bucket];
    if (held.first == 0 ||
        (held.hash == hash &&
         equalsIgnoringCase(nameOf(listing, listing.entries[held.first - 1]), name)))
      return bucket;
  }
}

void indexIgnoringCase(const DirectoryListing &listing) {
  const std::vector<ListedEntry> &entries = listing.entries;
  std::size_t size = 8;
  while (size < 2 * entries.size())
    size *= 2;
  listing.buckets.assign(size, Bucket{});
  listing.nextAlike.assign(entries.size(), 0);
  // The hashes first, in one pass over the names, so that each entry's bucket can be asked of
  // memory a few entries before it is needed: the buckets lie all over a table of megabytes.
  std::vector<std::uint32_t> hashes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    hashes[i] = hashIgnoringCase(nameOf(listing, entries[i]));
  constexpr std::size_t ahead = 16;
  // Taken from the last to the first, each entry goes in front of those alike, so every chain
  // runs in byte order and the first entry of a bucket is the one that wins.
  for (std::size_t i = entries.size(); i-- > 0;) {
#if defined(__GNUC__)
    if (i >= ahead)
      __builtin_prefetch(&listing.buckets[hashes[i - ahead] & (size - 1)], 1);
#endif
    Bucket &bucket = listing.buckets[bucketOf(listing, nameOf(listing, entries[i]), hashes[i])];
    listing.nextAlike[i] = bucket.first;
    bucket.first = static_cast<std::uint32_t>(i + 1);
    bucket.hash = hashes[i];
  }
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

constexpr unsigned long fuseMagic = 0x65735546UL;

bool isLocalFileSystem(const struct statfs &fileSystem) {
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
  case 0xEF53UL:     // ext2, ext3, ext4
  case 0x01021994UL: // tmpfs
  case 0x58465342UL: // xfs
  case 0x9123683EUL: // btrfs
  case 0xF2F52010UL: // f2fs
    return true;
  default:
    return false;
  }
}

bool isSharedFileSystem(const struct statfs &fileSystem) {
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
  case 0x6969UL:     // NFS
  case 0xFF534D42UL: // CIFS
  case 0xFE534D42UL: // SMB2
  case 0x517BUL:     // SMB
  case fuseMagic:    // FUSE (sshfs, bindfs and the like)
  case 0x01021997UL: // 9P
  case 0x00C36400UL: // Ceph
  case 0x5346414FUL: // AFS
  case 0x6B414653UL: // kAFS
  case 0x0BD00BD0UL: // Lustre
  case 0x73757245UL: // Coda
    return true;
  default:
    return false;
  }
}

bool isFuseFileSystem(const struct statfs &fileSystem) {
  return static_cast<unsigned long>(fileSystem.f_type) == fuseMagic;
}

OpenDirectory::~OpenDirectory() {
  hold(AT_FDCWD, false);
}

void OpenDirectory::hold(int newDescriptor, bool newOwned) {
  if (owned)
    close(descriptor);
  descriptor = newDescriptor;
  owned = newOwned;
}

bool equalsIgnoringCase(const char *typed, const char *entry) {
  // Most characters are equal as they stand; only a pair that differs needs its case looked at.
  for (;; ++typed, ++entry) {
    const char a = *typed;
    const char b = *entry;
    if (a == b) {
      if (a == '\0')
        return true;
      continue;
    }
    if ((a ^ b) != 0x20 || upper(a) != upper(b))
      return false;
  }
}

std::uint32_t firstAlike(const DirectoryListing &listing, const char *name) {
  std::call_once(listing.indexed, [&listing] { indexIgnoringCase(listing); });
  return listing.buckets[bucketOf(listing, name, hashIgnoringCase(name))].first;
}

int listDirectory(int directory, std::shared_ptr<const DirectoryListing> &listing,
                  const struct statfs *fileSystem) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat status {};
  if (statDirectory(directory, status) != 0)
    return 1;
  if ((listing = keptListingOf(status)))
    return 0;
  auto read = std::make_shared<DirectoryListing>();
  read->device = static_cast<std::uint64_t>(status.st_dev);
  if (readListing(directory, *read) != 0)
    return 1;
  struct statfs lookedUp {};
  if (fileSystem == nullptr && fileSystemOf(directory, lookedUp) == 0)
    fileSystem = &lookedUp;
  if (isSettled(fileSystem, status, now))
    keepListing(status, read);
  listing = std::move(read);
  return 0;
}

unsigned long listingsRead() {
  return readings.load(std::memory_order_relaxed);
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
