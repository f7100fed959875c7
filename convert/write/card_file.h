// A card file of a card directory that other programs write too: read
// as it is, put in place only over the bytes that were read, made only
// under a name nothing has.
#ifndef ADDRESSBOOK_CONVERT_CARD_FILE_H
#define ADDRESSBOOK_CONVERT_CARD_FILE_H

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "write/whole_file.h"

// The most a card file may hold to be read: a phone's card with a large
// photo is well under it. A larger one is not read at all.
const uint64_t kCardFileLimit = 16u << 20;

// A card file as it was read.
struct CardFile {
  WholeFile bytes;        // what it held
  FileIdentity identity;  // and the file's identity then
};

// What reading a card file found.
enum CardFound {
  kCardRead,        // read whole into the CardFile
  kCardGone,        // nothing is there (ENOENT): the card was removed
  kCardUnreadable,  // something is there that cannot be read as a card;
                    // *error says why
};

// Reads the card file path whole, a link never followed and a FIFO never
// waited on. Unreadable, with an error number in *error: ELOOP (a link),
// EISDIR (a directory), EINVAL (a FIFO, a device, a socket), EFBIG (more
// than kCardFileLimit bytes), or the system's own (EACCES, EIO, ENOMEM).
// A kCardRead card's bytes are freed with free_card_file.
CardFound read_card_file(const char *path, CardFile *card, int *error);

// Frees what card holds.
void free_card_file(CardFile *card);

// The identity of the entry path itself, without reading it: for a sync
// that skips a card its state saw with this identity. False with the
// system's error in *error (ENOENT when nothing is there; EINVAL when it
// is not a regular file).
bool card_file_identity(const char *path, FileIdentity *id, int *error);

// True when a and b are the same file in the same state: device, inode,
// size, modification and change times.
bool same_identity(const FileIdentity *a, const FileIdentity *b);

// True when a card whose file now shows the identity *now may go unread
// by a sync whose state saw it as *known and was itself last written at
// state_written_ns (the state file's modification time): the same file
// in the same state, both its times before the state's write. A card
// written in the same tick of the clock as the state may have changed
// after the state took its identity, with times that do not show it: it
// is read again.
bool card_may_go_unread(const FileIdentity *now, const FileIdentity *known,
                        int64_t state_written_ns);

// What putting or removing a card file did.
enum CardPut {
  kCardPutDone,     // done
  kCardPutChanged,  // not done: the file is no longer the one read, or
                    // (for a new card) something has the name; nothing
                    // was changed
  kCardPutFailed,   // not done: a failure, the system's error in *error
};

// Replaces the card file path, read as *was, with the n bytes of data:
// written in full beside it first, then put in its place only if path
// still holds what was read.
CardPut replace_card_file(const char *path, const CardFile *was, const char *data, size_t n,
                          int *error);

// Removes the card file path, read as *was, only if it still holds what
// was read. A file already gone counts as removed.
CardPut remove_card_file(const char *path, const CardFile *was, int *error);

// Makes the new card file path with the n bytes of data, written in full
// first, then given the name only if nothing has it (kCardPutChanged
// when something has).
CardPut create_card_file(const char *path, const char *data, size_t n, int *error);

// Room for a UUID in its text form, with its NUL.
const size_t kUuidRoom = 37;

// Puts in uuid a new random UUID (version 4, from the system's random
// source), lower-case: the UID and the file name of a card the sync
// makes, which tells nothing of the contact. False when the system has
// no random bytes to give.
bool new_card_uuid(char uuid[kUuidRoom]);

// True when name is that of a temporary file this program makes beside
// a card or the sync's state (".NAME.vcf.XXXXXX", "..STATE.XXXXXX",
// where STATE is the state file's name): what a run that was killed
// leaves behind.
bool is_card_temporary(const char *name, const char *state_name);

// Removes from the directory dir the temporary files (is_card_temporary)
// that are regular files last modified before since_ns (platform_now_ns):
// those a killed run left; a run going on now has none so old. Nothing
// else is touched. Returns how many were removed; one that cannot be is
// left for the next run.
size_t remove_stale_temporaries(const char *dir, const char *state_name, int64_t since_ns);

#endif  // ADDRESSBOOK_CONVERT_CARD_FILE_H
