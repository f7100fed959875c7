// The converter's result: a growing buffer, streamed or kept.
#include "output.h"

#include <cstdlib>
#include <cstring>

#include "convert_platform.h"
#include "platform.h"

namespace {

// What a streamed result gathers before it is written out.
const size_t kChunk = 64 * 1024;

// Makes room for n more bytes. Returns false when memory runs out.
bool reserve(Output *o, size_t n) {
  if (n <= o->cap - o->len) return true;
  size_t cap = o->cap == 0 ? kChunk : o->cap;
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

void flush(Output *o) {
  if (!o->failed && o->len > 0 && !write_stdout(o->data, o->len)) o->failed = true;
  o->len = 0;
}

}  // namespace

void output_open(Output *o, bool streamed) {
  o->data = nullptr;
  o->len = 0;
  o->cap = 0;
  o->streamed = streamed;
  o->no_memory = false;
  o->failed = false;
}

void out_bytes(Output *o, const char *s, size_t n) {
  if (o->failed) return;
  if (!reserve(o, n)) {
    o->no_memory = o->failed = true;
    return;
  }
  memcpy(o->data + o->len, s, n);
  o->len += n;
}

void out_str(Output *o, const char *s) { out_bytes(o, s, strlen(s)); }

void out_record_done(Output *o) {
  if (o->streamed && o->len >= kChunk) flush(o);
}

bool output_close(Output *o, const char *path) {
  if (o->streamed)
    flush(o);
  else if (!o->failed && !platform_replace_file(path, o->data, o->len))
    o->failed = true;
  output_discard(o);
  return !o->failed;
}

void output_discard(Output *o) {
  free(o->data);
  o->data = nullptr;
  o->len = o->cap = 0;
}
