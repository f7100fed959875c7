// Contacts brought in: another program's vCards, card directory, CSV or
// this program's JSON made a record file.
#ifndef ADDRESSBOOK_CONVERT_IMPORT_H
#define ADDRESSBOOK_CONVERT_IMPORT_H

#include <cstddef>

#include "contact.h"
#include "encoding.h"
#include "fit_field.h"
#include "options.h"

// Reads the contacts of opt.file (standard input for "-") as opt.from
// says, and replaces the record file opt.output with them, in the
// encoding -e names or the console's. Nothing is written when the input
// is faulty or, without --skip, when a contact cannot be held. Returns
// the exit status.
int import_contacts(const Options &opt);

// Puts the field value v (UTF-8) in its place k in rec (zeros after its
// end), in the encoding target, as fit_value does without --fit. On
// failure puts the reason in why (room for n bytes).
bool fit_field(Encoding target, const Value *v, Field k, char *rec, char *why, size_t n);

#endif  // ADDRESSBOOK_CONVERT_IMPORT_H
