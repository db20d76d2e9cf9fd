// Finding the host's entries that a DOS path names. Users type paths in upper case, so every
// component is looked up ignoring ASCII letter case: the entry spelled exactly so wins, otherwise
// the first entry in byte order that differs only in case. Lookups go through open directory
// descriptors relative to which every service then works, so no path is walked twice.
//
// A run stamps thousands of files in a few directories, so what it has found is kept:
// - the directories of the last path resolved stay open, and a later path through them only
//   checks that each name still leads to the same directory;
// - the listing of a directory read for a lookup that ignores case serves the next lookups as
//   long as the directory has not changed since (its modification time says so);
// - while a search has matches left, the names it returned are reached in the directory it
//   searched, without looking that directory or those names up again.
#pragma once

#include "platform/host_path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
namespace posix {

/// One name of a directory with its d_type (DT_UNKNOWN when the file system does not say).
struct DirectoryEntry {
  std::string name;
  unsigned char type = 0;
};

/// One entry of a listing: where its name starts in the listing's text, and its d_type.
struct ListedEntry {
  std::uint32_t start = 0;
  unsigned char type = 0;
};

/// A directory's entries in byte order of their names, "." and ".." included. The names are
/// kept one after another in `names`, each ended by a NUL, so that a directory of a hundred
/// thousand files costs a few bytes per file and not an allocation each.
struct DirectoryListing {
  std::string names;
  std::vector<ListedEntry> entries;
};

inline const char *nameOf(const DirectoryListing &listing, const ListedEntry &entry) {
  return listing.names.data() + entry.start;
}

/// Which entries a name as typed selects when no entry is spelled exactly so.
enum class NameRule {
  IgnoringCase, ///< the names differ at most in the case of ASCII letters
  FileName,     ///< the same, but a final "." selects a name without a dot, as a search does
};

/// True when the two names differ at most in the case of ASCII letters.
bool equalsIgnoringCase(const char *typed, const char *entry);

/// Finds the entry of `directory` that `typed` names: `typed` itself when an entry is spelled so
/// (even a dangling link), otherwise the first entry in byte order that the rule selects.
/// 0: `found` holds the entry's name and type. 1: no entry (lastErrorText says why).
int findStoredName(int directory, const std::string &typed, NameRule rule, DirectoryEntry &found);

/// The listing of `directory`, read now or kept from earlier if the directory has not changed
/// since. It is the run's own and stays valid until the next call into this file. 1 when the
/// directory could not be read.
int listDirectory(int directory, const DirectoryListing *&listing);

/// The directory named by the first `count` components of `path`, checked against the file
/// system now. 0: `descriptor` may be used until the next call into this file. 1: some component
/// is missing or no directory.
int openDirectory(const HostPath &path, std::size_t count, int &descriptor);

/// A path resolved to the directory holding its last component and that component as stored.
/// A path that ended in a separator keeps a trailing "/" on `name`, so the system insists on a
/// directory there. `directory` may be used until the next call into this file.
struct ResolvedPath {
  int directory = -1;
  std::string name;
  bool searchMatch = false; ///< the search in progress has just returned it as an ordinary file
};

/// Resolves a path handed to the platform. 1 when a component is missing or the path names no
/// component at all.
int resolvePath(const char *path, ResolvedPath &resolved);

/// The search that `search` identifies now runs in `descriptor`, the directory that openDirectory
/// has just found for all but the last component of `path`, taken apart from `specification`.
/// Until endSearch (or until that directory is let go for another path), a path naming the same
/// directory in the same words is taken to mean that one, and the search's current match is
/// reached there by its name.
void beginSearch(const void *search, const std::string &specification, const HostPath &path,
                 int descriptor);

/// The search returned `name` as its current match.
void showMatch(const void *search, const std::string &name);

/// The search has no matches left, or starts again.
void endSearch(const void *search);

/// getFileAttributes has just examined the search's current match and found `mode`. The next
/// open of that match may take the file's kind and permission bits from it instead of looking
/// again, once: every open of a match is to follow its own examination.
void noteExaminedMatch(mode_t mode);

/// The mode noted for the current match since its last open, if any; true once per note.
bool takeExaminedMatch(mode_t &mode);

} // namespace posix
} // namespace platform
