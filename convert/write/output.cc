// The converter's result: one buffer, written out as it fills.
#include "write/output.h"

#include <errno.h>

#include <cstdlib>

#include "convert_platform.h"
#include "platform.h"

namespace {

// What the buffer gathers before it is written out.
const size_t kChunk = 64 * 1024;

// Makes room for n more bytes. Returns false when memory runs out.
bool reserve(Output *o, size_t n) {
  if (n <= o->cap - o->len) return true;
  size_t cap = o->cap == 0 ? 2 * kChunk : o->cap;
  while (cap - o->len < n) {
    if (cap > static_cast<size_t>(-1) / 2) return false;
    cap *= 2;
  }
  char *p = static_cast<char *>(realloc(o->data, cap));
  if (p == nullptr) return false;
  o->data = p;
  o->cap = cap;
  return true;
}

void fail(Output *o, int error) {
  if (o->failed) return;
  o->failed = true;
  o->error = error;
}

// Writes the n bytes of data to where o's go; on a failure, o fails.
void write_piece(Output *o, const char *data, size_t n) {
  if (o->failed || n == 0) return;
  int error = 0;
  bool written = o->sink == kSinkStdout ? write_stdout(data, n)
                                         : platform_replace_write(data, n, &error);
  if (written) return;
  if (o->sink == kSinkStdout) error = platform_last_error();
  // A failure the system gave no number for is still a failure.
  fail(o, error != 0 ? error : EIO);
}

// Writes the buffer out, to standard output or the replacement.
void flush(Output *o) {
  write_piece(o, o->data, o->len);
  o->len = 0;
}

// Frees the buffer of o.
void free_buffer(Output *o) {
  free(o->data);
  o->data = nullptr;
  o->len = o->cap = 0;
}

void open_empty(Output *o, OutputSink sink) {
  memset(o, 0, sizeof *o);
  o->sink = sink;
  if (sink != kSinkMemory && !reserve(o, 2 * kChunk)) fail(o, ENOMEM);
}

}  // namespace

void output_to_stdout(Output *o) { open_empty(o, kSinkStdout); }

void output_to_memory(Output *o) { open_empty(o, kSinkMemory); }

bool output_to_file(Output *o, const char *path) {
  open_empty(o, kSinkReplace);
  int error = 0;
  if (o->failed || !platform_replace_begin(path, &error)) {
    if (!o->failed) fail(o, error);
    free_buffer(o);
    return false;
  }
  return true;
}

void out_bytes_slow(Output *o, const char *s, size_t n) {
  if (o->failed || n == 0) return;
  if (!reserve(o, n)) {
    fail(o, ENOMEM);
    o->len = 0;  // nothing more is kept
    return;
  }
  memcpy(o->data + o->len, s, n);
  o->len += n;
}

void out_output(Output *o, const Output *piece) {
  if (piece->failed) {
    fail(o, piece->error);
    return;
  }
  if (o->sink == kSinkMemory) {
    out_bytes(o, piece->data, piece->len);
    return;
  }
  // Written out from where it is, after what o holds.
  flush(o);
  write_piece(o, piece->data, piece->len);
}

void out_record_done(Output *o) {
  if (o->sink != kSinkMemory && o->len >= kChunk) flush(o);
}

bool output_close(Output *o) {
  if (o->sink != kSinkMemory) flush(o);
  if (o->sink == kSinkReplace) {
    if (o->failed) {
      platform_replace_abort();
    } else {
      int error = 0;
      if (!platform_replace_commit(&error)) fail(o, error);
    }
  }
  free_buffer(o);
  return !o->failed;
}

void output_discard(Output *o) {
  if (o->sink == kSinkReplace) platform_replace_abort();
  free_buffer(o);
}
