// The readers of other programs' contacts: vCard, CSV and JSON, each on
// the bytes of a whole input, handing each contact it finds to a sink.
#ifndef ADDRESSBOOK_CONVERT_READERS_H
#define ADDRESSBOOK_CONVERT_READERS_H

#include <cstddef>

#include "contact.h"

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

// One or more vCards, of version 2.1, 3.0 or 4.0.
void read_vcards(const char *s, size_t n, const ContactSink *sink);

// A CSV file with a header row: this program's own, Google Contacts'
// or Outlook's, in UTF-8 (with or without a byte order mark), GBK or
// GB18030.
void read_csv(const char *s, size_t n, const ContactSink *sink);

// A JSON array of objects with name, phone1, phone2 and email: this
// program's own JSON.
void read_json(const char *s, size_t n, const ContactSink *sink);

#endif  // ADDRESSBOOK_CONVERT_READERS_H
