// The record file the table is saved to, and whether the table holds
// changes that the file does not.
//
// Without FILE the book is "file.txt", saved only when asked and never
// asked about. With FILE the table was read from it, and leaving with
// changes not saved asks first.
#ifndef ADDRESSBOOK_BOOK_H
#define ADDRESSBOOK_BOOK_H

#include <stddef.h>

// Saves go to path from now on, and leaving asks about changes.
void book_use_file(const char *path);

// Where saves go: FILE, or "file.txt".
const char *book_file();

// True when FILE was given.
bool book_has_file();

// An entry or a modification changed the table.
void book_changed();

// True when the table has changed since the last good save.
bool book_unsaved();

// A save was tried; ok tells whether it succeeded.
void book_saved(bool ok);

// True when the last save tried failed.
bool book_save_failed();

// What FILE held when it was read or last saved: its n bytes, or, with
// exists false, no file at all (a new book).
void book_on_disk(const char *bytes, size_t n, bool exists);

// True when FILE on disk is no longer what book_on_disk was told: other
// bytes, gone, there when it was not, or not to be read.
bool book_changed_on_disk();

#endif  // ADDRESSBOOK_BOOK_H
