// Reading a whole file through the platform layer.
#include "write/whole_file.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"

namespace {

// Reads the rest of fd into w, whose malloc'ed data has room for cap
// bytes, growing it as needed.
bool read_rest(int fd, size_t cap, WholeFile *w, int *error) {
  bool ok = true;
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

// Files from this size on are read into room of their own, in huge pages
// where the system gives them: a tenth of a large import's time went to
// faulting in and clearing small ones.
const uint64_t kRoomFrom = 4u << 20;

// Reads the regular file fd of `size` bytes into room of its own.
// False with nothing held, having read nothing, when there is no room.
bool read_into_room(int fd, size_t size, WholeFile *w, int *error) {
  size_t room = size + 1;  // one more: a file that grew shows
  char *p = platform_room(room);
  if (p == nullptr) return false;
  platform_room_ready(p, room);
  w->data = p;
  w->room = room;
  w->len = 0;
  for (;;) {
    long r = platform_read(fd, p + w->len, room - w->len);
    if (r < 0) {
      *error = platform_last_error();
      free_whole_file(w);
      return true;
    }
    if (r == 0) return true;
    w->len += static_cast<size_t>(r);
    if (w->len == room) break;
  }
  // It grew: the rest into malloc'ed memory.
  char *grown = room <= SIZE_MAX / 2 ? static_cast<char *>(malloc(2 * room)) : nullptr;
  if (grown == nullptr) {
    *error = ENOMEM;
    free_whole_file(w);
    return true;
  }
  memcpy(grown, p, w->len);
  platform_room_free(p, room);
  w->data = grown;
  w->room = 0;
  if (!read_rest(fd, 2 * room, w, error)) w->data = nullptr;
  return true;
}

}  // namespace

bool read_to_end(int fd, size_t first, WholeFile *w, int *error) {
  // A file may grow while it is read: read until its end, not its size.
  size_t cap = first > 0 ? first : 1;
  w->len = 0;
  w->room = 0;
  w->data = static_cast<char *>(malloc(cap));
  if (w->data == nullptr) {
    *error = ENOMEM;
    return false;
  }
  return read_rest(fd, cap, w, error);
}

bool read_whole_file(const char *path, WholeFile *w, int *error) {
  w->data = nullptr;
  w->len = 0;
  w->room = 0;
  int fd = platform_open_read(path, error);
  if (fd < 0) return false;
  uint64_t size = 0;
  FileKind kind = platform_file_kind(fd, &size);
  bool ok = kind == kFileRegular && size < SIZE_MAX;
  if (!ok) *error = kind == kFileDirectory ? EISDIR : EINVAL;
  if (ok && size >= kRoomFrom && read_into_room(fd, static_cast<size_t>(size), w, error))
    ok = w->data != nullptr;
  else if (ok)
    ok = read_to_end(fd, static_cast<size_t>(size) + 1, w, error);
  platform_close(fd);
  return ok;
}

void free_whole_file(WholeFile *w) {
  if (w->room > 0)
    platform_room_free(w->data, w->room);
  else
    free(w->data);
  w->data = nullptr;
  w->len = 0;
  w->room = 0;
}
