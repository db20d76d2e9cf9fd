// The directory listings kept for the whole process, and the case index of each.
#include "platform/posix/listing_cache.h"

#include "platform/posix/errors.h"
#include "platform/posix/file_system_kind.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace posix {
namespace {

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

} // namespace posix
} // namespace platform
