// Looking DOS path components up in the host's directories, ignoring letter case, and what a run
// keeps of it: open directories, directory listings and the directory of the search in progress.
#include "platform/posix/resolve.h"

#include "platform/posix/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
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

// A listing is kept for later lookups only when the directory's last change lies more than this
// long before the listing was read. File systems keep times in ticks of their own (two seconds
// on some), so a change made in the tick of the reading could leave the directory's times as they
// were; one made after a quiet spell of this length always moves them. The status change time
// counts too, so that a directory whose modification time was just set back is not trusted.
constexpr std::time_t settleSeconds = 2;

// A listing confirmed to match its directory this recently answers the names it holds without
// another look at the directory: a list file looks its names up one by one, and a look per name
// would cost as much as the rest of the lookup. Its answer is the one a lookup made these few
// milliseconds earlier would have given; a name it lacks is always looked for in the directory.
constexpr long trustedNanoseconds = 10 * 1000 * 1000;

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

timespec realTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The trusted moments are told by the system's coarse clock where there is one: a list file
// reads the clock once per line, and the coarse one costs a fraction of the fine one. It moves
// in ticks, so a tick is taken off the window: a listing is never trusted for longer than
// trustedNanoseconds, only for a little less.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t momentClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t momentClock = CLOCK_MONOTONIC;
#endif

/// The longest time between two readings of the moment clock for which a listing stays trusted;
/// below zero (never trusted) when the clock's tick is as long as the window or unknown.
long long trustedReadings() {
  timespec tick{};
  if (clock_getres(momentClock, &tick) != 0)
    return -1;
  return trustedNanoseconds - (static_cast<long long>(tick.tv_sec) * 1000000000LL + tick.tv_nsec);
}

const long long trustedElapsed = trustedReadings();

timespec steadyTimeNow() {
  timespec now{};
  clock_gettime(momentClock, &now);
  return now;
}

/// True while `now` lies within the trusted moments after `confirmed`.
bool isRecent(const timespec &confirmed, const timespec &now) {
  const long long elapsed = (static_cast<long long>(now.tv_sec) - confirmed.tv_sec) * 1000000000LL +
                            (now.tv_nsec - confirmed.tv_nsec);
  return elapsed <= trustedElapsed;
}

/// The status of the directory itself, which tells whether a listing of it still holds. It is
/// asked often (every search, a list file's lines every few milliseconds), so the system's way to
/// look at a descriptor (or at the current directory) without walking even "." is taken where
/// there is one.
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

constexpr int noDescriptor = -2; // AT_FDCWD is -100, and no descriptor is negative

struct Bucket {
  std::uint32_t first = 0; ///< position + 1 of the first entry with this name in upper case
  std::uint32_t hash = 0;  ///< the hash of that name in upper case
};

struct Listing {
  bool held = false;
  bool settled = false; ///< no change of the directory can have gone unseen since the reading
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  unsigned long lastUse = 0;
  /// The descriptor through which the directory was last seen to match this listing, and when.
  int confirmedThrough = noDescriptor;
  timespec confirmedAt{};
  DirectoryListing contents;
  /// For lookups that ignore case, made when first needed: a hash table from a name in upper
  /// case to the first entry that has it (position + 1, 0 for none), and for each entry the next
  /// one with the same name in upper case, in byte order.
  std::vector<Bucket> buckets;
  std::vector<std::uint32_t> nextAlike;
  /// For each entry, the first one (position + 1) with the same name in upper case.
  std::vector<std::uint32_t> firstOfAlike;
  /// The position after the entry last found ignoring case. A list file names its files mostly
  /// in the order a listing holds them, so that entry is tried before the table: the table's
  /// places lie all over memory, and one of them per lookup costs more than the rest of it.
  std::uint32_t expected = 0;
};

// What the run keeps lives at file scope rather than in function statics: it is reached several
// times per file, and a function static is checked for its first use at each of them.
std::array<Listing, keptListings> keptListingsOfRun;

std::array<Listing, keptListings> &listings() {
  return keptListingsOfRun;
}

unsigned long nextUse() {
  static unsigned long uses = 0;
  return ++uses;
}

bool holdsSettledListing() {
  for (const Listing &listing : listings())
    if (listing.held && listing.settled)
      return true;
  return false;
}

