// The contact record and the capacity of the record table.
//
// A record is exactly 70 bytes with no padding: the record file is the
// table's slots written back to back, so this layout is the file format.
#ifndef ADDRESSBOOK_XINXI_H
#define ADDRESSBOOK_XINXI_H

#include <stddef.h>

// Number of slots in the record table. Fixed for the whole run.
const int kCapacity = 20;

// Field widths in bytes, terminator included.
const int kNameSize = 20;
const int kPhoneSize = 15;
const int kEmailSize = 20;

// One person's contact entry. Every field is a NUL-terminated byte string
// in the console's encoding; what follows the terminator means nothing.
struct xinxi {
  char xingming[kNameSize];   // name, at most 19 bytes
  char dianhua1[kPhoneSize];  // first telephone number, at most 14 bytes
  char dianhua2[kPhoneSize];  // second telephone number, empty if declined
  char youxiang[kEmailSize];  // e-mail address, at most 19 bytes
};

// Size of one record, in memory and in the record file.
const int kRecordSize = 70;

static_assert(sizeof(xinxi) == kRecordSize, "a record is 70 bytes");
static_assert(offsetof(xinxi, xingming) == 0, "name at offset 0");
static_assert(offsetof(xinxi, dianhua1) == 20, "first number at offset 20");
static_assert(offsetof(xinxi, dianhua2) == 35, "second number at offset 35");
static_assert(offsetof(xinxi, youxiang) == 50, "e-mail address at offset 50");

#endif  // ADDRESSBOOK_XINXI_H
