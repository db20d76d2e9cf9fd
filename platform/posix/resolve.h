// Finding the host's entries that a DOS path names. Users type paths in upper case, so every
// component is looked up ignoring ASCII letter case: the entry spelled exactly so wins, otherwise
// the first entry in byte order that differs only in case, as the directory's listing
// (posix/listing_cache.h) tells. Lookups go through open directory descriptors relative to which
// every service then works, so no path is walked twice.
#pragma once

#include "platform/host_path.h"
#include "platform/platform.h"
#include "platform/posix/listing_cache.h"

#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <memory>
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

/// Finds the entry of `directory` that `typed` names: `typed` itself when an entry is spelled so
/// (even a dangling link), otherwise the first entry in byte order equal to it ignoring case.
/// 0: `found` holds the entry's name and type. 1: no entry (lastErrorText says why).
int findStoredName(int directory, const std::string &typed, DirectoryEntry &found);

/// A directory to look names up in: one opened for it, closed with the record, or one the
/// process keeps (the current directory, AT_FDCWD, or the root).
struct OpenDirectory {
  int descriptor = AT_FDCWD;
  bool owned = false;
  OpenDirectory() = default;
  OpenDirectory(const OpenDirectory &) = delete;
  OpenDirectory &operator=(const OpenDirectory &) = delete;
  ~OpenDirectory();
  /// Takes the descriptor (owned or not) in place of the one held.
  void hold(int newDescriptor, bool newOwned);
};

/// The directory named by the first `count` components of `path`, each looked up as
/// findStoredName does, or taken as it stands when the components are `asStored`. `storedText`
/// gets the same directory in the host's own words: its components as stored, each followed by
/// "/" (with a leading "/" for an absolute path), so that the system reaches it as it stands.
/// 1: some component is missing or no directory.
int openDirectory(const HostPath &path, std::size_t count, OpenDirectory &directory,
                  std::string &storedText, bool asStored = false);

/// A directory a search looked in, with its listing, kept in the search's record for the next
/// search through it. Confirmed moments ago, it answers for the same words without another look:
/// a list file searches once per line, and a look per line would cost as much as the rest of
/// the line. Its answer is the one a search made those few milliseconds earlier would have given.
struct SearchedDirectory {
  std::string words; ///< the directory as the specification spelled it
  OpenDirectory directory;
  std::string storedText;                          ///< as openDirectory gives it
  std::shared_ptr<const DirectoryListing> listing; ///< none when it could not be read
  int listingError = 0;                            ///< why, then
  bool onSharedFileSystem = false;                 ///< as isSharedFileSystem tells of it
  timespec confirmed{};
};

/// The directory and listing for a search of `path`, whose directory part the specification
/// spells `words`: those kept in `searched` while recent and named by the same words, otherwise
/// found and read now into a new record. 1 when the directory could not be found.
int searchDirectory(const HostPath &path, const std::string &words,
                    std::shared_ptr<SearchedDirectory> &searched);

/// A path handed to the platform in the form the system reaches: most paths (those built from
/// the names a search returned) name their entries exactly as stored, and the system walks them
/// in one call. Only a path that reaches nothing so is taken apart and looked up ignoring case,
/// or, for a path a search found, one stored name at a time.
struct ResolvedPath {
  std::string hostText; ///< a typed path as the system reads it: "/" between components, no drive
  const char *foundText = nullptr; ///< a found path: the caller's own text, the host's words
  OpenDirectory directory; ///< after lookUpIgnoringCase: the directory holding the last component
  std::string name;        ///< after lookUpIgnoringCase: that component as stored
  /// After lookUpIgnoringCase of a found path: its last component, within foundText itself.
  const char *foundName = nullptr;
  bool lookedUp = false;

  int at() const { return lookedUp ? directory.descriptor : AT_FDCWD; }
  const char *text() const {
    if (lookedUp)
      return foundName != nullptr ? foundName : name.c_str();
    return foundText != nullptr ? foundText : hostText.c_str();
  }
};

/// Takes the path in: a typed one as a DOS path (the drive off, "\\" a separator), a found one
/// as it stands, without a copy (the caller keeps it until the call is over). 1 when it names no
/// component at all, or, for a typed one, when there is no memory for its translation.
int preparePath(const char *path, PathWords words, ResolvedPath &resolved);

/// True for the failures of a system call on resolved.text() after which lookUpIgnoringCase may
/// reach an entry: for a typed path no such entry, a component that is no directory, and a path
/// too long for one call; for a found one, whose names are exact, only a path too long for one
/// call, which the lookup walks by its stored names. A found file gone since its search is then
/// asked for once, which on a share is one round trip.
bool mayDifferInCase(int error, const ResolvedPath &resolved);

/// Looks the path up one component at a time ignoring case, so that at() and text() then name
/// the entry the rules select; a found path's components are its stored names, taken as they
/// stand (it gets here when it is too long for one call), walked in place without any memory
/// taken, so that a worker stamping a deep file needs none. 1 when some component is missing,
/// or there is no memory for the lookup of a typed path (lastErrorText says why).
int lookUpIgnoringCase(ResolvedPath &resolved);

} // namespace posix
} // namespace platform