/// The kept listing of the directory whose status is given, if it may still serve: the same
/// directory, unchanged since a reading that missed no change. A listing the directory has
/// outgrown is dropped.
Listing *currentListing(const struct stat &status) {
  for (Listing &listing : listings()) {
    if (!listing.held || listing.device != status.st_dev || listing.inode != status.st_ino)
      continue;
    if (listing.settled && sameTime(listing.modified, status.st_mtim) &&
        sameTime(listing.changed, status.st_ctim)) {
      listing.lastUse = nextUse();
      return &listing;
    }
    listing.held = false;
  }
  return nullptr;
}

/// The listing seen through `directory` to match it within the trusted moments, if any.
Listing *recentListing(int directory, const timespec &now) {
  for (Listing &listing : listings()) {
    if (listing.held && listing.confirmedThrough == directory &&
        isRecent(listing.confirmedAt, now)) {
      listing.lastUse = nextUse();
      return &listing;
    }
  }
  return nullptr;
}

void confirm(Listing &listing, int directory, const timespec &now) {
  listing.confirmedThrough = directory;
  listing.confirmedAt = now;
}

/// Forgets what was seen through a descriptor about to be closed: its number may come back for
/// another directory.
void forgetDescriptor(int directory) {
  for (Listing &listing : listings())
    if (listing.confirmedThrough == directory)
      listing.confirmedThrough = noDescriptor;
}

/// The place for a new listing: one not in use, otherwise the one unused longest.
Listing &freeListing() {
  Listing *oldest = &listings()[0];
  for (Listing &listing : listings()) {
    if (!listing.held)
      return listing;
    if (listing.lastUse < oldest->lastUse)
      oldest = &listing;
  }
  return *oldest;
}

/// Reads the directory whose status was taken at `now` or later, and keeps the listing.
int readListing(int directory, const struct stat &status, const timespec &now, Listing *&kept) {
  Listing &listing = freeListing();
  listing.held = false;
  listing.confirmedThrough = noDescriptor;
  std::string &names = listing.contents.names;
  std::vector<ListedEntry> &entries = listing.contents.entries;
  names.clear();
  entries.clear();
  listing.buckets.clear();
  listing.nextAlike.clear();
  listing.firstOfAlike.clear();
  listing.expected = 0;
  // A descriptor of its own for the listing: the one given may be open for searching only, and
  // closedir closes what fdopendir was handed.
  const int reading = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reading < 0)
    return failWith(errno);
  DIR *stream = fdopendir(reading);
  if (stream == nullptr) {
    const int error = errno;
    close(reading);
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
    entries.push_back(ListedEntry{static_cast<std::uint32_t>(names.size()), entry->d_type});
    names += entry->d_name;
    names += '\0';
  }
  closedir(stream);
  if (error != 0)
    return failWith(error);
  const char *text = names.data();
  std::stable_sort(entries.begin(), entries.end(),
                   [text](const ListedEntry &a, const ListedEntry &b) {
                     return std::strcmp(text + a.start, text + b.start) < 0;
                   });
  // The names laid out again in that order: searches and list files go through them in byte
  // order, and so read memory from one end to the other.
  std::string ordered;
  ordered.reserve(names.size());
  for (ListedEntry &entry : entries) {
    const std::size_t start = ordered.size();
    ordered.append(text + entry.start);
    ordered += '\0';
    entry.start = static_cast<std::uint32_t>(start);
  }
  names.swap(ordered);
  listing.device = status.st_dev;
  listing.inode = status.st_ino;
  listing.modified = status.st_mtim;
  listing.changed = status.st_ctim;
  listing.settled = status.st_mtim.tv_sec < now.tv_sec - settleSeconds &&
                    status.st_ctim.tv_sec < now.tv_sec - settleSeconds;
  listing.lastUse = nextUse();
  listing.held = true;
  kept = &listing;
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
std::size_t bucketOf(const Listing &listing, const char *name, std::uint32_t hash) {
  const std::size_t mask = listing.buckets.size() - 1;
  for (std::size_t bucket = hash & mask;; bucket = (bucket + 1) & mask) {
    const Bucket &held = listing.buckets[bucket];
    if (held.first == 0 ||
        (held.hash == hash &&
         equalsIgnoringCase(nameOf(listing.contents, listing.contents.entries[held.first - 1]),
                            name)))
      return bucket;
  }
}

