// Telling another program's export (vCard, CSV, JSON) given where a
// record file is expected, so that both programs can name the command
// that brings it in.
#ifndef ADDRESSBOOK_EXPORT_KIND_H
#define ADDRESSBOOK_EXPORT_KIND_H

#include <stddef.h>

#include "records.h"

// What a file's first bytes say it is.
enum ExportKind {
  kExportNone,   // none of these: a record file, or anything else
  kExportVcard,  // begins with BEGIN:VCARD
  kExportCsv,    // a first line of text with commas, semicolons or tabs
  kExportJson,   // begins with [ or {
};

// The kind of the n bytes at s, the start of a file: a UTF-8 or UTF-16
// byte order mark and white space before the first character aside. A
// file with a NUL (past a UTF-16 one's) is none: every record has one.
ExportKind export_kind_of(const char *s, size_t n);

// The kind of the file at path, from its first bytes; kExportNone when
// it cannot be read.
ExportKind export_kind(const char *path);

// The kind of export the file at path is, when reading it as a record
// file met the problem e, one a file of other content meets (its size,
// its fields); kExportNone otherwise or for standard input (path null).
ExportKind export_instead(const char *path, const RecordError *e);

// --from's word for kind: "vcard", "csv" or "json".
const char *export_word(ExportKind kind);

#endif  // ADDRESSBOOK_EXPORT_KIND_H
