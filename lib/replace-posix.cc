// The platform layer on POSIX: the crash-safe replace. The new bytes go
// to a temporary file beside the file they replace, ours alone while it
// fills; the commit gives it the old file's owner, mode, extended
// attributes (the access control list among them) and file flags,
// flushes it, and renames it into place, so that the file holds its old
// bytes or the new ones, never a mixture. Where the directory will not
// take a new file, the file is rewritten in place. Also the replace of a
// card directory's entry as it is, its creation only where nothing has
// the name, the replace that asks its caller once more, and scratch
// files.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#else
// The kernel's file flags, as chattr sets them, where the C library
// comes without the kernel's headers (musl, whose ioctl takes an int).
#define FS_IOC_GETFLAGS static_cast<int>(_IOR('f', 1, long))
#define FS_IOC_SETFLAGS static_cast<int>(_IOW('f', 2, long))
#define FS_SYNC_FL 0x00000008
#define FS_NODUMP_FL 0x00000040
#define FS_NOATIME_FL 0x00000080
#endif
#endif

#include "platform.h"
#include "platform-posix.h"

using namespace platform_posix;

namespace platform_posix {

Replacement replacing;

Scratch scratch;

}  // namespace platform_posix

namespace {

// Follows symbolic links from name and leaves in path (kPathSize bytes)
// the path of the file they lead to, which need not exist yet. A
// relative link target is taken from the link's own directory. Returns
// false on an error, a link loop or a path too long.
bool resolve_links(const char *name, char *path) {
  errno = ENAMETOOLONG;
  if (!put_path(path, 0, name, strlen(name))) return false;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    // A link the kernel would not follow (one planted by another user in
    // a sticky directory that anyone may write, where the system protects
    // links) is not followed by hand either: the kernel's own walk from
    // here says so with EACCES, whatever the link leads to.
    struct stat followed;
    if (stat(path, &followed) != 0 && errno == EACCES) return false;
    char target[kPathSize];
    ssize_t n = readlink(path, target, sizeof target);
    if (n < 0) return false;
    errno = ENAMETOOLONG;
    if (n == 0 || static_cast<size_t>(n) >= sizeof target) return false;
    size_t at = target[0] == '/' ? 0 : base_offset(path);
    if (!put_path(path, at, target, static_cast<size_t>(n))) return false;
  }
  errno = ELOOP;
  return false;
}

// Writes to tmp (kPathSize bytes) the template of a temporary file
// beside target: ".NAME.XXXXXX" in target's directory, NAME cut short
// where the whole would pass the longest name a directory holds.
bool temporary_name(const char *target, char *tmp) {
  size_t at = base_offset(target);
  const char *base = target + at;
  size_t base_len = strlen(base);
  if (base_len > NAME_MAX - 8) base_len = NAME_MAX - 8;  // room for "." and ".XXXXXX"
  return put_path(tmp, 0, target, at) && put_path(tmp, at, ".", 1) &&
         put_path(tmp, at + 1, base, base_len) &&
         put_path(tmp, at + 1 + base_len, ".XXXXXX", 7);
}

// Creates the temporary file named by the template tmp (temporary_name's,
// ending in six X's), the X's replaced by letters and digits, for reading and writing, ours alone
// (0600); returns its descriptor, or -1 with errno set. It does what
// mkostemp does, with a name drawn from the random bytes the kernel
// gives every program it starts, the process, where the system placed
// this program's stack and code, and a count of the names tried: the
// library's name generator would page in a block of the C library that a
// run of the address book otherwise never touches. O_EXCL keeps a name
// that exists, of whatever kind, from being opened.
int open_temporary(char *tmp) {
  static unsigned long long drawn;  // names tried so far in this run
  static const char kDigits[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char *x = tmp + strlen(tmp) - 6;
  int here = 0;
  unsigned long long seed = reinterpret_cast<unsigned long long>(&here) ^
                            (reinterpret_cast<unsigned long long>(&open_temporary) << 17) ^
                            (static_cast<unsigned long long>(getpid()) << 40);
#ifdef AT_RANDOM
  const unsigned char *random = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM));
  if (random != nullptr)
    for (int i = 0; i < 8; i++) seed ^= static_cast<unsigned long long>(random[i]) << (8 * i);
