// What the program knows of its record file.
#include "book.h"

#include <errno.h>
#include <string.h>

#include "platform.h"
#include "records.h"
#include "xinxi.h"

namespace {

// The one book of the run.
struct Book {
  const char *file;  // where saves go
  bool has_file;     // FILE given on the command line
  bool unsaved;      // changed since the last good save
  bool save_failed;  // the last save tried failed
  bool disk_exists;  // FILE existed when read or last saved
  size_t disk_size;  // bytes of disk in use
  char disk[kCapacity * kRecordSize];  // FILE's bytes then
};

Book book = {"file.txt", false, false, false, false, 0, {0}};

}  // namespace

void book_use_file(const char *path) {
  book.file = path;
  book.has_file = true;
}

const char *book_file() { return book.file; }

bool book_has_file() { return book.has_file; }

void book_changed() { book.unsaved = true; }

bool book_unsaved() { return book.unsaved; }

void book_saved(bool ok) {
  book.save_failed = !ok;
  if (ok) book.unsaved = false;
}

bool book_save_failed() { return book.save_failed; }

void book_on_disk(const char *bytes, size_t n, bool exists) {
  if (n > sizeof book.disk) n = sizeof book.disk;  // no book is longer
  if (n > 0) memcpy(book.disk, bytes, n);
  book.disk_size = n;
  book.disk_exists = exists;
}

bool book_changed_on_disk() {
  // At most a full book's bytes, and one more to tell a longer file: the
  // file is compared whole, exactly.
  int error = 0;
  int fd = platform_open_read(book.file, &error);
  if (fd < 0) return book.disk_exists || error != ENOENT;
  uint64_t size = 0;
  char now[sizeof book.disk + 1];
  size_t n = 0;
  bool read_whole = platform_file_kind(fd, &size) == kFileRegular;
  while (read_whole && n < sizeof now) {
    long got = platform_read(fd, now + n, sizeof now - n);
    if (got < 0) read_whole = false;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  platform_close(fd);  // only read from: nothing to lose
  return !(read_whole && book.disk_exists && n == book.disk_size &&
           memcmp(now, book.disk, n) == 0);
}
