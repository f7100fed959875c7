// Reading, printing and comparing record fields: the pieces that entry,
// listing, search and modification share.
#ifndef ADDRESSBOOK_FIELDS_H
#define ADDRESSBOOK_FIELDS_H

#include <stddef.h>

#include "texts.h"
#include "xinxi.h"

// Prints prompt and reads a token into field, which is size bytes wide.
// A token that does not fit is refused with a notice naming the limit,
// and the prompt is asked again; field is written only with a value that
// fits. size is kNameSize, kPhoneSize or kEmailSize. Returns false when
// the input ends first.
bool ask_field(Text prompt, char *field, size_t size);

// Size of a search key buffer: as wide as the widest field, so that a key
// which does not fit is longer than any value a field can hold.
const size_t kKeySize = kNameSize;
static_assert(kKeySize >= kEmailSize && kKeySize >= kPhoneSize,
              "a key buffer holds any field value");

// Reads a search key into key (kKeySize bytes). A key too long for any
// field is consumed and comes back empty, which no field equals, since
// fields are tokens and never empty. Returns false at end of input.
bool read_key(char *key);

// Prints a display line: label, the field's value, a line break.
void put_field_line(Text label, const char *value);

// True when a field holds exactly key, byte for byte. Empty keys match
// nothing, so a declined second number is never found.
bool field_equals(const char *field, const char *key);

#endif  // ADDRESSBOOK_FIELDS_H
