// The platform layer on POSIX: holding the record file against a second
// writer, by a lock on the open file that the system lets go of when the
// process ends, checked again before each save, since another program
// may have put a new file at the path meanwhile.
#include <errno.h>
#include <fcntl.h>
#ifndef F_OFD_SETLK
#include <sys/file.h>
#endif
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "platform-posix.h"

using namespace platform_posix;

namespace platform_posix {

Hold holding = {false, {0}, -1};

bool lock_open_file(int fd, bool writable) {
#ifdef F_OFD_SETLK
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = static_cast<short>(writable ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to any end the file may come to have
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
#else
  return flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

void hold_fd(int fd) {
  if (holding.fd >= 0) close(holding.fd);  // a lock's descriptor: nothing to lose
  holding.fd = fd;
}

}  // namespace platform_posix

namespace {

bool held_elsewhere(int error) {
  return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

// What a lock of fd that failed with error means; fd is closed.
HoldResult lock_failure(int fd, int error) {
  close(fd);  // nothing held through it
  if (error == ENOLCK) return kHoldTaken;  // no locks to be had on this file system
  return held_elsewhere(error) ? kHoldElsewhere : kHoldFailed;
}

bool same_inode(const struct stat *a, const struct stat *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// One attempt at holding the file at path. Returns false, with nothing
// done, when the file at path changed meanwhile and the attempt is to be
// made again.
bool try_hold(const char *path, HoldResult *result, int *error) {
  struct stat at, opened;
  if (stat(path, &at) != 0) {
    *error = errno;
    *result = errno == ENOENT || errno == ENOTDIR ? kHoldNothing : kHoldFailed;
    return true;
  }
  if (!S_ISREG(at.st_mode)) {
    *result = kHoldNothing;
    return true;
  }
  if (holding.fd >= 0 && fstat(holding.fd, &opened) == 0 && same_inode(&opened, &at)) {
    *result = kHoldTaken;
    return true;
  }
  // Non-blocking, should a FIFO have taken the regular file's place.
  bool writable = true;
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    writable = false;  // held all the same, though we cannot save to it
    fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno == ENOENT) return false;  // gone since the stat
    *error = errno;
    *result = kHoldFailed;
    return true;
  }
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return false;
  }
  if (!lock_open_file(fd, writable)) {
    *error = errno;
    *result = lock_failure(fd, *error);
    return true;
  }
  // A file opened just before another program put a new one at path is
  // locked in vain: only the file still at path counts.
  if (stat(path, &at) != 0 || !same_inode(&at, &opened)) {
    close(fd);
    return false;
  }
  hold_fd(fd);
  *result = kHoldTaken;
  return true;
}

}  // namespace

HoldResult platform_hold_file_reading(const char *path, int *error) {
  *error = 0;
  // Non-blocking, should the file be a FIFO.
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return errno == ENOENT || errno == ENOTDIR ? kHoldNothing : kHoldFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);  // only looked at
    return kHoldNothing;
  }
  if (!lock_open_file(fd, false)) {
    *error = errno;
    return lock_failure(fd, *error);
  }
  // Kept open to the end: the system lets go of the lock then.
  static int reading = -1;
  if (reading >= 0) close(reading);
  reading = fd;
  return kHoldTaken;
}

HoldResult platform_hold_file(const char *path, int *error) {
  *error = 0;
  if (strlen(path) >= kPathSize) {
    *error = ENAMETOOLONG;
    return kHoldFailed;
  }
  memcpy(holding.path, path, strlen(path) + 1);
  holding.wanted = true;
  HoldResult result;
  for (int attempt = 0; attempt < 100; attempt++)
    if (try_hold(path, &result, error)) return result;
  *error = EAGAIN;  // replaced again and again while we tried
  return kHoldFailed;
}