#endif
  for (int attempt = 0; attempt < 10000; attempt++) {
    // splitmix64 over the seed and the count.
    unsigned long long v =
        seed ^ (__atomic_add_fetch(&drawn, 1, __ATOMIC_RELAXED) * 0x9e3779b97f4a7c15ULL);
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
    v ^= v >> 31;
    for (int i = 0; i < 6; i++, v /= 62) x[i] = kDigits[v % 62];
    int fd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The permission bits a new record file gets: its owner's alone, as
// befits personal data, less what the umask takes away.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0600 & ~mask;
}

#ifdef __linux__
// The access control list, kept as an extended attribute of this name.
const char kAclAttribute[] = "system.posix_acl_access";

// True for a failure to copy an attribute other than the access control
// list that only means it is not ours to copy: one of a name space we may
// not read or set (trusted.*, security.*, user.* of a file we may not
// read), one the file system does not take, or one gone meanwhile.
bool not_ours_to_copy(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA;
}

// Copies each extended attribute of the file at path, the access control
// list among them, to fd. Returns false, with errno set, when one could
// not be read or set for another reason, or the access control list not
// at all: without it the new file would let in whom the list kept out.
bool copy_attributes(const char *path, int fd) {
  char names[65536];  // the most the kernel lists
  ssize_t n = listxattr(path, names, sizeof names);
  if (n < 0) return errno == ENOTSUP;  // a file system without them
  static char value[65536];  // the largest value the kernel holds
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
    const char *name = names + at;
    bool acl = strcmp(name, kAclAttribute) == 0;
    ssize_t len = getxattr(path, name, value, sizeof value);
    if (len < 0 && errno == ENODATA) continue;
    if (len < 0 || fsetxattr(fd, name, value, static_cast<size_t>(len), 0) != 0) {
      if (acl || !not_ours_to_copy(errno)) return false;
    }
  }
  return true;
}

#if defined(FS_IOC_GETFLAGS) && defined(FS_IOC_SETFLAGS)
// True for a failure of the flags' ioctl that means the file system has
// no such flags.
bool no_flags(int error) { return error == ENOTTY || error == ENOTSUP || error == EINVAL; }

// Gives fd the file flags of the file at path that say how the file is
// kept rather than what may be done with it (no access times, no dump,
// synchronous writes, as chattr sets them). Where the file system has no
// flags, or the old file may not be opened to read them, there is
// nothing to copy.
bool copy_flags(const char *path, int fd) {
  const int kKept = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL;
  int old_fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (old_fd < 0) return errno == EACCES || errno == EPERM;
  int old_flags = 0, flags = 0;
  bool got = ioctl(old_fd, FS_IOC_GETFLAGS, &old_flags) == 0;
  int error = errno;
  if (close(old_fd) != 0) return false;
  if (!got) {
    errno = error;
    return no_flags(error);
  }
  if ((old_flags & kKept) == 0) return true;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return no_flags(errno);
  flags |= old_flags & kKept;
  return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}
#else
bool copy_flags(const char *, int) { return true; }
#endif
#else
bool copy_attributes(const char *, int) { return true; }
bool copy_flags(const char *, int) { return true; }
#endif

// Gives the temporary file fd, whose bytes are all written, the target's
// owner, group, permissions, extended attributes (the access control
// list among them) and file flags, or a new file's permissions. Returns
// false, with errno set, on an error. The owner comes after the data and
// the mode after the owner: a write by a user other than root, and a
// change of owner, each clear the setuid and setgid bits.
bool give_permissions(int fd, const char *target, const struct stat *old) {
  if (old == nullptr) return fchmod(fd, new_file_mode()) == 0;
  // Keep the owner when we may (as root); otherwise the file becomes
  // ours, as any program that rewrites a file makes it, in the old group
  // when we belong to it. A group we cannot give loses its bits rather
  // than hand them to a group of ours.
  mode_t mode = old->st_mode & 07777;
  if (fchown(fd, old->st_uid, old->st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      if (errno != EPERM) return false;
      mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
  }
  if (fchmod(fd, mode) != 0) return false;
  if (!copy_attributes(target, fd) || !copy_flags(target, fd)) return false;
  // An access control list just copied gives the group bits from its
  // mask: a group not kept gets none all the same.
  bool group_lost = (mode & S_IRWXG) == 0 && (old->st_mode & S_IRWXG) != 0;
  return !group_lost || fchmod(fd, mode) == 0;
}

// Flushes the directory entry that a rename changed to disk. The rename
// has happened by then, so only a real failure to sync counts: file
// systems that cannot sync a directory say EINVAL, and a directory we
// may write but not read cannot be opened for it (EACCES). Closing a
// descriptor that was only read from loses nothing, so its result does
// not matter.
bool sync_dir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool refused_by_directory(int error) { return error == EACCES || error == EPERM; }

// True when n bytes fit under the file-size limit (ulimit -f).
bool within_size_limit(size_t n) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
  if (rl.rlim_cur == RLIM_INFINITY || n <= rl.rlim_cur) return true;
  errno = EFBIG;
  return false;
}

