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
  kFormatXlsx,    // a workbook, only to a file (workbook.h)
  kFormatVdir,    // a card per file, only to a directory (vdir.h)
};

// The CSV's column names, which the workbook's header repeats.
extern const char *const kColumnNames[kFieldCount];

// Writes every record of the checked file f to o in format fmt, one of
// the formats before kFormatXlsx. Returns
// false only when the system's SHA-1, which vCard UIDs need, fails.
bool write_records(const RecordFile *f, Format fmt, Output *o);

// vCard writers, in vcard.cc. version is 3 or 4.
bool write_vcards(const RecordFile *f, int version, Output *o);

// Writes the card of record i, version 3 or 4, to o; with a PRODID line
// of the value prodid after VERSION unless prodid is null. Returns false
// only when the system's SHA-1 fails.
bool write_vcard(const RecordFile *f, size_t i, int version, const char *prodid, Output *o);

// Writes "urn:uuid:" and the UID of record i's card into buf (64 bytes).
// Returns false only when the system's SHA-1 fails.
bool vcard_uid(const RecordFile *f, size_t i, char *buf);

// Writes one vCard content line: head (a property name with its
// parameters and the colon) as it is, then value as text, escaped and
// folded.
void vcard_text_line(Output *o, const char *head, const char *value);

#endif  // ADDRESSBOOK_CONVERT_FORMATS_H
