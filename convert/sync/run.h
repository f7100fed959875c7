// The two-way sync of a record file and a card directory.
#ifndef ADDRESSBOOK_CONVERT_SYNC_H
#define ADDRESSBOOK_CONVERT_SYNC_H

#include "options.h"

// Makes opt.file and the card directory opt.sync hold the same contacts,
// each side taking the other's changes since the last sync, as the state
// file kept in the directory tells them. Every card is written or
// removed first, then the record file, then the state: a sync cut
// anywhere is finished by the next. A card is replaced or removed only
// while it holds what was read of it, a new card is made only under a
// free name, and a card that is there but cannot be read is left as it
// is (never taken as removed). Returns the exit status: 1 when a
// contact was left as it is (a conflict, a card the file cannot hold or
// cannot read, a card changed while the sync ran), when the file is held
// by an address book, or on a failure.
int sync_contacts(const Options &opt);

#endif  // ADDRESSBOOK_CONVERT_SYNC_H
