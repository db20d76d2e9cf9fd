// The kinds of file system told by their statfs type, and what each kind means for the lease
// and for a stamp that leaves the access time alone.
#include "platform/posix/file_system_kind.h"

#include <gtest/gtest.h>

namespace {

TEST(FileSystemKindTest, EachKindIsToldByItsType) {
  // Columns: statfs type, whether its times are this machine's own and fine, whether it is a
  // share, whether this kernel answers its leases, whether a stamp there may leave the access
  // time alone.
  const struct {
    unsigned long type;
    bool local;
    bool shared;
    bool answersLeases;
    bool leavesAccessTime;
  } cases[] = {
      {0x65735546UL, false, true, true, false}, // FUSE: sshfs, bindfs
      {0x6969UL, false, true, false, true},     // NFS
      {0xFF534D42UL, false, true, false, true}, // CIFS
      {0xFE534D42UL, false, true, false, true}, // SMB2
      {0x01021997UL, false, true, false, true}, // 9P
      {0xEF53UL, true, false, true, true},      // ext4
      {0x01021994UL, true, false, true, true},  // tmpfs
      {0x58465342UL, true, false, true, true},  // xfs
      {0x9123683EUL, true, false, true, true},  // btrfs
      {0x794C7630UL, false, false, true, true}, // overlayfs: a container's own disk
      {0x4D44UL, false, false, true, true},     // FAT: times in two-second ticks
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    struct statfs fileSystem {};
    fileSystem.f_type = static_cast<decltype(fileSystem.f_type)>(c.type);
    EXPECT_EQ(platform::posix::isLocalFileSystem(fileSystem), c.local);
    EXPECT_EQ(platform::posix::isSharedFileSystem(fileSystem), c.shared);
    EXPECT_EQ(platform::posix::isFuseFileSystem(fileSystem), c.type == 0x65735546UL);
    EXPECT_EQ(platform::posix::answersLeasesItself(fileSystem), c.answersLeases);
    EXPECT_EQ(platform::posix::keepsAStampThatLeavesAccessTime(fileSystem), c.leavesAccessTime);
  }
}

} // namespace