// Makes sure that the first n bytes of fd have room on the disk, without
// changing its size or bytes: a rewrite in place must not find the disk
// full part of the way. A file system that cannot say so ahead
// (EOPNOTSUPP) is written to without it.
bool reserve_room(int fd, size_t n) {
  if (n == 0) return true;
#ifdef FALLOC_FL_KEEP_SIZE
  for (;;) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) == 0) return true;
    if (errno != EINTR) break;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS;
#else
  // posix_fallocate grows the file to n bytes; the rewrite then writes
  // all of them and cuts it to n.
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) >= n) return true;
  int error = posix_fallocate(fd, 0, static_cast<off_t>(n));
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return true;
  errno = error;
  return false;
#endif
}

// True while platform_replace_entry runs: the name is replaced as it is,
// never through a link.
bool replacing_entry = false;

// True while platform_create_entry runs: the name is given only when
// nothing has it.
bool creating_entry = false;

// While platform_replace_entry_if runs: what the commit asks, just before
// the new file takes the old one's place, and whether it said no.
bool (*replace_still)(void *ctx) = nullptr;
void *replace_still_ctx = nullptr;
bool replace_declined = false;

// True when the caller of platform_replace_entry_if, if any, still wants
// the old file replaced; otherwise notes that it did not.
bool still_wanted() {
  if (replace_still == nullptr || replace_still(replace_still_ctx)) return true;
  replace_declined = true;
  errno = EAGAIN;  // not reported: the caller knows from *declined
  return false;
}

// Opens the file target to write it where it is: through links, unless
// a card directory's entry is replaced.
int open_target(const char *target) {
  return open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC | (replacing_entry ? O_NOFOLLOW : 0));
}

// Rewrites the file target with the n bytes of data, in place: what a
// directory that will not let us replace the file still allows. Not
// atomic: a failure part of the way can leave a mixture, so what can be
// known to fail (a file-size limit, a disk without room for it) is
// refused before anything is written.
bool rewrite_in_place(const char *target, const char *data, size_t n) {
  if (!within_size_limit(n)) return false;
  int fd = open_target(target);
  if (fd < 0) return false;
  if (!reserve_room(fd, n)) {
    int error = errno;
    close(fd);  // nothing was written through it
    errno = error;
    return false;
  }
  bool ok = platform_write(fd, data, n) &&
            ftruncate(fd, static_cast<off_t>(n)) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0) return false;
  errno = error;
  return ok;
}

// True when the file target may be opened for writing; errno says why not.
bool may_write(const char *target) {
  int fd = open_target(target);
  return fd >= 0 && close(fd) == 0;
}

// Ends the replacement: removes the temporary file and frees what is kept.
// errno stays as it was, for the caller to report.
void end_replacement() {
  int error = errno;
  if (replacing.fd >= 0) {
    close(replacing.fd);
    unlink(replacing.tmp);
  }
  replacing.fd = -1;
  free(replacing.kept);
  replacing.kept = nullptr;
  replacing.kept_len = replacing.kept_cap = 0;
  replacing.active = false;
  errno = error;
  release_signals();
}

