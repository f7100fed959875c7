// The platform layer on Linux and other POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform.h"

void platform_init() {}

Encoding platform_console_encoding() {
  // The character type locale of the environment names the codeset. Put
  // the C locale back afterwards: nothing else may depend on the locale.
  Encoding e = kUtf8;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    if (codeset_is_gbk(nl_langinfo(CODESET))) e = kGbk;
    setlocale(LC_CTYPE, "C");
  }
  return e;
}

long platform_read(int fd, char *buf, size_t n) {
  for (;;) {
    ssize_t r = read(fd, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

bool platform_write(int fd, const char *buf, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, buf, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool platform_is_console(int fd) { return isatty(fd) == 1; }

void platform_clear_console(int fd) {
  // Home the cursor, clear the screen, clear the scrollback.
  static const char kClear[] = "\033[H\033[2J\033[3J";
  platform_write(fd, kClear, sizeof kClear - 1);
}

namespace {

// ---- Export ----

// The directory part of path, "." when it has none.
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from name to the path of the file they lead to,
// which need not exist yet. Returns false on an error or a link loop.
bool resolve_links(const char *name, std::string *path) {
  *path = name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char target[4096];
    ssize_t n = readlink(path->c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    if (target[0] == '/')
      *path = target;
    else
      *path = dir_of(*path) + "/" + target;
  }
  return false;
}

// The permission bits a file created by fopen(name, "w") would get.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the temporary file fd the target's
// permissions (or those of a new file), writes the n bytes of data to it
// and flushes them to disk. Returns false on any error.
bool write_temporary(int fd, const struct stat *old, const char *data,
                     size_t n) {
  if (old != nullptr) {
    if (fchmod(fd, old->st_mode & 07777) != 0) return false;
    // Keep the owner when we may (as root); otherwise the file becomes
    // ours, as any program that rewrites a file makes it.
    if (fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM)
      return false;
  } else if (fchmod(fd, new_file_mode()) != 0) {
    return false;
  }
  return platform_write(fd, data, n) && fsync(fd) == 0;
}

// Flushes a directory entry change to disk. File systems that cannot
// sync a directory say EINVAL; that is no failure.
bool sync_dir(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  return close(fd) == 0 && ok;
}

}  // namespace

bool platform_replace_file(const char *name, const char *data, size_t n) {
  std::string target;
  if (!resolve_links(name, &target)) return false;

  // An existing file must be a regular file that we may write, exactly
  // as opening it for writing would demand.
  struct stat old;
  bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return false;
    int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (close(fd) != 0) return false;
  }

  std::string dir = dir_of(target);
  std::string tmp = dir + "/.file.txt.XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write_temporary(fd, exists ? &old : nullptr, data, n);
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return sync_dir(dir);
}
