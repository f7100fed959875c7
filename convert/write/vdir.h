// The card directory: one vCard 3.0 file per record, as sync tools
// (vdirsyncer, khard) keep contacts.
#ifndef ADDRESSBOOK_CONVERT_VDIR_H
#define ADDRESSBOOK_CONVERT_VDIR_H

#include <cstddef>

#include "records.h"

// The PRODID of this program's cards.
extern const char kCardProdid[];

// How much of a card is enough to tell whose it is: every card this
// program writes is well under 1 KiB, so its PRODID is within this much
// in whatever order another tool may have put its lines.
extern const size_t kCardHeadRoom;

// True when a card whose first len bytes (of the card's own, from its
// BEGIN:VCARD) are head is one of this program's: among its own lines it
// has a PRODID naming this program, whatever the version. A line starts
// after a CR LF and is read unfolded (a CR LF before a space or a tab
// taken out), so that neither a line after a bare LF nor what a NOTE
// quotes is a line of its own; the card's lines end at its END:VCARD.
bool card_is_ours(const char *head, size_t len);

// The file in a card directory that holds what --sync knew at its last
// run (not a card: sync tools leave it alone).
extern const char kSyncStateName[];

// Makes the directory dir (only its owner may enter a new one) hold the
// card of every record of the checked file f (its fields in UTF-8) as
// dir/UUID.vcf, UUID being the card's UID without "urn:uuid:", each with
// this program's PRODID. A card whose file already holds exactly its
// bytes is left alone; another of ours is replaced (card_file.h) only
// while it holds what was read of it, and a new one is made only under a
// name nothing has: a file another program writes there meanwhile is
// named, left as it is, and makes the run fail.
// Then a UUID.vcf of this program's (its own PRODID names the program,
// whatever the version) whose record is gone is removed; other files are
// never touched, and an entry named as a card that is not a regular file
// (a link, a FIFO, a device) is named on standard error and never
// followed. Unless force, a run that would remove more than half of the
// cards of ours, not counting those replaced by cards under new names,
// is refused, as is one where such an entry holds a record's card name:
// nothing is written or removed. On a failure err (room for n bytes)
// says why; every card is then either its old file or its new one.
bool write_vdir(const RecordFile *f, const char *dir, bool force, char *err, size_t n);

#endif  // ADDRESSBOOK_CONVERT_VDIR_H
