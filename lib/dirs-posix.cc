// The platform layer on POSIX: directories, for the converter's card
// directory and workbook. Directories made, one or a path of them, that
// only their owner may enter; a directory's entries listed; a file
// removed.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

// ---- Directories ----

bool platform_make_dir(const char *path) {
  if (mkdir(path, 0700) == 0) return true;
  struct stat st;
  if (errno != EEXIST) return false;
  if (stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool platform_make_dirs(const char *path) {
  char prefix[4096];
  size_t n = strlen(path);
  if (n >= sizeof prefix) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Each directory above path, from the top: at every slash that follows
  // a part of the name.
  for (size_t at = 1; at < n; at++) {
    if (path[at] != '/' || path[at - 1] == '/') continue;
    memcpy(prefix, path, at);
    prefix[at] = '\0';
    if (!platform_make_dir(prefix)) return false;
  }
  return platform_make_dir(path);
}

bool platform_list_dir(const char *path, bool (*each)(const char *name, void *ctx),
                       void *ctx) {
  DIR *d = opendir(path);
  if (d == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent *e = readdir(d);
    if (e == nullptr) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!each(e->d_name, ctx)) break;
  }
  int error = errno;
  closedir(d);
  errno = error;
  return error == 0;
}

bool platform_remove_file(const char *path) { return unlink(path) == 0; }
