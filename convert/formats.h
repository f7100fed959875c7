// The formats the converter writes, and the writers for the simple ones.
#ifndef ADDRESSBOOK_CONVERT_FORMATS_H
#define ADDRESSBOOK_CONVERT_FORMATS_H

#include "output.h"
#include "records.h"

enum Format {
  kFormatText,    // the address book's own listing
  kFormatVcard,   // vCard 3.0
  kFormatVcard4,  // vCard 4.0
  kFormatCsv,     // Google Contacts' CSV columns
  kFormatJson,    // an array of objects
};

// Writes every record of the checked file f to o in format fmt. Returns
// false only when the system's SHA-1, which vCard UIDs need, fails.
bool write_records(const RecordFile *f, Format fmt, Output *o);

// vCard writers, in vcard.cc. version is 3 or 4.
bool write_vcards(const RecordFile *f, int version, Output *o);

// Writes one vCard content line: head (a property name with its
// parameters and the colon) as it is, then value as text, escaped and
// folded.
void vcard_text_line(Output *o, const char *head, const char *value);

#endif  // ADDRESSBOOK_CONVERT_FORMATS_H
