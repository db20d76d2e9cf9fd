// The kinds of file system, as the services must tell them apart: those with this machine's own
// fine times, the shares that answer through another machine or process, and FUSE among them;
// and what each kind means for a lease refused and for a stamp that leaves the access time alone.
#pragma once

#include <sys/vfs.h>

namespace platform {
namespace posix {

/// The file system a directory lies on (AT_FDCWD: the current one); 1 when the system would not
/// say (recorded).
int fileSystemOf(int directory, struct statfs &fileSystem);

/// The file systems whose times come from this machine's own clock, with fractions of a second:
/// there a directory left alone for 50 ms is settled.
bool isLocalFileSystem(const struct statfs &fileSystem);

/// The file systems that answer through another machine or process (a file server, a FUSE
/// daemon): every call waits for an answer, so many calls in flight at once pay.
bool isSharedFileSystem(const struct statfs &fileSystem);

/// A FUSE file system (sshfs, bindfs and the like), one of the shared ones: its daemon may
/// answer a request with success and do otherwise, but the kernel itself answers its leases.
bool isFuseFileSystem(const struct statfs &fileSystem);

/// Whether this kernel answers leases on this file system itself, so that a refused one means
/// another open of the file exists. It does on its own file systems and on FUSE ones (for the
/// opens made on this machine); an NFS version 4 or SMB client refuses one whenever the server
/// has granted it no delegation, so there the refusal says nothing about the file.
bool answersLeasesItself(const struct statfs &fileSystem);

/// Whether a stamp set on this file system may leave the access time to the system. A FUSE
/// daemon (bindfs among them) may answer a request that leaves it alone with success and drop
/// it whole; there the access time must be sent with the stamp.
bool keepsAStampThatLeavesAccessTime(const struct statfs &fileSystem);

} // namespace posix
} // namespace platform
