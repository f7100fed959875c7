// Reading a record file whole and checking it: its size, the terminator
// of every field, and the encoding of the fields, which it settles.
// Nothing is written anywhere until this has passed.
#ifndef ADDRESSBOOK_CONVERT_RECORDS_H
#define ADDRESSBOOK_CONVERT_RECORDS_H

#include <cstddef>
#include <cstdint>

// The encodings the fields of a record file may be in.
enum InputEncoding {
  kInputAuto,  // UTF-8 if every field is, otherwise GBK if every field is
  kInputUtf8,
  kInputGbk,
};

// The four fields of a record, in their order in it.
enum Field { kFieldName, kFieldPhone1, kFieldPhone2, kFieldEmail, kFieldCount };

// The most records a file may hold.
const size_t kMaxRecords = 1000000;

struct RecordFile {
  char *bytes;             // the file's bytes, as far as they are kept
  size_t size;             // the file's size in bytes, even past what is kept
  bool endless;            // a stream went on past the most accepted: size
                           // is where reading stopped
  size_t count;            // whole records in the file
  InputEncoding encoding;  // once checked: kInputUtf8 or kInputGbk
  char *decoded;           // GBK: every field in UTF-8, NUL-terminated, in a row
  uint32_t *starts;        // GBK: where field k of record i starts in decoded,
                           // at [i * kFieldCount + k]
};

// Reads the whole of the file path ("-": standard input) into f. On
// failure frees what it took and puts the reason, as a phrase, in err,
// which has room for n bytes.
bool read_record_file(const char *path, RecordFile *f, char *err, size_t n);

// Checks that f is a record file whose fields are all in the encoding
// wanted (kInputAuto: settles which), and decodes them. On failure puts
// the reason, naming the record, field and byte offset where there is
// one, in err, which has room for n bytes.
bool check_record_file(RecordFile *f, InputEncoding wanted, char *err, size_t n);

// Field k of record i (counted from 0) in UTF-8; only after the check.
const char *field_text(const RecordFile *f, size_t i, Field k);

// Frees what f holds.
void free_record_file(RecordFile *f);

#endif  // ADDRESSBOOK_CONVERT_RECORDS_H
