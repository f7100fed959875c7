// What kind of telephone number a field holds, for the cards' TEL types.
#ifndef ADDRESSBOOK_CONVERT_PHONE_H
#define ADDRESSBOOK_CONVERT_PHONE_H

#include <cstddef>

// True when number looks like a Chinese mobile number: 11 digits, the
// first 1 and the second 3 to 9, after an optional +86, 0086 or 86; the
// number is its n bytes.
bool is_mobile_number(const char *number, size_t n);

#endif  // ADDRESSBOOK_CONVERT_PHONE_H
