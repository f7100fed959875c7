// The converter's result as it is made: streamed to standard output in
// pieces once the input has been checked, or kept whole for -o, which
// replaces its file all at once.
#ifndef ADDRESSBOOK_CONVERT_OUTPUT_H
#define ADDRESSBOOK_CONVERT_OUTPUT_H

#include <cstddef>

struct Output {
  char *data;      // bytes not yet written out (every byte, for a file)
  size_t len;      // bytes of data in use
  size_t cap;      // bytes allocated for data
  bool streamed;   // written to standard output as it fills, not kept whole
  bool no_memory;  // memory ran out: the result is lost
  bool failed;     // memory ran out or a write failed: the result is lost
};

// An empty result: streamed to standard output, or kept for a file.
void output_open(Output *o, bool streamed);

// Appends the n bytes of s.
void out_bytes(Output *o, const char *s, size_t n);

// Appends the NUL-terminated string s.
void out_str(Output *o, const char *s);

// Called between records: a streamed result is written out here when
// enough has gathered, so that every write ends on a whole line.
void out_record_done(Output *o);

// Writes out the rest of a streamed result, or replaces the file path
// with a kept one, and frees the memory. Returns false when anything
// failed on the way; no_memory tells whether memory was the cause.
bool output_close(Output *o, const char *path);

// Frees the memory of a result that is not to be written: whatever has
// not gone out yet never does.
void output_discard(Output *o);

#endif  // ADDRESSBOOK_CONVERT_OUTPUT_H