/// Makes the table for lookups that ignore case, the first time one is asked of this listing.
void indexIgnoringCase(Listing &listing) {
  const std::vector<ListedEntry> &entries = listing.contents.entries;
  if (!listing.buckets.empty())
    return;
  std::size_t size = 8;
  while (size < 2 * entries.size())
    size *= 2;
  listing.buckets.assign(size, Bucket{});
  listing.nextAlike.assign(entries.size(), 0);
  // The hashes first, in one pass over the names, so that each entry's bucket can be asked of
  // memory a few entries before it is needed: the buckets lie all over a table of megabytes.
  // They are kept meanwhile in the room of firstOfAlike, which is only filled afterwards.
  std::vector<std::uint32_t> &hashes = listing.firstOfAlike;
  hashes.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    hashes[i] = hashIgnoringCase(nameOf(listing.contents, entries[i]));
  constexpr std::size_t ahead = 16;
  // Taken from the last to the first, each entry goes in front of those alike, so every chain
  // runs in byte order and the first entry of a bucket is the one that wins.
  for (std::size_t i = entries.size(); i-- > 0;) {
#if defined(__GNUC__)
    if (i >= ahead)
      __builtin_prefetch(&listing.buckets[hashes[i - ahead] & (size - 1)], 1);
#endif
    const std::uint32_t hash = hashes[i];
    Bucket &bucket = listing.buckets[bucketOf(listing, nameOf(listing.contents, entries[i]), hash)];
    listing.nextAlike[i] = bucket.first;
    bucket.first = static_cast<std::uint32_t>(i + 1);
    bucket.hash = hash;
  }
  // In byte order, the first entry of each chain is met before the others of it.
  listing.firstOfAlike.assign(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (listing.firstOfAlike[i] != 0)
      continue;
    const std::uint32_t first = static_cast<std::uint32_t>(i + 1);
    for (std::uint32_t alike = first; alike != 0; alike = listing.nextAlike[alike - 1])
      listing.firstOfAlike[alike - 1] = first;
  }
}

/// The first entry (position + 1, 0 for none) whose name equals `name` ignoring case.
std::uint32_t firstAlike(Listing &listing, const std::string &name) {
  indexIgnoringCase(listing);
  const std::uint32_t expected = listing.expected;
  if (expected < listing.contents.entries.size() &&
      equalsIgnoringCase(name.c_str(),
                         nameOf(listing.contents, listing.contents.entries[expected])))
    return listing.firstOfAlike[expected];
  return listing.buckets[bucketOf(listing, name.c_str(), hashIgnoringCase(name.c_str()))].first;
}

/// Hands out the entry at `position` + 1, whose name is `length` characters long, and expects
/// the one after it next.
void takeEntry(Listing &listing, std::uint32_t position, std::size_t length,
               DirectoryEntry &found) {
  const ListedEntry &entry = listing.contents.entries[position - 1];
  found.name.assign(nameOf(listing.contents, entry), length);
  found.type = entry.type;
  listing.expected = position;
}

int lookUp(Listing &listing, const std::string &typed, NameRule rule, DirectoryEntry &found) {
  const DirectoryListing &contents = listing.contents;
  const std::vector<ListedEntry> &entries = contents.entries;
  // The entry spelled exactly so is among those equal to it ignoring case, which all have its
  // length, so comparing its bytes settles it.
  const std::uint32_t first = firstAlike(listing, typed);
  for (std::uint32_t alike = first; alike != 0; alike = listing.nextAlike[alike - 1]) {
    if (std::memcmp(typed.data(), nameOf(contents, entries[alike - 1]), typed.size()) == 0) {
      takeEntry(listing, alike, typed.size(), found);
      return 0;
    }
  }
  // A search's final "." stands for an empty extension: it selects the names without a dot.
  const bool withoutDot = rule == NameRule::FileName && !typed.empty() && typed.back() == '.';
  const std::size_t length = withoutDot ? typed.size() - 1 : typed.size();
  const std::uint32_t candidates =
      withoutDot ? firstAlike(listing, typed.substr(0, length)) : first;
  for (std::uint32_t alike = candidates; alike != 0; alike = listing.nextAlike[alike - 1]) {
    const char *name = nameOf(contents, entries[alike - 1]);
    if (withoutDot && std::strchr(name, '.') != nullptr)
      continue;
    takeEntry(listing, alike, length, found);
    return 0;
  }
  return failWith(ENOENT);
}

// --- Open directories ---

