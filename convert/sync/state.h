// What --sync knew at its last run, kept in the card directory as the
// text file .addressbook-sync:
//
//   addressbook-sync 2
//   file TAB PATH TAB ENCODING TAB WRITTEN
//   PLACE TAB NAME.vcf TAB HELD TAB DEV TAB INO TAB SIZE TAB MTIME TAB CTIME
//     TAB name TAB phone 1 TAB phone 2 TAB e-mail      (its card's values)
//     TAB name TAB phone 1 TAB phone 2 TAB e-mail      (its record's fields)
//
// The second line: FILE's canonical path (the canonical path of its
// directory and its name), the encoding FILE is read and written in
// (utf-8, gbk or gb18030), and the moment (nanoseconds since 1970) the
// run that wrote the state began reading the cards: a card whose stamp
// is the state's and whose times are older than that moment is known
// without reading it. Then one line per contact: its record's place in FILE
// (from 1; "-" when it has none), its card's file name, 1 when FILE can
// hold the card, else the SHA-1 (40 hex digits) of the bytes of the card
// FILE cannot hold (named again only once they change), the card file's
// device, inode, size, and modification and change times (nanoseconds)
// as the sync last read or wrote it (0 when not known), the four values
// the card came to then, and the record's four fields, all in UTF-8
// with a backslash, a tab, a line feed and a carriage return written
// \\, \t, \n and \r. Lines end in LF.
//
// Version 1 (still read, never written) had no second line and, per
// contact, only the card's name, the SHA-1 (40 hex digits) of the values
// its card came to, and the record's fields.
#ifndef ADDRESSBOOK_CONVERT_SYNC_STATE_H
#define ADDRESSBOOK_CONVERT_SYNC_STATE_H

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "records.h"
#include "write/output.h"

// A record's four fields in UTF-8.
struct Fields {
  char text[kFieldCount][kFieldTextRoom];  // each NUL-terminated
};

// Room for a card's file name.
const size_t kCardNameRoom = 256;

// Room for FILE's canonical path.
const size_t kStatePathRoom = 4096;

// One contact as the last sync left it.
struct Known {
  char name[kCardNameRoom];  // its card's file name in the directory
  long place;                // its record's place in FILE, from 0; -1 none
                             // or not known (a state of version 1)
  char card[41];             // the digest of the values its card came to
  Fields card_values;        // those values (version 2 on)
  bool card_values_known;    // card_values holds them (false: version 1)
  bool unfit;                // its card is one FILE cannot hold (with no
                             // record: place is -1)
  char unfit_bytes[41];      // then: the SHA-1 of the card file's bytes
  FileIdentity id;             // the card file as last read or written; all
                             // 0 when not known
  Fields record;             // its record's fields
};

// What the state says of FILE.
struct StateHead {
  int version;                // the state's version: 1 or 2
  char file[kStatePathRoom];  // FILE's canonical path; empty when not known
  char encoding[16];          // FILE's encoding's name; empty when not known
  int64_t written_ns;         // when the run that wrote it began reading the
                              // cards; 0 not known
};

// The SHA-1 of v, in hex, into out.
void fields_digest(const Fields *v, char out[41]);

// The SHA-1 of the n bytes s, in hex, into out.
void bytes_digest(const char *s, size_t n, char out[41]);

// True when a and b hold the same fields.
bool same_fields(const Fields *a, const Fields *b);

// Reads the state file's n bytes s into head and known (room for most),
// their count into *count. False when it is not a state file of either
// version.
bool parse_sync_state(const char *s, size_t n, StateHead *head, Known *known, size_t most,
                      size_t *count);

// Writes head and the count entries of known to o in version 2.
void write_sync_state(const StateHead *head, const Known *known, size_t count, Output *o);

#endif  // ADDRESSBOOK_CONVERT_SYNC_STATE_H
