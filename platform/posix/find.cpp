// Find First and Find Next Matching File with search attribute 0: ordinary files only, the
// hidden ones (names that begin with ".") never, in byte order of their stored names.
#include "platform/posix/find.h"

#include "platform/host_path.h"
#include "platform/posix/errors.h"
#include "platform/posix/resolve.h"
#include "platform/wildcard.h"

#include <cerrno>
#include <dirent.h>
#include <new>
#include <sys/stat.h>

namespace platform {
namespace {

using posix::DirectoryListing;
using posix::firstAlike;
using posix::ListedEntry;
using posix::nameOf;

/// True for a regular file or a link that leads to one, examined now; `identity` then the file's.
bool isOrdinaryFile(int directory, const char *name, FileIdentity &identity) {
  struct stat status {};
  if (fstatat(directory, name, &status, 0) == 0) {
    if (!S_ISREG(status.st_mode))
      return false;
    identity.known = true;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    return true;
  }
  // A link that leads nowhere is no file. One whose target could not be examined (no right to
  // look, an input/output error) stays among the matches, so that opening it reports the
  // failure instead of the file dropping out of the run unseen.
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

bool isHidden(const char *name) {
  return name[0] == '.';
}

/// The matches of one search as they are collected, and whether one of them is known to be an
/// ordinary file yet.
struct Collected {
  int directory = AT_FDCWD;
  FindRecord &record;
  std::uint64_t device = 0; ///< the directory's, which its regular entries share
  bool ordinaryFound = false;
};

/// Adds the entry if the pattern selects it. Its type, when the listing tells it, spares a stat
/// for everything but links. A listing without types (a file server's, often) would cost a stat
/// per entry, one after another, before the first file is stamped: once one match is known to be
/// an ordinary file, so that the search has found something, the others are handed out with
/// their kind still to be decided by the stamping job, which examines the file anyway.
void consider(Collected &collected, const std::string &pattern, const char *name,
              unsigned char type, std::uint64_t file) {
  if (isHidden(name) || !matchesWildcard(pattern.c_str(), name))
    return;
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
    return;
  bool known = true;
  // A regular entry's number in the listing is its file's: the stamping job claims the file by
  // it and lets the open answer the rest. A link's is the link's own: its target's comes from
  // the look that follows it.
  FileIdentity identity;
  if (type == DT_REG)
    identity = FileIdentity{true, collected.device, file};
  if (type == DT_UNKNOWN && collected.ordinaryFound)
    known = false;
  else if (type != DT_REG && !isOrdinaryFile(collected.directory, name, identity))
    return;
  collected.record.matches.emplace_back(name);
  collected.record.matchKindsKnown.push_back(known);
  collected.record.matchIdentities.push_back(identity);
  collected.ordinaryFound = true;
}

/// Every ordinary, visible entry that the pattern selects, in byte order as the listing is.
void collectMatches(Collected &collected, const DirectoryListing &listing,
                    const std::string &pattern) {
  std::vector<std::string> &matches = collected.record.matches;
  matches.reserve(listing.entries.size());
  for (const ListedEntry &entry : listing.entries)
    consider(collected, pattern, nameOf(listing, entry), entry.type, entry.inode);
  // A run over a few matches keeps no room for a whole directory's worth.
  if (matches.capacity() > 2 * matches.size() + 16)
    matches.shrink_to_fit();
}

/// A name without wildcards selects what a pattern would: every entry equal to it ignoring
/// case, a final "." standing for "no extension". Those entries are found through the listing's
/// index, so a list file's line costs the same in a directory of any size.
void collectNamed(Collected &collected, const DirectoryListing &listing, const std::string &name) {
  const bool withoutExtension = !name.empty() && name.back() == '.';
  const std::string stem = withoutExtension ? name.substr(0, name.size() - 1) : name;
  for (std::uint32_t alike = firstAlike(listing, stem.c_str()); alike != 0;
       alike = listing.nextAlike[alike - 1]) {
    const ListedEntry &entry = listing.entries[alike - 1];
    consider(collected, name, nameOf(listing, entry), entry.type, entry.inode);
  }
}

/// A directory that may be searched but not listed still lets a name spelled exactly through.
void collectExact(Collected &collected, const std::string &name) {
  if (name.empty() || name.back() == '.' || isHidden(name.c_str()))
    return;
  struct stat status {};
  if (fstatat(collected.directory, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
    collected.record.matches.push_back(name);
    collected.record.matchKindsKnown.push_back(true);
    collected.record.matchIdentities.push_back(
        FileIdentity{true, static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)});
  }
}

} // namespace

void posix::collectListedMatches(int directory, const DirectoryListing &listing,
                                 const std::string &pattern, FindRecord &record) {
  Collected collected{directory, record, listing.device};
  if (hasWildcard(pattern.c_str()))
    collectMatches(collected, listing, pattern);
  else
    collectNamed(collected, listing, pattern);
}

namespace {

int findFirstMatch(const char *specification, FindRecord &record) {
  record.name.clear();
  record.matches.clear();
  record.matchKindsKnown.clear();
  record.matchIdentities.clear();
  record.nextMatch = 0;
  record.kindKnown = true;
  record.identity = FileIdentity{};
  const std::string text = trimSpaces(specification);
  const HostPath path = splitHostPath(text.c_str());
  // A specification that ends in a separator names a directory, never a file.
  if (path.components.empty() || path.endsInSeparator)
    return posix::failWith(ENOENT);
  const std::string words = text.substr(0, path.lastStart);
  std::shared_ptr<posix::SearchedDirectory> searched =
      std::static_pointer_cast<posix::SearchedDirectory>(record.kept);
  const int status = posix::searchDirectory(path, words, searched);
  record.kept = searched;
  if (status != 0) {
    record.directory.clear();
    return 1;
  }
  // The matches are reached through the directory's stored names, which the system walks in one
  // call, taken as they stand (PathWords::Found).
  record.directory = searched->storedText;
  record.onSharedFileSystem = searched->onSharedFileSystem;
  const int directory = searched->directory.descriptor;
  const std::string &pattern = path.components.back();
  if (searched->listing) {
    posix::collectListedMatches(directory, *searched->listing, pattern, record);
  } else {
    if (hasWildcard(pattern.c_str()) || searched->listingError != EACCES)
      return posix::failWith(searched->listingError);
    Collected collected{directory, record};
    collectExact(collected, pattern);
  }
  return findNext(record);
}

} // namespace

int findFirst(const char *specification, FindRecord &record) {
  // A search that cannot get the memory for its matches finds nothing and says why, so that its
  // caller knows the files may well exist; so does one a system call refused for want of the
  // system's memory (a container at its memory limit). What it gathered goes back.
  int status = 1;
  try {
    status = findFirstMatch(specification, record);
  } catch (const std::bad_alloc &) {
    posix::failWith(ENOMEM);
  }
  if (status != 0 && lastFailureForWantOfMemory()) {
    std::vector<std::string>().swap(record.matches);
    std::vector<bool>().swap(record.matchKindsKnown);
    std::vector<FileIdentity>().swap(record.matchIdentities);
    record.kept.reset();
  }
  return status;
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size())
    return posix::failWith(ENOENT);
  record.kindKnown =
      record.nextMatch >= record.matchKindsKnown.size() || record.matchKindsKnown[record.nextMatch];
  record.identity = record.nextMatch < record.matchIdentities.size()
                        ? record.matchIdentities[record.nextMatch]
                        : FileIdentity{};
  // Each match is handed out once, so its text can move.
  record.name = std::move(record.matches[record.nextMatch++]);
  return 0;
}

} // namespace platform
