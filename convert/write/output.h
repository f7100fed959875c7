// The converter's result as it is made: gathered in one buffer and
// written out in pieces once the input has been checked, to standard
// output or to the temporary file of a replacement; or kept whole in
// memory, for the tests and the fuzzer.
#ifndef ADDRESSBOOK_CONVERT_OUTPUT_H
#define ADDRESSBOOK_CONVERT_OUTPUT_H

#include <cstddef>
#include <cstring>

// Where a result goes.
enum OutputSink {
  kSinkStdout,   // standard output
  kSinkReplace,  // the file a platform replacement is under way for
  kSinkMemory,   // kept in data, every byte
};

struct Output {
  char *data;       // bytes not yet written out (every byte, in memory)
  size_t len;       // bytes of data in use
  size_t cap;       // bytes allocated for data
  OutputSink sink;  // where the bytes go
  bool failed;      // memory ran out or a write failed: the result is lost
  int error;        // the system's error number of the failure
};

// An empty result for standard output, or for memory.
void output_to_stdout(Output *o);
void output_to_memory(Output *o);

// An empty result that replaces the file path when closed. Returns false,
// with the reason in o->error, when the replacement cannot begin.
bool output_to_file(Output *o, const char *path);

// Appends what does not fit the buffer: called by out_bytes alone.
void out_bytes_slow(Output *o, const char *s, size_t n);

// Appends the n bytes of s. (An empty result in memory has no buffer
// yet: nothing is copied to it, not even no bytes.)
inline void out_bytes(Output *o, const char *s, size_t n) {
  if (n < o->cap - o->len) {
    memcpy(o->data + o->len, s, n);
    o->len += n;
  } else {
    out_bytes_slow(o, s, n);
  }
}

// Appends the bytes of piece, a result kept in memory: written out at
// once from where they are, after what o holds, unless o is in memory
// too. When piece failed, o fails as it did.
void out_output(Output *o, const Output *piece);

// Appends the NUL-terminated string s.
inline void out_str(Output *o, const char *s) { out_bytes(o, s, strlen(s)); }

// Called between records: the buffer is written out here when enough
// has gathered, so that every write ends on a whole line.
void out_record_done(Output *o);

// Writes out the rest and, for a file, puts it in place; frees the
// memory. Returns false when anything failed on the way, the reason in
// o->error.
bool output_close(Output *o);

// Frees the memory of a result that is not to be written: whatever has
// not gone out yet never does, and a file is left as it was.
void output_discard(Output *o);

#endif  // ADDRESSBOOK_CONVERT_OUTPUT_H
