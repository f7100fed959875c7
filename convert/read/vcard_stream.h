// vCards read from a file or a pipe piece by piece, so that an export of
// gigabytes is read in the memory of its largest card.
#ifndef ADDRESSBOOK_CONVERT_VCARD_STREAM_H
#define ADDRESSBOOK_CONVERT_VCARD_STREAM_H

#include "read/readers.h"

// Reads the vCards of the descriptor fd to its end, handing them to
// read_vcards in pieces that each end with a card's END:VCARD line (at
// the outermost level: a nested card stays with its own), so that what
// is held is at most a piece of about a MiB and the largest card. The
// sink gets places and lines counted from the input's start, as from
// one read_vcards of the whole. Returns false, with the system's error
// number in *error, when reading fails. charset is as read_vcards takes
// it.
bool read_vcards_from(int fd, const ContactSink *sink, const Charset *charset, int *error);

#endif  // ADDRESSBOOK_CONVERT_VCARD_STREAM_H