/// One directory of the last path resolved, open, with the identity that tells whether a name
/// still leads to it.
struct OpenLevel {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

struct OpenChain {
  bool absolute = false;
  std::vector<OpenLevel> levels; ///< levels[i] is what the first i + 1 components led to
};

OpenChain openChainOfRun;

OpenChain &chain() {
  return openChainOfRun;
}

/// The search whose directory is taken as found while it has matches left.
struct SearchInProgress {
  const void *search = nullptr;
  bool active = false;
  bool absolute = false;
  std::vector<std::string> directory; ///< the components naming it, as typed
  int descriptor = AT_FDCWD;
  std::string current; ///< its current match, as stored
  /// The text before the name in a path found to reach the current match: the directory as the
  /// caller spells it.
  std::string matchPrefix;
  /// The current match stays the last component of any path made of matchPrefix and its name.
  bool currentIsWhole = false;
  /// getFileAttributes has looked at the current match since its last open, and saw this mode.
  bool examined = false;
  mode_t examinedMode = 0;
};

SearchInProgress searchOfRun;

SearchInProgress &searchInProgress() {
  return searchOfRun;
}

/// Closes the directories from `first` on. A search in one of them can no longer be trusted.
void dropLevels(std::size_t first) {
  std::vector<OpenLevel> &levels = chain().levels;
  for (std::size_t i = first; i < levels.size(); ++i) {
    forgetDescriptor(levels[i].descriptor);
    close(levels[i].descriptor);
  }
  if (first < levels.size())
    levels.resize(first);
  SearchInProgress &search = searchInProgress();
  if (search.active && search.directory.size() > first) {
    search.active = false;
    search.examined = false;
  }
}

/// The root directory, opened once for the run.
int openRoot(int &descriptor) {
  static int root = -1;
  if (root < 0) {
    root = open("/", directoryFlags);
    if (root < 0)
      return failWith(errno);
  }
  descriptor = root;
  return 0;
}

/// True when any path made of `prefix` and `name` keeps `name` as its last component: the name
/// holds no "\\" (which separates too), and a name after nothing cannot be read as a drive.
bool isWholeComponent(const std::string &prefix, const std::string &name) {
  if (name.find('\\') != std::string::npos)
    return false;
  const bool looksLikeDrive =
      name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return !(prefix.empty() && looksLikeDrive);
}

bool namesSearchDirectory(const HostPath &path, std::size_t count) {
  const SearchInProgress &search = searchInProgress();
  if (!search.active || search.absolute != path.absolute || search.directory.size() != count)
    return false;
  return std::equal(search.directory.begin(), search.directory.end(), path.components.begin());
}

} // namespace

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

int listDirectory(int directory, const DirectoryListing *&contents) {
  const timespec now = realTimeNow();
  const timespec steadyNow = steadyTimeNow();
  struct stat status {};
  if (statDirectory(directory, status) != 0)
    return 1;
  Listing *listing = currentListing(status);
  if (listing == nullptr && readListing(directory, status, now, listing) != 0)
    return 1;
  confirm(*listing, directory, steadyNow);
  contents = &listing->contents;
  return 0;
}

int findStoredName(int directory, const std::string &typed, NameRule rule, DirectoryEntry &found) {
  const timespec steadyNow = steadyTimeNow();
  if (Listing *listing = recentListing(directory, steadyNow))
    if (lookUp(*listing, typed, rule, found) == 0)
      return 0;
  const timespec now = realTimeNow();
  struct stat status {};
  bool statusTaken = false;
  // A listing kept of this directory answers at the price of one look at the directory itself.
  if (holdsSettledListing()) {
    if (statDirectory(directory, status) != 0)
      return 1;
    statusTaken = true;
    if (Listing *listing = currentListing(status)) {
      confirm(*listing, directory, steadyNow);
      return lookUp(*listing, typed, rule, found);
    }
  }
  struct stat exact {};
  if (fstatat(directory, typed.c_str(), &exact, AT_SYMLINK_NOFOLLOW) == 0) {
    found.name = typed;
    found.type = typeOf(exact.st_mode);
    return 0;
  }
  if (errno != ENOENT)
    return failWith(errno);
  if (!statusTaken && statDirectory(directory, status) != 0)
    return 1;
  Listing *listing = nullptr;
  if (readListing(directory, status, now, listing) != 0)
    return 1;
  confirm(*listing, directory, steadyNow);
  return lookUp(*listing, typed, rule, found);
}

