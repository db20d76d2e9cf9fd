// Find First and Find Next Matching File with search attribute 0: ordinary files only, the
// hidden ones (names that begin with ".") never, in byte order of their stored names.
#include "platform/platform.h"

#include "platform/host_path.h"
#include "platform/posix/errors.h"
#include "platform/posix/resolve.h"
#include "platform/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {
namespace {

/// True for a regular file or a link that leads to one. The entry's type, when the directory
/// tells it, spares a stat for everything but links.
bool isOrdinaryFile(int directory, const posix::DirectoryEntry &entry) {
  if (entry.type == DT_REG)
    return true;
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN)
    return false;
  struct stat status {};
  if (fstatat(directory, entry.name.c_str(), &status, 0) == 0)
    return S_ISREG(status.st_mode);
  // A link that leads nowhere is no file. One whose target could not be examined (no right to
  // look, an input/output error) stays among the matches, so that opening it reports the
  // failure instead of the file dropping out of the run unseen.
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

bool isHidden(const std::string &name) {
  return !name.empty() && name[0] == '.';
}

/// Every ordinary, visible entry that the pattern selects.
int collectMatches(int directory, const std::string &pattern, std::vector<std::string> &matches) {
  std::vector<posix::DirectoryEntry> entries;
  if (posix::readDirectory(directory, entries) != 0)
    return 1;
  for (const posix::DirectoryEntry &entry : entries)
    if (!isHidden(entry.name) && matchesWildcard(pattern.c_str(), entry.name.c_str()) &&
        isOrdinaryFile(directory, entry))
      matches.push_back(entry.name);
  std::sort(matches.begin(), matches.end());
  return 0;
}

/// A name without wildcards selects one entry, found as every other path component is, so that
/// it names the same file that opening the path would reach.
int collectNamed(int directory, const std::string &name, std::vector<std::string> &matches) {
  posix::DirectoryEntry entry;
  if (posix::findStoredName(directory, name, matchesWildcard, entry.name) != 0)
    return 1;
  entry.type = DT_UNKNOWN;
  if (!isHidden(entry.name) && isOrdinaryFile(directory, entry))
    matches.push_back(entry.name);
  return 0;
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
  posix::Directory directory;
  if (posix::openDirectory(path, path.components.size() - 1, directory) != 0)
    return 1;
  const std::string &pattern = path.components.back();
  const int status = hasWildcard(pattern.c_str())
                         ? collectMatches(directory.descriptor, pattern, record.matches)
                         : collectNamed(directory.descriptor, pattern, record.matches);
  if (status != 0)
    return 1;
  return findNext(record);
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size())
    return posix::failWith(ENOENT);
  record.name = record.matches[record.nextMatch++];
  return 0;
}

} // namespace platform
