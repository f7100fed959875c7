// The converter's result: one buffer, written out as it fills.
#include "output.h"

#include <errno.h>

#include <cstdlib>

#include "convert_platform.h"
#include "platform.h"

namespace {

// What the buffer gathers before it is written out; and the room past
// that for the record that takes it there.
const size_t kChunk = 1024 * 1024;
const size_t kRecordRoom = 64 * 1024;

// Makes room for n more bytes. Returns false when memory runs out.
bool reserve(Output *o, size_t n) {
  if (n <= o->cap - o->len) return true;
  size_t cap = o->cap == 0 ? kChunk + kRecordRoom : o->cap;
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

// Writes the n bytes of data to where o's go. Returns 0, or the error.
int write_piece(const Output *o, const char *data, size_t n) {
  int error = 0;
  if (o->sink == kSinkStdout) {
    if (!write_stdout(data, n)) error = platform_last_error();
  } else if (!platform_replace_write(data, n, &error)) {
    if (error == 0) error = EIO;
  }
  return error;
}

// The job that writes the piece behind out.
void write_behind(void *p) {
  Output *o = static_cast<Output *>(p);
  o->behind_error = write_piece(o, o->behind, o->behind_len);
  o->behind_failed = o->behind_error != 0;
}

// Waits for the piece behind to be written out, and takes its failure.
void finish_writing(Output *o) {
  if (o->writing == nullptr) return;
  platform_wait_job(o->writing);
  o->writing = nullptr;
  if (o->behind_failed) fail(o, o->behind_error);
}

// Hands the buffer to a job that writes it out, once the piece before is
// out, and goes on in the other buffer; without a thread, writes it out
// itself.
void write_out_behind(Output *o) {
  finish_writing(o);
  if (!o->failed && o->len > 0) {
    char *full = o->data;
    size_t full_cap = o->cap;
    o->behind_len = o->len;
    o->data = o->behind;
    o->cap = o->behind_cap;
    o->behind = full;
    o->behind_cap = full_cap;
    o->writing = platform_start_job(write_behind, o);
    if (o->writing == nullptr) {
      write_behind(o);
      if (o->behind_failed) fail(o, o->behind_error);
    }
  }
  o->len = 0;
}

// Writes the buffer out, the piece behind first, and waits for it all.
void flush(Output *o) {
  finish_writing(o);
  if (!o->failed && o->len > 0) {
    int error = write_piece(o, o->data, o->len);
    if (error != 0) fail(o, error);
  }
  o->len = 0;
}

// Frees both buffers of o.
void free_buffers(Output *o) {
  free(o->data);
  free(o->behind);
  o->data = o->behind = nullptr;
  o->len = o->cap = o->behind_len = o->behind_cap = 0;
}

void open_empty(Output *o, OutputSink sink) {
  memset(o, 0, sizeof *o);
  o->sink = sink;
  if (sink != kSinkMemory && !reserve(o, kChunk + kRecordRoom)) fail(o, ENOMEM);
}

}  // namespace

void output_to_stdout(Output *o) { open_empty(o, kSinkStdout); }

void output_to_memory(Output *o) { open_empty(o, kSinkMemory); }

bool output_to_file(Output *o, const char *path) {
  open_empty(o, kSinkReplace);
  int error = 0;
  if (o->failed || !platform_replace_begin(path, &error)) {
    if (!o->failed) fail(o, error);
    free_buffers(o);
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
  if (!o->failed && piece->len > 0) {
    int error = write_piece(o, piece->data, piece->len);
    if (error != 0) fail(o, error);
  }
}

void out_record_done(Output *o) {
  if (o->sink != kSinkMemory && o->len >= kChunk) write_out_behind(o);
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
  free_buffers(o);
  return !o->failed;
}

void output_discard(Output *o) {
  finish_writing(o);
  if (o->sink == kSinkReplace) platform_replace_abort();
  free_buffers(o);
}
