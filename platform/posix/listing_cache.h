// The directory listings the process keeps. A run stamps thousands of files in a few
// directories from several threads at once; a lookup that ignores case reads the directory's
// listing, which is kept for the whole process, behind a lock, as long as the directory has not
// changed since (its modification and status-change times say so).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/vfs.h>
#include <vector>

namespace platform {
namespace posix {

/// A listing is kept only when its directory's last change lies more than this long before it
/// was read. File systems keep times in ticks of their own (two seconds on some), so a change
/// made in the tick of the reading could leave the directory's times as they were; one made
/// after a quiet spell of this length always moves them. (On a local file system that keeps
/// fractions of a second, 50 ms is spell enough.)
constexpr std::time_t settleSeconds = 2;

/// One entry of a listing: where its name starts in the listing's text, and its d_type.
struct ListedEntry {
  std::uint32_t start = 0;
  unsigned char type = 0;
  std::uint64_t inode = 0; ///< d_ino: with the listing's device, the file a regular entry is
};

/// Where to find the entries whose names are equal ignoring case: a hash table from a name in
/// upper case to the first entry that has it, and for each entry the next one alike.
struct Bucket {
  std::uint32_t first = 0; ///< position + 1 of the first entry with this name in upper case
  std::uint32_t hash = 0;  ///< the hash of that name in upper case
};

/// A directory's entries in byte order of their names, "." and ".." included. The names are
/// kept one after another in `names`, each ended by a NUL, so that a directory of a hundred
/// thousand files costs a few bytes per file and not an allocation each. Once read it never
/// changes, so threads share it freely; its case index is made by the first lookup that needs it.
struct DirectoryListing {
  std::uint64_t device = 0; ///< the directory's, which its regular files share
  std::string names;
  std::vector<ListedEntry> entries;
  mutable std::once_flag indexed;
  mutable std::vector<Bucket> buckets;
  mutable std::vector<std::uint32_t> nextAlike; ///< position + 1 of the next alike, 0 for none
};

inline const char *nameOf(const DirectoryListing &listing, const ListedEntry &entry) {
  return listing.names.data() + entry.start;
}

/// True when the two names differ at most in the case of ASCII letters.
bool equalsIgnoringCase(const char *typed, const char *entry);

/// The first entry (position + 1, 0 for none) of the listing whose name equals `name` ignoring
/// case; the others follow it through nextAlike, in byte order.
std::uint32_t firstAlike(const DirectoryListing &listing, const char *name);

/// The listing of `directory`, read now or kept from earlier if the directory has not changed
/// since. `fileSystem`, when the caller has it already, is the directory's, so that a new
/// reading need not ask for it again. 1 when the directory could not be read.
int listDirectory(int directory, std::shared_ptr<const DirectoryListing> &listing,
                  const struct statfs *fileSystem = nullptr);

/// Listings read from directories so far in this process, so that tests can tell a kept listing
/// from a new reading.
unsigned long listingsRead();

} // namespace posix
} // namespace platform
