// --query WORD: the contacts that match a word, as mail clients read
// them (mutt's query_command, aerc's address-book-cmd).
#ifndef ADDRESSBOOK_CONVERT_QUERY_H
#define ADDRESSBOOK_CONVERT_QUERY_H

#include "encoding.h"
#include "records.h"
#include "write/output.h"

// True when the contact whose fields in UTF-8 are t matches word (UTF-8):
// word is within the name, a number or the e-mail, Latin letters in any
// case; or, for a name with hanzi, within its pinyin (ü typed as v or u)
// or the initials of its syllables. An empty word matches every contact.
bool contact_matches(const RecordText *t, const char *word);

// Writes to o, in encoding out, a first line that says how many
// contacts matched, then "e-mail<TAB>name<TAB>number" for each contact
// of the settled file f (fields in UTF-8) that has an e-mail and matches
// word. Returns how many there were.
size_t write_query(const RecordFile *f, const char *word, Encoding out, Output *o);

#endif  // ADDRESSBOOK_CONVERT_QUERY_H
