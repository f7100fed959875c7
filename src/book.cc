// What the program knows of its record file.
#include "book.h"

namespace {

// The one book of the run.
struct Book {
  const char *file;  // where saves go
  bool has_file;     // FILE given on the command line
  bool unsaved;      // changed since the last good save
  bool save_failed;  // the last save tried failed
};

Book book = {"file.txt", false, false, false};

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
