// Reading a record file and checking it: its size, the terminator of
// every field, and the encoding of the fields, which it settles and, when
// asked, converts from. Both programs read record files through this;
// nothing is written anywhere until it has passed.
#ifndef ADDRESSBOOK_RECORDS_H
#define ADDRESSBOOK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "encoding.h"

// The encoding a record file is said to be in: -e ENCODING.
enum InputEncoding {
  kInputAuto,  // guessed from the fields (guess.h)
  kInputUtf8,
  kInputGbk,
  kInputGb18030,
};

// The four fields of a record, in their order in it.
enum Field { kFieldName, kFieldPhone1, kFieldPhone2, kFieldEmail, kFieldCount };

// Where a field lies in its record.
struct FieldPlace {
  size_t offset;  // first byte in the record
  size_t width;   // bytes, the terminator included
};

extern const FieldPlace kFieldPlaces[kFieldCount];

// What was wrong with a record file, for the program to say in its own
// language.
enum RecordProblem {
  kProblemNone,
  kProblemOpen,        // it cannot be opened: error_number says why
  kProblemRead,        // reading it failed: error_number says why
  kProblemCutShort,    // it was cut short while it was read: size is the
                       // size it had when it was opened
  kProblemNoMemory,    // memory ran out
  kProblemDirectory,   // it is a directory
  kProblemNotRegular,  // it is not a regular file, where one is needed
  kProblemTooMany,     // more records than allowed: size (and endless)
  kProblemNotWhole,    // size is not a whole number of records
  kProblemNoNul,       // the field has no NUL within its width
  kProblemNotValid,    // the field is not valid in the encoding asked for
  kProblemInNoEncoding,     // the field is valid in no encoding
  kProblemMixed,       // every field is valid in some encoding, but no one
                       // encoding reads them all: the field is not valid
                       // GBK while other_record/other_field is not UTF-8
  kProblemMixedText,   // one encoding reads every field, but the field
                       // looks like text only in `encoding`, in which
                       // other_record/other_field is not valid: the
                       // encodings are mixed
  kProblemTooLong,     // converted, the field no longer fits its width
  kProblemCannotHold,  // the field has a character the target encoding
                       // does not have
};

struct RecordError {
  RecordProblem problem;  // what was wrong, kProblemNone when nothing
  uint64_t size;          // the file's size, for kProblemTooMany,
                          // kProblemNotWhole and kProblemCutShort
  bool endless;           // kProblemTooMany: a stream that went on past
                          // the most; size is where reading stopped
  size_t most;            // kProblemTooMany: the most records allowed
  size_t record;          // the record, counted from 0
  Field field;            // the field in it
  size_t other_record;    // kProblemMixed: the record of the field that
                          // is not UTF-8; kProblemMixedText: that is not
                          // valid in `encoding`
  Field other_field;      // kProblemMixed, kProblemMixedText: that field
  Encoding encoding;      // kProblemNotValid: the encoding asked for;
                          // kProblemMixedText: the one the field reads in;
                          // kProblemTooLong, kProblemCannotHold: the target
  int error_number;       // kProblemOpen, kProblemRead: the system's error
};

// Where field k of record i starts in the file.
uint64_t field_offset(size_t i, Field k);

struct RecordFile {
  char *bytes;            // the file's bytes, as far as they are kept: a
                          // copy of its own, which nobody else can change
  size_t room;            // bytes is room of this size from platform_room
                          // (a regular file the check reads in), else 0:
                          // from malloc, or null
  int fd;                 // a regular file whose bytes the check reads in:
                          // its descriptor until then, else -1
  bool close_fd;          // fd is to be closed once read (it is not
                          // standard input)
  uint64_t size;          // the file's size in bytes, even past what is kept
  bool endless;           // a stream went on past the most accepted: size
                          // is where reading stopped
  size_t count;           // whole records in the file
  Encoding encoding;      // once checked: the encoding the fields are in
  bool guess_close;       // once checked: the encoding was guessed, and
                          // another reading was nearly as plausible
  Encoding target;        // once checked: the encoding record_text gives
  unsigned char *fields;  // once checked: for each field of each record in
                          // turn, its length, with kFieldNotAscii added when
                          // a byte of it is not ASCII (null for no records)
};

// Added to a field's length in RecordFile::fields when a byte of it is not
// ASCII: the field that may need converting.
const unsigned char kFieldNotAscii = 0x80;

// Reads the whole of the file path (null: standard input) into f, at
// most `most` records of it. With regular_only, anything but a regular
// file is refused; a FIFO named by path always is. On failure frees what
// it took and says why in *e. A regular file is opened and measured here,
// and read in by the check, part by part as each is checked (several at
// once for a large file): what is checked is then what the program has,
// whatever another program writes to the file afterwards.
bool read_record_file(const char *path, size_t most, bool regular_only,
                      RecordFile *f, RecordError *e);

// Checks that f is a record file of at most `most` records whose fields
// are all in the encoding wanted (kInputAuto: guesses which), and that
// every field has a form in encoding target; with fit, one that still
// fits its field's width. Converts nothing: each record is converted
// when it is used, by record_text. On failure says why in *e; a file
// whose reading failed (kProblemRead, kProblemCutShort) is left with no
// records.
bool settle_record_file(RecordFile *f, size_t most, InputEncoding wanted,
                        Encoding target, bool fit, RecordError *e);

// Room for one field converted without a width to fit, its terminator
// included: a byte of a field becomes at most four.
const size_t kFieldTextRoom = 80;

// The fields of one record in the target encoding.
struct RecordText {
  const char *field[kFieldCount];       // each NUL-terminated: the file's
                                        // own bytes when they are in the
                                        // target already, else in room
  size_t length[kFieldCount];           // bytes of each field before its NUL
  char room[kFieldCount][kFieldTextRoom];  // fields that are not the
                                           // file's bytes: converted, or
                                           // changed by the one who asked
};

// Puts the fields of record i of a file that settle_record_file passed
// into *t, converted to its target. The fields may point into f.
void record_text(const RecordFile *f, size_t i, RecordText *t);

// Frees what f holds.
void free_record_file(RecordFile *f);

#endif  // ADDRESSBOOK_RECORDS_H
