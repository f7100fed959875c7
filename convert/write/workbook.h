// The workbook: the records as one sheet of string cells, written with
// libxlsxwriter.
#ifndef ADDRESSBOOK_CONVERT_WORKBOOK_H
#define ADDRESSBOOK_CONVERT_WORKBOOK_H

#include <cstddef>

#include "records.h"

// Replaces the file path with a workbook of the checked file f (its
// fields in UTF-8): a header row of the CSV's column names, bold and
// frozen, then a row per record, every cell a string cell, the columns
// as wide as their longest text. All or nothing: the workbook is made in
// a scratch file beside path, then put in place by platform_replace_file.
// On a failure path is left as it was, no scratch file stays, and err
// (room for n bytes) says why.
bool write_xlsx(const RecordFile *f, const char *path, char *err, size_t n);

#endif  // ADDRESSBOOK_CONVERT_WORKBOOK_H
