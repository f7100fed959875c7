// Which encoding a record file's fields are in, when the bytes alone do
// not say: the same guess in both programs.
#ifndef ADDRESSBOOK_GUESS_H
#define ADDRESSBOOK_GUESS_H

#include <stddef.h>

#include "encoding.h"

struct EncodingGuess {
  Encoding encoding;  // the reading taken
  bool close;         // another reading was nearly as plausible: the
                      // program says which it took and that -e settles it
};

// Guesses the encoding of the `count` 70-byte records at `records`, each
// of whose four fields is NUL-terminated within its width. Only readings
// in which every field is valid are weighed (UTF-8, GBK, GB18030); among
// them the most plausible for names, telephone numbers and e-mail
// addresses wins. Returns false when no encoding reads every field.
bool guess_encoding(const char *records, size_t count, EncodingGuess *g);

#endif  // ADDRESSBOOK_GUESS_H
