// Fuzz target: arbitrary bytes as another program's contacts for
// addressbook-convert --from. The first byte chooses the reader (vCard,
// CSV or JSON) and whether a faulty entry stops the reading, as without
// --skip; the rest is the input. Every contact handed on is made the
// values of a record, and what must always hold of them is checked: a
// finding aborts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "contact.h"
#include "read/readers.h"

namespace {

void fail(const char *what) {
  fprintf(stderr, "invariant broken: %s\n", what);
  abort();
}

void check_value(const Value *v) {
  if (v->length >= kValueRoom) fail("a value longer than its room");
  if (v->text[v->length] != '\0') fail("a value not NUL-terminated");
}

// What the sink has seen of one input.
struct Seen {
  size_t last_place;  // the place of the last contact or entry
  bool stop_on_bad;   // a faulty entry ends the reading
  bool whole_bad;     // the input as a whole was refused
};

bool take(void *ctx, const Contact *c) {
  Seen *s = static_cast<Seen *>(ctx);
  if (s->whole_bad) fail("a contact after the whole input was refused");
  if (c->place <= s->last_place) fail("places not increasing");
  s->last_place = c->place;
  if (c->phones > 3 || c->emails > 2) fail("more candidates than room");
  if (c->phones > c->phones_seen || c->emails > c->emails_seen) fail("kept more than seen");
  ContactFields f;
  contact_fields(c, &f);
  for (const Value &v : f.field) check_value(&v);
  return true;
}

bool bad(void *ctx, size_t place, size_t, const char *why, bool whole) {
  Seen *s = static_cast<Seen *>(ctx);
  if (why == nullptr || why[0] == '\0') fail("a fault without a reason");
  if (whole) s->whole_bad = true;
  if (place != 0 && !whole) {
    if (place <= s->last_place) fail("places not increasing");
    s->last_place = place;
  }
  return !s->stop_on_bad;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Seen seen = {0, (data[0] & 4) != 0, false};
  ContactSink sink = {take, bad, &seen};
  // A copy of its own, so that a read past the end is caught.
  size_t n = size - 1;
  char *input = static_cast<char *>(malloc(n > 0 ? n : 1));
  if (input == nullptr) return 0;
  memcpy(input, data + 1, n);
  switch (data[0] & 3) {
    case 0:
    case 3: read_vcards(input, n, &sink, nullptr); break;
    case 1: read_csv(input, n, &sink, nullptr); break;
    case 2: read_json(input, n, &sink); break;
  }
  free(input);
  return 0;
}
