// A contact as the readers of other programs' files find it, before it
// is made a record: the values a record can hold, in UTF-8, and a count
// of what it has no room for.
#ifndef ADDRESSBOOK_CONVERT_CONTACT_H
#define ADDRESSBOOK_CONVERT_CONTACT_H

#include <cstddef>

#include "records.h"

// Bytes kept of a value: far more than any field holds, so that a value
// longer than this is too long whatever is done to it.
const size_t kValueRoom = 160;

// One value, in UTF-8.
struct Value {
  char text[kValueRoom];  // its bytes, NUL-terminated (a NUL inside is kept)
  size_t length;          // bytes in text before the terminator
  bool cut;               // the value was longer than kValueRoom - 1 bytes:
                          // text holds its start only
};

// What a record has no room for, by kind, for the line that counts it.
enum LeftKind {
  kLeftNumber,    // a third telephone number
  kLeftEmail,     // a second e-mail address
  kLeftAddress,   // a postal address
  kLeftPhoto,     // a photo
  kLeftNote,      // a note
  kLeftBirthday,  // a birthday
  kLeftOther,     // anything else: an organisation, a title, a web page...
  kLeftKinds
};

// A number or an address kept as a candidate for a field.
struct Candidate {
  Value value;    // as found
  unsigned rank;  // 0 when not preferred; else the preference, 1 first
  size_t from;    // where in the input its line starts, plus 1; 0 not told
};

struct Contact {
  size_t place;             // the card or row, counted from 1
  size_t line;              // the line of the input it starts on
  Value full_name;          // the whole name as given (vCard FN, CSV Name)
  Value family;             // the family name, for want of a whole one
  Value given;              // the given name, likewise
  Candidate phone[3];       // the first two numbers, and the most preferred
                            // one after them
  size_t phones;            // numbers in phone
  size_t phones_seen;       // numbers found in all, empty ones aside
  Candidate email[2];       // the first address, and the most preferred one
                            // after it
  size_t emails;            // addresses in email
  size_t emails_seen;       // addresses found in all
  size_t left[kLeftKinds];  // what else was found, by kind
};

// A contact with nothing in it yet.
void contact_start(Contact *c, size_t place, size_t line);

// Sets v to the n bytes of s, as much as it has room for.
void set_value(Value *v, const char *s, size_t n);

// Adds a number or an e-mail address of rank (0: not preferred) in the
// order the input gives them, from (when told) the byte where the
// value's line starts, plus 1. Empty values are not counted.
void contact_add_phone(Contact *c, const char *s, size_t n, unsigned rank, size_t from = 0);
void contact_add_email(Contact *c, const char *s, size_t n, unsigned rank, size_t from = 0);

// The values of a record, in UTF-8, that a contact comes to.
struct ContactFields {
  Value field[kFieldCount];  // name, the two numbers and the e-mail
  size_t left[kLeftKinds];   // what the record has no room for
  bool holds_any;            // some field is not empty
  size_t from[kFieldCount];  // where the line of the number or e-mail in
                             // that field starts, plus 1; 0 none or not told
};

// Chooses what goes into the record: the whole name, else one made of
// the family and given names; the preferred number, else the first,
// then the next; the preferred e-mail address, else the first.
void contact_fields(const Contact *c, ContactFields *f);

// True when the n bytes of s hold a CJK character (UTF-8).
bool has_cjk(const char *s, size_t n);

#endif  // ADDRESSBOOK_CONVERT_CONTACT_H
