// Clean text for cards and workbooks: the control characters a field may
// hold (a record file made by hand, an old editor) left out, with a word
// on standard error.
#ifndef ADDRESSBOOK_CONVERT_CLEAN_H
#define ADDRESSBOOK_CONVERT_CLEAN_H

#include <cstddef>

#include "records.h"

// Copies the length bytes of s to out, which has room for n bytes
// (n >= 1), without their control characters (0x00 to 0x1F and 0x7F),
// and NUL-terminates it. Returns true when one was left out.
bool clean_field(const char *s, size_t length, char *out, size_t n);

// True when every field of t is empty.
bool record_is_empty(const RecordText *t);

// True when some field of t keeps a byte once its control characters are
// left out: the record has a card. Says nothing.
bool record_has_text(const RecordText *t);

// True when no field of t has a control character.
bool record_is_clean(const RecordText *t);

// The fields of t cleaned into *clean, with one warning on standard error
// for each field of record i (counted from 0) that lost a character:
// "addressbook-convert: record 2, name: control characters left out".
void clean_record(const RecordText *t, size_t i, RecordText *clean);

#endif  // ADDRESSBOOK_CONVERT_CLEAN_H