int openDirectory(const HostPath &path, std::size_t count, int &descriptor) {
  int parent = AT_FDCWD;
  if (path.absolute && openRoot(parent) != 0)
    return 1;
  OpenChain &open = chain();
  if (open.absolute != path.absolute) {
    dropLevels(0);
    open.absolute = path.absolute;
  }
  for (std::size_t i = 0; i < count; ++i) {
    DirectoryEntry entry;
    if (findStoredName(parent, path.components[i], NameRule::IgnoringCase, entry) != 0)
      return 1;
    struct stat status {};
    if (fstatat(parent, entry.name.c_str(), &status, 0) != 0)
      return failWith(errno);
    if (!S_ISDIR(status.st_mode))
      return failWith(ENOTDIR);
    // The name still leads to the directory held open: the same directory, not one put in its
    // place under that name.
    if (i < open.levels.size() && open.levels[i].device == status.st_dev &&
        open.levels[i].inode == status.st_ino) {
      parent = open.levels[i].descriptor;
      continue;
    }
    dropLevels(i);
    const int next = openat(parent, entry.name.c_str(), directoryFlags);
    if (next < 0)
      return failWith(errno);
    struct stat opened {};
    if (fstat(next, &opened) != 0) {
      const int error = errno;
      close(next);
      return failWith(error);
    }
    open.levels.push_back(OpenLevel{next, opened.st_dev, opened.st_ino});
    parent = next;
  }
  descriptor = parent;
  return 0;
}

int resolvePath(const char *path, ResolvedPath &resolved) {
  SearchInProgress &search = searchInProgress();
  const std::size_t length = std::strlen(path);
  const std::size_t nameLength = search.current.size();
  // The paths of a search's matches differ only in their names: a path whose text before the
  // current match's name is the one already found to name the search's directory needs no
  // taking apart.
  if (search.active && search.currentIsWhole && nameLength > 0 && length >= nameLength &&
      search.current.compare(0, nameLength, path + length - nameLength) == 0 &&
      search.matchPrefix.compare(0, std::string::npos, path, length - nameLength) == 0) {
    resolved.directory = search.descriptor;
    resolved.name = search.current;
    resolved.searchMatch = true;
    return 0;
  }
  const HostPath split = splitHostPath(path);
  if (split.components.empty())
    return failWith(ENOENT);
  const std::size_t count = split.components.size() - 1;
  const std::string &last = split.components.back();
  if (namesSearchDirectory(split, count)) {
    // A file the search in progress has just returned: its directory and its stored name are
    // known, and whether it still exists is for the service to find out.
    resolved.directory = search.descriptor;
    if (!split.endsInSeparator && last == search.current) {
      resolved.name = last;
      resolved.searchMatch = true;
      // The name came out as a whole component, so the text before it names the directory.
      search.matchPrefix.assign(path, length - nameLength);
      search.currentIsWhole = isWholeComponent(search.matchPrefix, search.current);
      return 0;
    }
  } else if (openDirectory(split, count, resolved.directory) != 0) {
    return 1;
  }
  DirectoryEntry entry;
  if (findStoredName(resolved.directory, last, NameRule::IgnoringCase, entry) != 0)
    return 1;
  resolved.name = entry.name;
  if (split.endsInSeparator)
    resolved.name += '/';
  return 0;
}

void beginSearch(const void *search, const std::string &specification, const HostPath &path,
                 int descriptor) {
  SearchInProgress &progress = searchInProgress();
  progress.search = search;
  progress.active = true;
  progress.absolute = path.absolute;
  progress.directory.assign(path.components.begin(), path.components.end() - 1);
  progress.descriptor = descriptor;
  progress.current.clear();
  progress.currentIsWhole = false;
  // The specification's text before its last component names the search's directory, and the
  // path of a match is that text with the match's name in place of the last component.
  const std::size_t prefix = path.lastStart;
  if (prefix == 0)
    progress.matchPrefix.clear(); // a bare name, as most list lines are
  else
    progress.matchPrefix.assign(specification, 0, prefix);
  progress.examined = false;
}

void showMatch(const void *search, const std::string &name) {
  SearchInProgress &progress = searchInProgress();
  if (progress.active && progress.search == search) {
    progress.current = name;
    progress.currentIsWhole = isWholeComponent(progress.matchPrefix, name);
    progress.examined = false;
  }
}

void noteExaminedMatch(mode_t mode) {
  SearchInProgress &progress = searchInProgress();
  progress.examined = true;
  progress.examinedMode = mode;
}

bool takeExaminedMatch(mode_t &mode) {
  SearchInProgress &progress = searchInProgress();
  if (!progress.active || !progress.examined)
    return false;
  progress.examined = false;
  mode = progress.examinedMode;
  return true;
}

void endSearch(const void *search) {
  SearchInProgress &progress = searchInProgress();
  if (progress.search == search) {
    progress.active = false;
    progress.examined = false;
  }
}

} // namespace posix
} // namespace platform
