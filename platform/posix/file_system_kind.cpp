// The kinds of file system, told by the type statfs gives.
#include "platform/posix/file_system_kind.h"

#include "platform/posix/errors.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {
namespace posix {

int fileSystemOf(int directory, struct statfs &fileSystem) {
  const int looked =
      directory == AT_FDCWD ? statfs(".", &fileSystem) : fstatfs(directory, &fileSystem);
  return looked == 0 ? 0 : failWith(errno);
}

constexpr unsigned long fuseMagic = 0x65735546UL;

bool isLocalFileSystem(const struct statfs &fileSystem) {
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
  case 0xEF53UL:     // ext2, ext3, ext4
  case 0x01021994UL: // tmpfs
  case 0x58465342UL: // xfs
  case 0x9123683EUL: // btrfs
  case 0xF2F52010UL: // f2fs
    return true;
  default:
    return false;
  }
}

bool isSharedFileSystem(const struct statfs &fileSystem) {
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
  case 0x6969UL:     // NFS
  case 0xFF534D42UL: // CIFS
  case 0xFE534D42UL: // SMB2
  case 0x517BUL:     // SMB
  case fuseMagic:    // FUSE (sshfs, bindfs and the like)
  case 0x01021997UL: // 9P
  case 0x00C36400UL: // Ceph
  case 0x5346414FUL: // AFS
  case 0x6B414653UL: // kAFS
  case 0x0BD00BD0UL: // Lustre
  case 0x73757245UL: // Coda
    return true;
  default:
    return false;
  }
}

bool isFuseFileSystem(const struct statfs &fileSystem) {
  return static_cast<unsigned long>(fileSystem.f_type) == fuseMagic;
}

bool answersLeasesItself(const struct statfs &fileSystem) {
  return !isSharedFileSystem(fileSystem) || isFuseFileSystem(fileSystem);
}

bool keepsAStampThatLeavesAccessTime(const struct statfs &fileSystem) {
  return !isFuseFileSystem(fileSystem);
}

} // namespace posix
} // namespace platform
