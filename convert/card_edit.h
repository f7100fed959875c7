// A card someone else may have written, edited for a record's new values.
#ifndef ADDRESSBOOK_CONVERT_CARD_EDIT_H
#define ADDRESSBOOK_CONVERT_CARD_EDIT_H

#include <cstddef>

#include "output.h"
#include "records.h"

// The fields of a record in UTF-8 as a RecordText pointing into text.
void fields_text(const char (*text)[kFieldTextRoom], RecordText *t);

// Writes to o the card of the n bytes old (its first card) with FN, N,
// the phonetic names, its first two numbers and its first e-mail made
// those of t (record i, UTF-8), each only where changed (by field) says
// the value changed; every other line, its UID and VERSION among them,
// and the types and groups of the numbers and the e-mail, stays as it
// is. False when the record is empty (no card).
bool edit_card(const char *old, size_t n, const RecordText *t, size_t i, const bool *changed,
               Output *o);

// Puts the value of the card's first UID line in uid (room for n), or
// an empty string.
void card_uid_of(const char *s, size_t len, char *uid, size_t n);

#endif  // ADDRESSBOOK_CONVERT_CARD_EDIT_H
