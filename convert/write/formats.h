// The formats the converter writes, and the writers for the simple ones.
#ifndef ADDRESSBOOK_CONVERT_FORMATS_H
#define ADDRESSBOOK_CONVERT_FORMATS_H

#include <cstddef>

#include "records.h"
#include "write/output.h"

enum Format {
  kFormatText,    // the address book's own listing
  kFormatVcard,   // vCard 3.0
  kFormatVcard4,  // vCard 4.0
  kFormatCsv,     // Google Contacts' CSV columns
  kFormatJson,    // an array of objects
  kFormatXlsx,    // a workbook, to a file only
  kFormatVdir,    // one vCard 3.0 file per record, in a directory
};

// The CSV's column names, which the workbook's header repeats.
extern const char *const kColumnNames[kFieldCount];

// True when the CSV writer puts an apostrophe before the n bytes of a
// cell at s, so that a spreadsheet opening the file shows it rather than
// running it as a formula: it starts with "=", "@", a tab, a CR or an
// apostrophe, or with "+" or "-" and then anything but digits, spaces,
// "-", ".", "(" and ")".
bool csv_guarded(const char *s, size_t n);

// Writes every record of the settled file f (settle_record_file) to o in
// format fmt, one of the streamed ones (not xlsx or vdir). A large file
// is made in slices at once, one for each processor.
void write_records(const RecordFile *f, Format fmt, Output *o);

// The same with at most `slices` slices at once: 1 makes the records one
// after another.
void write_records_in_slices(const RecordFile *f, Format fmt, int slices, Output *o);

// ---- vCard, in vcard.cc ----

// Room for a card's UID: "urn:uuid:", 36 characters and a NUL.
const size_t kUidRoom = 46;

// Puts "urn:uuid:" and the UID of record i, whose fields in UTF-8 are t
// (before cleaning), in uid.
void card_uid(const RecordText *t, size_t i, char uid[kUidRoom]);

// Writes the card of record i, whose fields in UTF-8 are t and whose UID
// (card_uid) is uid, in vCard version 3 or 4: control characters left out (with a warning), the
// numbers typed as phone.h tells, and a PRODID line after VERSION when
// prodid is not null. The name is split into N's parts as name_parts.h
// tells, with its pinyin. A record with every field empty has no card:
// a warning says so and the result is false.
bool write_vcard(Output *o, const RecordText *t, size_t i, const char *uid, int version,
                 const char *prodid = nullptr);

// Writes one vCard content line: head (a property name with its
// parameters and the colon) as it is, then value as text, escaped as
// vCard 3.0 escapes it, and folded.
void vcard_text_line(Output *o, const char *head, const char *value);


#endif  // ADDRESSBOOK_CONVERT_FORMATS_H
