// Find First and Find Next Matching File with search attribute 0: ordinary files only, the
// hidden ones (names that begin with ".") never, in byte order of their stored names.
#include "platform/platform.h"

#include "platform/host_path.h"
#include "platform/posix/errors.h"
#include "platform/posix/resolve.h"
#include "platform/wildcard.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {
namespace {

/// True for a regular file or a link that leads to one. The entry's type, when the directory
/// tells it, spares a stat for everything but links.
bool isOrdinaryFile(int directory, const char *name, unsigned char type) {
  if (type == DT_REG)
    return true;
  if (type != DT_LNK && type != DT_UNKNOWN)
    return false;
  struct stat status {};
  if (fstatat(directory, name, &status, 0) == 0)
    return S_ISREG(status.st_mode);
  // A link that leads nowhere is no file. One whose target could not be examined (no right to
  // look, an input/output error) stays among the matches, so that opening it reports the
  // failure instead of the file dropping out of the run unseen.
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

bool isHidden(const char *name) {
  return name[0] == '.';
}

bool isMatch(int directory, const std::string &pattern, const char *name, unsigned char type) {
  return !isHidden(name) && matchesWildcard(pattern.c_str(), name) &&
         isOrdinaryFile(directory, name, type);
}

/// Every ordinary, visible entry that the pattern selects, in byte order as the listing is.
void collectMatches(int directory, const posix::DirectoryListing &listing,
                    const std::string &pattern, std::vector<std::string> &matches) {
  matches.reserve(listing.entries.size());
  for (const posix::ListedEntry &entry : listing.entries) {
    const char *name = posix::nameOf(listing, entry);
    if (isMatch(directory, pattern, name, entry.type))
      matches.emplace_back(name);
  }
  // A run over a few matches keeps no room for a whole directory's worth.
  if (matches.capacity() > 2 * matches.size() + 16)
    matches.shrink_to_fit();
}

/// A name without wildcards selects what a pattern would: every entry equal to it ignoring
/// case, a final "." standing for "no extension". Those entries are found through the listing's
/// index, so a list file's line costs the same in a directory of any size.
void collectNamed(int directory, const posix::DirectoryListing &listing, const std::string &name,
                  std::vector<std::string> &matches) {
  const bool withoutExtension = !name.empty() && name.back() == '.';
  const std::string stem = withoutExtension ? name.substr(0, name.size() - 1) : name;
  for (std::uint32_t alike = posix::firstAlike(listing, stem.c_str()); alike != 0;
       alike = listing.nextAlike[alike - 1]) {
    const posix::ListedEntry &entry = listing.entries[alike - 1];
    const char *stored = posix::nameOf(listing, entry);
    if (isMatch(directory, name, stored, entry.type))
      matches.emplace_back(stored);
  }
}

/// A directory that may be searched but not listed still lets a name spelled exactly through.
void collectExact(int directory, const std::string &name, std::vector<std::string> &matches) {
  if (name.empty() || name.back() == '.' || isHidden(name.c_str()))
    return;
  struct stat status {};
  if (fstatat(directory, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode))
    matches.push_back(name);
}

} // namespace

int findFirst(const char *specification, FindRecord &record) {
  record.name.clear();
  record.matches.clear();
  record.nextMatch = 0;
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
  // call; words that would read otherwise as a DOS path give the directory as it was typed.
  record.directory = posix::readsBackAlike(searched->storedText) ? searched->storedText : words;
  const int directory = searched->directory.descriptor;
  const std::string &pattern = path.components.back();
  const bool named = !hasWildcard(pattern.c_str());
  if (!searched->listing) {
    if (!named || searched->listingError != EACCES)
      return posix::failWith(searched->listingError);
    collectExact(directory, pattern, record.matches);
  } else if (named) {
    collectNamed(directory, *searched->listing, pattern, record.matches);
  } else {
    collectMatches(directory, *searched->listing, pattern, record.matches);
  }
  return findNext(record);
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size())
    return posix::failWith(ENOENT);
  // Each match is handed out once, so its text can move.
  record.name = std::move(record.matches[record.nextMatch++]);
  return 0;
}

} // namespace platform
