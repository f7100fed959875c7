// Contacts brought in: another program's vCards, card directory, CSV or
// this program's JSON made a record file.
#ifndef ADDRESSBOOK_CONVERT_IMPORT_H
#define ADDRESSBOOK_CONVERT_IMPORT_H

#include "options.h"

// Reads the contacts of opt.file (standard input for "-") as opt.from
// says, and replaces the record file opt.output with them, in the
// encoding -e names or the console's. Nothing is written when the input
// is faulty or, without --skip, when a contact cannot be held. Returns
// the exit status.
int import_contacts(const Options &opt);

#endif  // ADDRESSBOOK_CONVERT_IMPORT_H
