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
#include <utility>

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

/// Every ordinary, visible entry that the pattern selects, in byte order as the listing is.
int collectMatches(int directory, const std::string &pattern, std::vector<std::string> &matches) {
  const posix::DirectoryListing *listing = nullptr;
  if (posix::listDirectory(directory, listing) != 0)
    return 1;
  matches.reserve(listing->entries.size());
  for (const posix::ListedEntry &entry : listing->entries) {
    const char *name = posix::nameOf(*listing, entry);
    if (!isHidden(name) && matchesWildcard(pattern.c_str(), name) &&
        isOrdinaryFile(directory, name, entry.type))
      matches.emplace_back(name);
  }
  // A run over a few matches keeps no room for a whole directory's worth.
  if (matches.capacity() > 2 * matches.size() + 16)
    matches.shrink_to_fit();
  return 0;
}

/// A name without wildcards selects one entry, found as every other path component is, so that
/// it names the same file that opening the path would reach.
int collectNamed(int directory, const std::string &name, std::vector<std::string> &matches) {
  posix::DirectoryEntry entry;
  if (posix::findStoredName(directory, name, posix::NameRule::FileName, entry) != 0)
    return 1;
  if (!isHidden(entry.name.c_str()) && isOrdinaryFile(directory, entry.name.c_str(), entry.type))
    matches.push_back(std::move(entry.name));
  return 0;
}

} // namespace

int findFirst(const char *specification, FindRecord &record) {
  posix::endSearch(&record);
  record.name.clear();
  record.matches.clear();
  record.nextMatch = 0;
  const std::string text = trimSpaces(specification);
  // Kept from one search to the next: a list file searches once per line.
  static HostPath path;
  splitHostPath(text.c_str(), path);
  // A specification that ends in a separator names a directory, never a file.
  if (path.components.empty() || path.endsInSeparator)
    return posix::failWith(ENOENT);
  int directory = -1;
  if (posix::openDirectory(path, path.components.size() - 1, directory) != 0)
    return 1;
  const std::string &pattern = path.components.back();
  const int status = hasWildcard(pattern.c_str())
                         ? collectMatches(directory, pattern, record.matches)
                         : collectNamed(directory, pattern, record.matches);
  if (status != 0)
    return 1;
  posix::beginSearch(&record, text, path, directory);
  return findNext(record);
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size()) {
    posix::endSearch(&record);
    return posix::failWith(ENOENT);
  }
  // Each match is handed out once, so its text can move.
  record.name = std::move(record.matches[record.nextMatch++]);
  posix::showMatch(&record, record.name);
  return 0;
}

} // namespace platform
