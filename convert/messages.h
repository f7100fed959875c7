// What the converter says of a record file it cannot use, in English.
#ifndef ADDRESSBOOK_CONVERT_MESSAGES_H
#define ADDRESSBOOK_CONVERT_MESSAGES_H

#include <stddef.h>

#include "records.h"

// Puts the reason for e, as a phrase, in out (n bytes): "record 2,
// phone 1, at byte 90: no NUL ends it within its 15 bytes".
void describe_problem(const RecordError *e, char *out, size_t n);

#endif  // ADDRESSBOOK_CONVERT_MESSAGES_H