// Finds the file to replace and makes the temporary file beside it, or
// settles on a rewrite in place. Returns false with errno set.
bool begin_replacement(const char *name) {
  Replacement *r = &replacing;
  if (replacing_entry) {
    errno = ENAMETOOLONG;
    if (!put_path(r->target, 0, name, strlen(name))) return false;
  } else if (!resolve_links(name, r->target)) {
    return false;
  }
  // An existing file must be a regular file that we may write, exactly
  // as opening it for writing would demand.
  r->exists = (replacing_entry ? lstat(r->target, &r->old) : stat(r->target, &r->old)) == 0;
  if (!r->exists && errno != ENOENT) return false;
  if (r->exists && creating_entry) {
    errno = EEXIST;
    return false;
  }
  if (r->exists && !S_ISREG(r->old.st_mode)) {
    errno = S_ISDIR(r->old.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (r->exists && !may_write(r->target)) return false;
  if (!temporary_name(r->target, r->tmp)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The temporary file is ours alone (0600) while it fills; it gets its
  // owner and mode at the commit.
  r->fd = open_temporary(r->tmp);
  if (r->fd < 0) {
    // A directory that will not take a new file: an existing one is
    // rewritten in place at the commit.
    return r->exists && refused_by_directory(errno);
  }
  return true;
}

// Reads the whole temporary file back into replacing.kept, for a rewrite
// in place after all. Returns false with errno set.
bool keep_temporary() {
  Replacement *r = &replacing;
  struct stat st;
  if (fstat(r->fd, &st) != 0) return false;
  size_t n = static_cast<size_t>(st.st_size);
  r->kept = static_cast<char *>(malloc(n > 0 ? n : 1));
  if (r->kept == nullptr) {
    errno = ENOMEM;
    return false;
  }
  r->kept_cap = n;
  for (r->kept_len = 0; r->kept_len < n;) {
    ssize_t got = pread(r->fd, r->kept + r->kept_len, n - r->kept_len,
                        static_cast<off_t>(r->kept_len));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    r->kept_len += static_cast<size_t>(got);
  }
  return true;
}

// Renames from to to, with the same system call as the C library's
// rename(): that function sits among the library's printf code, a block
// that a run of the address book would otherwise never page in.
int rename_file(const char *from, const char *to) {
#if defined(SYS_rename)
  return static_cast<int>(syscall(SYS_rename, from, to));
#elif defined(SYS_renameat)
  return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
#else
  return rename(from, to);
#endif
}

// True when a link, made in a file system without them, would never be:
// a new file there is made by O_EXCL instead.
bool no_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK ||
         error == ENOSYS;
}

// Makes the new file at target as O_EXCL makes one, with the bytes of
// the temporary file, where the file system has no hard links: not all
// at once, but never over a file that is there. Returns false with errno
// set (EEXIST when something is there).
bool create_by_exclusive_open(const char *target) {
  if (!keep_temporary()) return false;
  const Replacement *r = &replacing;
  int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                new_file_mode());
  if (fd < 0) return false;
  bool ok = platform_write(fd, r->kept, r->kept_len) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) return false;
  if (!ok) {
    unlink(target);  // ours, made just now and not whole
    errno = error;
  }
  return ok;
}

// Renames from to to only when nothing has the name to, in one step
// (Linux's RENAME_NOREPLACE). False with errno set: EEXIST when
// something is there, EINVAL or ENOSYS where the system cannot.
bool rename_no_replace(const char *from, const char *to) {
#if defined(SYS_renameat2)
  return syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0;
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return false;
#endif
}

// Gives the whole, flushed temporary file target's name, which nothing
// has, as O_EXCL would: by a rename that replaces nothing, or where the
// system has none, by link(2), which gives a name only when it is free
// (the temporary name then goes with the replacement's end). Returns
// false with errno set (EEXIST when something is there).
bool create_in_place() {
  Replacement *r = &replacing;
  if (rename_no_replace(r->tmp, r->target)) {
    close(r->fd);  // only its name mattered, and that is the card's now
    r->fd = -1;
  } else if (errno != EINVAL && errno != ENOSYS) {
    return false;
  } else if (link(r->tmp, r->target) != 0) {
    if (!no_hard_links(errno) || !create_by_exclusive_open(r->target)) return false;
  }
  char dir[kPathSize];
  dir_of(r->target, dir);
  return sync_dir(dir);
}

