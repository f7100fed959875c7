// What --sync knew at its last run, kept in the card directory as the
// text file .addressbook-sync:
//
//   addressbook-sync 1
//   NAME.vcf TAB CARD TAB name TAB phone 1 TAB phone 2 TAB e-mail
//
// one line per contact both sides held: the card's file name, the SHA-1
// (40 hex digits) of the values the card came to then, and the record's
// four fields in UTF-8, with a backslash, a tab, a line feed and a
// carriage return written \\, \t, \n and \r. Lines end in LF.
#ifndef ADDRESSBOOK_CONVERT_SYNC_STATE_H
#define ADDRESSBOOK_CONVERT_SYNC_STATE_H

#include <cstddef>

#include "output.h"
#include "records.h"

// A record's four fields in UTF-8.
struct Fields {
  char text[kFieldCount][kFieldTextRoom];  // each NUL-terminated
};

// Room for a card's file name.
const size_t kCardNameRoom = 256;

// One contact as the last sync left it.
struct Known {
  char name[kCardNameRoom];  // its card's file name in the directory
  char card[41];             // the digest of the values its card came to
  Fields record;             // its record's fields
};

// The SHA-1 of v, in hex, into out.
void fields_digest(const Fields *v, char out[41]);

// True when a and b hold the same fields.
bool same_fields(const Fields *a, const Fields *b);

// Reads the state file's n bytes s into known (room for most), their
// count into *count. False when it is not a state file of this form.
bool parse_sync_state(const char *s, size_t n, Known *known, size_t most, size_t *count);

// Writes the count entries of known to o in that form.
void write_sync_state(const Known *known, size_t count, Output *o);

#endif  // ADDRESSBOOK_CONVERT_SYNC_STATE_H
