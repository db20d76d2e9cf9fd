# find_package(Sshfs): sshfs (Debian package sshfs, which brings fuse3 and the ssh client with
# it), a FUSE file system that shows a folder an SSH server gives through SFTP, the server itself
# (sshd, Debian package openssh-server) with its sftp-server, whose log tells each request,
# ssh-keygen for the keys a test makes of its own, and fusermount to take the mount down again.
# Sets Sshfs_FOUND, SSHFS_EXECUTABLE, SSHD_EXECUTABLE, SFTP_SERVER_EXECUTABLE,
# SSH_KEYGEN_EXECUTABLE and FUSERMOUNT_EXECUTABLE; FuseTools.cmake tells whether this user can
# mount and unmount (FUSE_USABLE).
find_program(SSHFS_EXECUTABLE sshfs)
# sbin is not on every user's path, and sshd wants to be started by its full name.
find_program(SSHD_EXECUTABLE sshd PATHS /usr/sbin /usr/local/sbin)
find_program(SFTP_SERVER_EXECUTABLE sftp-server PATHS /usr/lib/openssh /usr/libexec
  /usr/lib/ssh /usr/libexec/openssh)
find_program(SSH_KEYGEN_EXECUTABLE ssh-keygen)
include(${CMAKE_CURRENT_LIST_DIR}/FuseTools.cmake)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sshfs
  REQUIRED_VARS SSHFS_EXECUTABLE SSHD_EXECUTABLE SFTP_SERVER_EXECUTABLE SSH_KEYGEN_EXECUTABLE
    FUSERMOUNT_EXECUTABLE)
