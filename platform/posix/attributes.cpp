// Get File Attributes: whether a path exists, whether it carries the DOS read-only attribute,
// whether it is an ordinary file, and which file it is.
#include "platform/platform.h"

#include "platform/posix/errors.h"
#include "platform/posix/resolve.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

/// True when the entry that a status call could not follow is a link: one that leads nowhere,
/// or round in a loop.
bool isBrokenLink(const posix::ResolvedPath &resolved) {
  struct stat status {};
  return fstatat(resolved.at(), resolved.text(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

bool isUnfollowable(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

/// A link that leads to no file: nothing exists to stamp, and a search would not select it.
int brokenLink(int error, FileAttributes &attributes) {
  attributes.ordinaryFile = false;
  return posix::failWith(error);
}

} // namespace

int getFileAttributes(const char *path, FileAttributes &attributes, PathWords words) {
  posix::ResolvedPath resolved;
  if (posix::preparePath(path, words, resolved) != 0)
    return 1;
  struct stat status {};
  if (fstatat(resolved.at(), resolved.text(), &status, 0) != 0) {
    const int error = errno;
    if (error == ELOOP && isBrokenLink(resolved))
      return brokenLink(error, attributes);
    if (!posix::mayDifferInCase(error, resolved)) {
      // A found name that reaches nothing: a link that leads nowhere, or an entry gone.
      if (isUnfollowable(error) && isBrokenLink(resolved))
        return brokenLink(error, attributes);
      return posix::failWith(error);
    }
    if (posix::lookUpIgnoringCase(resolved) != 0)
      return 1;
    if (fstatat(resolved.at(), resolved.text(), &status, 0) != 0) {
      const int again = errno;
      if (isUnfollowable(again) && isBrokenLink(resolved))
        return brokenLink(again, attributes);
      return posix::failWith(again);
    }
  }
  // A file without any write permission bit stands for the DOS read-only attribute, even for a
  // user whom the system would let write it (root). Whether the running user may write it (a
  // file of another owner, a read-only mount) the open itself answers, at once.
  attributes.readOnly = (status.st_mode & 0222) == 0;
  // The status followed links, so a link to a regular file is one, and has its target's identity.
  attributes.ordinaryFile = S_ISREG(status.st_mode);
  attributes.identity.known = true;
  attributes.identity.device = static_cast<std::uint64_t>(status.st_dev);
  attributes.identity.file = static_cast<std::uint64_t>(status.st_ino);
  return 0;
}

} // namespace platform