// Puts the new bytes in place. Returns false with errno set.
bool commit_replacement() {
  Replacement *r = &replacing;
  if (r->fd >= 0) {
    if (!give_permissions(r->fd, r->target, r->exists ? &r->old : nullptr)) return false;
    if (fsync(r->fd) != 0) return false;
    if (creating_entry) return create_in_place();
    if (!still_wanted()) return false;
    // The new file is held before it takes the old one's place.
    if (r->held && !lock_open_file(r->fd, true) && errno != ENOLCK) return false;
    if (rename_file(r->tmp, r->target) == 0) {
      if (r->held) {
        hold_fd(r->fd);  // the lock now held, on the file at the path
      } else {
        close(r->fd);  // only its name mattered, and that is gone
      }
      r->fd = -1;
      char dir[kPathSize];
      dir_of(r->target, dir);
      return sync_dir(dir);
    }
    // A sticky directory lets us make a file but not rename it over
    // another user's: rewrite that one in place after all.
    if (!r->exists || !refused_by_directory(errno) || !keep_temporary()) return false;
  }
  if (!still_wanted()) return false;
  return rewrite_in_place(r->target, r->kept, r->kept_len);
}

}  // namespace

bool platform_replace_begin(const char *name, int *error) {
  Replacement *r = &replacing;
  if (r->active) {
    *error = EBUSY;
    return false;
  }
  // The ending signals wait until the replacement is over.
  if (!hold_signals()) {
    *error = errno;
    return false;
  }
  r->active = true;
  r->held = holding.wanted && strcmp(name, holding.path) == 0;
  r->fd = -1;
  r->kept = nullptr;
  r->kept_len = r->kept_cap = 0;
  if (begin_replacement(name)) return true;
  *error = errno;
  end_replacement();
  return false;
}

bool platform_replace_write(const char *data, size_t n, int *error) {
  Replacement *r = &replacing;
  if (r->fd >= 0) {
    if (platform_write(r->fd, data, n)) return true;
    *error = errno;
    return false;
  }
  if (r->kept_cap - r->kept_len < n) {
    size_t cap = r->kept_cap == 0 ? 65536 : r->kept_cap;
    while (cap - r->kept_len < n) cap *= 2;
    char *p = static_cast<char *>(realloc(r->kept, cap));
    if (p == nullptr) {
      *error = ENOMEM;
      return false;
    }
    r->kept = p;
    r->kept_cap = cap;
  }
  memcpy(r->kept + r->kept_len, data, n);
  r->kept_len += n;
  return true;
}

bool platform_replace_commit(int *error) {
  bool ok = commit_replacement();
  if (!ok) *error = errno;
  end_replacement();
  return ok;
}

void platform_replace_abort() {
  if (replacing.active) end_replacement();
}

bool platform_scratch_file(const char *name, char *tmp, size_t n) {
  char path[kPathSize];
  if (scratch.active) {
    errno = EBUSY;
    return false;
  }
  if (!temporary_name(name, path) || strlen(path) >= n) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Until it is removed, the ending signals wait, as for a replacement,
  // and a fault signal removes it before the program ends.
  if (!hold_signals()) return false;
  int fd = open_temporary(path);
  if (fd < 0) {
    release_signals();
    return false;
  }
  memcpy(scratch.path, path, strlen(path) + 1);
  scratch.active = true;
  if (close(fd) != 0) {
    int error = errno;
    platform_scratch_remove(path);
    errno = error;
    return false;
  }
  memcpy(tmp, path, strlen(path) + 1);
  return true;
}

bool platform_scratch_remove(const char *tmp) {
  bool ok = unlink(tmp) == 0;
  if (scratch.active && strcmp(tmp, scratch.path) == 0) {
    scratch.active = false;
    release_signals();
  }
  return ok;
}

bool platform_replace_entry(const char *path, const char *data, size_t n) {
  replacing_entry = true;
  bool ok = platform_replace_file(path, data, n);
  replacing_entry = false;
  return ok;
}

bool platform_create_entry(const char *path, const char *data, size_t n) {
  creating_entry = true;
  bool ok = platform_replace_entry(path, data, n);
  creating_entry = false;
  return ok;
}

bool platform_replace_entry_if(const char *path, const char *data, size_t n,
                               bool (*still)(void *ctx), void *ctx, bool *declined) {
  replace_still = still;
  replace_still_ctx = ctx;
  replace_declined = false;
  bool ok = platform_replace_entry(path, data, n);
  *declined = replace_declined;
  replace_still = nullptr;
  replace_still_ctx = nullptr;
  return ok;
}
