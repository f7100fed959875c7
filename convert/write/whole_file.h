// A whole file read into memory, for the writers that compare what is
// there with what they would write, or move a finished file.
#ifndef ADDRESSBOOK_CONVERT_WHOLE_FILE_H
#define ADDRESSBOOK_CONVERT_WHOLE_FILE_H

#include <cstddef>

// A file's bytes.
struct WholeFile {
  char *data;   // the bytes, malloc'ed (or room from platform_room); null
                // when the file is empty
  size_t len;   // how many
  size_t room;  // data is platform_room's room of this size, else 0
};

// Reads the whole regular file path into *w. Returns false when it
// cannot, with an error number in *error: the system's, EISDIR or
// EINVAL when it is a directory or not a regular file, ENOMEM when
// memory runs out.
bool read_whole_file(const char *path, WholeFile *w, int *error);

// Reads what is left of fd, to its end, into *w, starting with room for
// `first` bytes. Returns false when it cannot, with an error number in
// *error: the system's, or ENOMEM when memory runs out.
bool read_to_end(int fd, size_t first, WholeFile *w, int *error);

// Frees what w holds.
void free_whole_file(WholeFile *w);

#endif  // ADDRESSBOOK_CONVERT_WHOLE_FILE_H
