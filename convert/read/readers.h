// The readers of other programs' contacts: vCard, CSV and JSON, each on
// the bytes of a whole input, handing each contact it finds to a sink.
#ifndef ADDRESSBOOK_CONVERT_READERS_H
#define ADDRESSBOOK_CONVERT_READERS_H

#include <cstddef>

#include "contact.h"
#include "read/words.h"

// Where a reader hands what it finds. Either function returns false to
// stop the reading there.
struct ContactSink {
  // A contact read whole.
  bool (*take)(void *ctx, const Contact *c);
  // What is not as it should be: a card or row (place, from 1; 0 for
  // what is in none) or, with whole, the input as a whole, which then
  // gives no contact at all; line is where it is, why says what.
  bool (*bad)(void *ctx, size_t place, size_t line, const char *why, bool whole);
  void *ctx;  // given to both
};

// The vCard and CSV readers take the input in UTF-8 (a byte order mark
// passed over) or UTF-16 (told by its byte order mark or its NULs), and
// 8-bit text not declared in charset, when it is not null (--charset);
// with charset null, such text is weighed: UTF-8, GBK or GB18030, or
// Windows-1252.

// One or more vCards, of version 2.1, 3.0 or 4.0; an empty input holds
// none. A value declared in a CHARSET is read in it.
void read_vcards(const char *s, size_t n, const ContactSink *sink, const Charset *charset);

// A CSV file with a header row (comma- or tab-separated): this
// program's own, Google Contacts', Outlook's, Thunderbird's, or of plain
// or Chinese column names.
void read_csv(const char *s, size_t n, const ContactSink *sink, const Charset *charset);

// A JSON array of objects with name, phone1, phone2 and email: this
// program's own JSON, in UTF-8 (a byte order mark passed over); null is
// an empty field.
void read_json(const char *s, size_t n, const ContactSink *sink);

#endif  // ADDRESSBOOK_CONVERT_READERS_H
