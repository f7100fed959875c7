// Which encoding a record file's fields are in, when the bytes alone do
// not say: the same guess in both programs.
#ifndef ADDRESSBOOK_GUESS_H
#define ADDRESSBOOK_GUESS_H

#include <stddef.h>
#include <stdint.h>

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

// The same guess made a field at a time, while the fields are looked at
// for another reason anyway, over runs of records that may each be looked
// at on a thread of its own and are then put together in their order.

// The first field of a kind found in a run of records.
struct FirstField {
  bool found;     // there is one
  size_t record;  // its record, counted from the start of the file
  int field;      // the field in it (Field, records.h)
};

// What one field with a byte outside ASCII reads as. A field of ASCII
// alone is the same text in every reading and adds the same to each
// score: it is never read.
struct FieldReading {
  int utf8_score;  // its score as UTF-8, when valid
  int gb_score;    // its score as GBK when valid, else as GB18030 when
                   // valid: both read a field valid in both alike
  bool utf8;       // valid UTF-8
  bool gbk;        // valid GBK
  bool gb18030;    // valid GB18030
};

// A field read before, kept for the next with the same bytes: in a large
// file the same names come again and again.
struct KnownField {
  uint64_t words[3];       // the field's bytes, NUL after them
  FieldReading reading;    // what they read as
  unsigned char length;    // how many there are, 0 for no field yet
  unsigned char next_way;  // in the first of a set: the way to fill next
};

// What the guess found in a run of records.
struct GuessTally {
  bool non_ascii;          // some field has a byte outside ASCII
  FirstField not_utf8;     // the first field that is not valid UTF-8
  FirstField not_gbk;      // ... not valid GBK
  FirstField not_gb18030;  // ... not valid GB18030
  long long utf8_score;    // the UTF-8 reading's score (in hundredths of a
                           // nat), over the fields valid in it; only while
                           // both sides read every field of the run
  long long gb_score;      // the GBK or GB18030 reading's, likewise
  FirstField far_utf8;     // the first field valid both ways that reads
                           // clearly better as UTF-8
  FirstField far_gb;       // ... better as GBK or GB18030
  KnownField *known;       // fields read before, or null
};

// Starts t for a run of `records` records (0: none remembered, every
// field read afresh).
void guess_begin(GuessTally *t, size_t records);

// Weighs field `field` of record `record`, the n bytes at s (no more than
// its width), of which some byte is not ASCII. Fields come in their order.
// Once one side (UTF-8, or GBK and GB18030 both) cannot read some field
// of the run, a field only the other side reads is just checked: the
// verdict comes out as guess_encoding's, which weighs every field.
void guess_field(GuessTally *t, const char *s, size_t n, size_t record, int field);

// Frees the fields t remembers; what it found stays.
void guess_forget(GuessTally *t);

// Adds to t what `next` found in the run of records that follows t's.
void guess_add(GuessTally *t, const GuessTally *next);

// The verdict of guess_encoding from the tally of every record of a file.
bool guess_verdict(const GuessTally *t, EncodingGuess *g);

// What the n bytes at s (at most a field's width) read as, in *r: by the
// tables of classes guess_field reads with (by_tables), or by the codec
// alone, as guess_encoding reads. The two are the same; the tests hold
// them to it.
void guess_reading(const char *s, size_t n, bool by_tables, FieldReading *r);

#endif  // ADDRESSBOOK_GUESS_H
