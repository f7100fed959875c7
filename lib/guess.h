// Which encoding a record file's fields are in, when the bytes alone do
// not say: the same guess in both programs.
#ifndef ADDRESSBOOK_GUESS_H
#define ADDRESSBOOK_GUESS_H

#include <stddef.h>

#include "encoding.h"

struct EncodingGuess {
  Encoding encoding;      // the reading taken
  bool close;             // another reading was nearly as plausible: the
                          // program says which it took and that -e settles it
  bool mixed;             // only `encoding` reads every field, but some
                          // fields read far better in `better`: the file
                          // mixes the two, and no reading is right
  Encoding better;        // mixed: the encoding those fields are in
  size_t better_record;   // mixed: the first of those fields: its record,
  int better_field;       // counted from 0, and the field in it (Field)
  size_t invalid_record;  // mixed: the first field not valid in `better`:
  int invalid_field;      // its record and the field in it
};

// Guesses the encoding of the `count` 70-byte records at `records`, each
// of whose four fields is NUL-terminated within its width. Only readings
// in which every field is valid are weighed (UTF-8, GBK, GB18030); among
// them the most plausible for names, telephone numbers and e-mail
// addresses wins. Returns false when no encoding reads every field.
bool guess_encoding(const char *records, size_t count, EncodingGuess *g);

// The same guess, from the fields' lengths as the check noted them in
// `noted` (as RecordFile::fields holds them: records.h), in `parts` runs
// of records at once (at most kMostAtOnce), put together in order: the
// verdict is guess_encoding's. Only the fields that have a byte outside
// ASCII are read, each up to its noted length.
bool guess_noted_encoding(const char *records, size_t count, const unsigned char *noted,
                          int parts, EncodingGuess *g);

#endif  // ADDRESSBOOK_GUESS_H
