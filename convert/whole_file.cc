// Reading a whole file through the platform layer.
#include "whole_file.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "platform.h"

bool read_to_end(int fd, size_t first, WholeFile *w, int *error) {
  // A file may grow while it is read: read until its end, not its size.
  size_t cap = first > 0 ? first : 1;
  w->len = 0;
  w->data = static_cast<char *>(malloc(cap));
  bool ok = w->data != nullptr;
  if (!ok) *error = ENOMEM;
  while (ok) {
    if (w->len == cap) {
      char *p = cap <= SIZE_MAX / 2 ? static_cast<char *>(realloc(w->data, cap * 2)) : nullptr;
      if (p == nullptr) {
        *error = ENOMEM;
        ok = false;
        break;
      }
      w->data = p;
      cap *= 2;
    }
    long r = platform_read(fd, w->data + w->len, cap - w->len);
    if (r < 0) {
      *error = platform_last_error();
      ok = false;
    } else if (r == 0) {
      break;
    } else {
      w->len += static_cast<size_t>(r);
    }
  }
  if (!ok) free_whole_file(w);
  return ok;
}

bool read_whole_file(const char *path, WholeFile *w, int *error) {
  w->data = nullptr;
  w->len = 0;
  int fd = platform_open_read(path, error);
  if (fd < 0) return false;
  uint64_t size = 0;
  FileKind kind = platform_file_kind(fd, &size);
  bool ok = kind == kFileRegular && size < SIZE_MAX;
  if (!ok) *error = kind == kFileDirectory ? EISDIR : EINVAL;
  if (ok) ok = read_to_end(fd, static_cast<size_t>(size) + 1, w, error);
  platform_close(fd);
  return ok;
}

void free_whole_file(WholeFile *w) {
  free(w->data);
  w->data = nullptr;
  w->len = 0;
}
