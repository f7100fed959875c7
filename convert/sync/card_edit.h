// A card someone else may have written, edited for a record's new values.
#ifndef ADDRESSBOOK_CONVERT_CARD_EDIT_H
#define ADDRESSBOOK_CONVERT_CARD_EDIT_H

#include <cstddef>

#include "records.h"
#include "write/output.h"

// The fields of a record in UTF-8 as a RecordText pointing into text.
void fields_text(const char (*text)[kFieldTextRoom], RecordText *t);

// Writes to o the card of the n bytes old (its first card) with FN, N
// and the phonetic names made those of t (record i, UTF-8) when
// changed[kFieldName], and each number and the e-mail changed (by
// field) on the line it came from: from[k] is where that line starts
// in old, plus 1 (0: the card has none). The line keeps its group, its
// parameters and a VALUE=uri number's "tel:"; a value emptied removes
// only its line; a value the card has no line for gets one after the
// card's last TEL (EMAIL), or before END:VCARD. Every other line, its
// UID and VERSION among them, stays as it is. False when the record is
// empty (no card).
bool edit_card(const char *old, size_t n, const RecordText *t, size_t i, const bool *changed,
               const size_t *from, Output *o);

// Puts the value of the card's first UID line in uid (room for n), or
// an empty string.
void card_uid_of(const char *s, size_t len, char *uid, size_t n);

#endif  // ADDRESSBOOK_CONVERT_CARD_EDIT_H
