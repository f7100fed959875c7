// The sync's state file: read and written.
#include "sync_state.h"

#include <string.h>

#include "sha1.h"

namespace {

const char kHeader[] = "addressbook-sync 1\n";

// Reads the escaped text from s up to a tab or the line's end into out
// (room for n bytes); *at moves past it. False when it does not fit or
// holds an escape it should not.
bool read_text(const char *s, size_t end, size_t *at, char *out, size_t n) {
  size_t len = 0;
  size_t p = *at;
  for (; p < end && s[p] != '\t'; p++) {
    char c = s[p];
    if (c == '\\') {
      if (++p == end) return false;
      c = s[p] == 't' ? '\t' : s[p] == 'n' ? '\n' : s[p] == 'r' ? '\r' : s[p] == '\\' ? '\\' : 0;
      if (c == 0) return false;
    }
    if (len + 1 >= n) return false;
    out[len++] = c;
  }
  out[len] = '\0';
  *at = p;
  return true;
}

void write_text(Output *o, const char *s) {
  for (; *s != '\0'; s++) {
    const char *esc = *s == '\\' ? "\\\\" : *s == '\t' ? "\\t" : *s == '\n' ? "\\n"
                      : *s == '\r' ? "\\r" : nullptr;
    if (esc != nullptr)
      out_bytes(o, esc, 2);
    else
      out_bytes(o, s, 1);
  }
}

}  // namespace

void fields_digest(const Fields *v, char out[41]) {
  char all[kFieldCount * kFieldTextRoom];
  size_t len = 0;
  for (int k = 0; k < kFieldCount; k++) {
    size_t n = strlen(v->text[k]) + 1;
    memcpy(all + len, v->text[k], n);
    len += n;
  }
  unsigned char d[20];
  sha1(all, len, d);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 15];
  }
  out[40] = '\0';
}

bool same_fields(const Fields *a, const Fields *b) {
  for (int k = 0; k < kFieldCount; k++)
    if (strcmp(a->text[k], b->text[k]) != 0) return false;
  return true;
}

bool parse_sync_state(const char *s, size_t n, Known *known, size_t most, size_t *count) {
  size_t header = sizeof kHeader - 1;
  *count = 0;
  if (n < header || memcmp(s, kHeader, header) != 0) return false;
  for (size_t at = header; at < n;) {
    const char *nl = static_cast<const char *>(memchr(s + at, '\n', n - at));
    if (nl == nullptr || *count == most) return false;
    size_t end = static_cast<size_t>(nl - s);
    Known *k = &known[*count];
    if (!read_text(s, end, &at, k->name, sizeof k->name) || at++ == end) return false;
    if (!read_text(s, end, &at, k->card, sizeof k->card) || strlen(k->card) != 40) return false;
    for (int f = 0; f < kFieldCount; f++) {
      if (at++ == end) return false;
      if (!read_text(s, end, &at, k->record.text[f], kFieldTextRoom)) return false;
    }
    if (at != end || k->name[0] == '\0') return false;
    ++*count;
    at = end + 1;
  }
  return true;
}

void write_sync_state(const Known *known, size_t count, Output *o) {
  out_str(o, kHeader);
  for (size_t i = 0; i < count; i++) {
    write_text(o, known[i].name);
    out_bytes(o, "\t", 1);
    out_str(o, known[i].card);
    for (int f = 0; f < kFieldCount; f++) {
      out_bytes(o, "\t", 1);
      write_text(o, known[i].record.text[f]);
    }
    out_bytes(o, "\n", 1);
  }
}
