// The sync's state file: read and written.
#include "sync/state.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "write/sha1.h"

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
  bytes_digest(all, len, out);
}

void bytes_digest(const char *s, size_t n, char out[41]) {
  unsigned char d[20];
  sha1(s, n, d);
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

namespace {

// Reads a field of decimal digits (or "-", taken as -1, when dash) up to
// a tab or the line's end; *at moves past it.
bool read_number(const char *s, size_t end, size_t *at, bool dash, int64_t *v) {
  size_t p = *at;
  if (dash && p < end && s[p] == '-') {
    *v = -1;
    *at = p + 1;
    return true;
  }
  uint64_t n = 0;
  size_t digits = 0;
  for (; p < end && s[p] >= '0' && s[p] <= '9'; p++, digits++) {
    if (n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + static_cast<uint64_t>(s[p] - '0');
  }
  if (digits == 0 || n > static_cast<uint64_t>(INT64_MAX)) return false;
  *v = static_cast<int64_t>(n);
  *at = p;
  return true;
}

// Moves past the tab that must come next.
bool tab(size_t end, size_t *at) { return *at != end && (*at)++ != end; }

bool read_fields(const char *s, size_t end, size_t *at, Fields *f) {
  for (int k = 0; k < kFieldCount; k++)
    if (!tab(end, at) || !read_text(s, end, at, f->text[k], kFieldTextRoom)) return false;
  return true;
}

void write_number(Output *o, int64_t v) {
  char n[24];
  int len = snprintf(n, sizeof n, "%lld", static_cast<long long>(v));
  out_bytes(o, n, static_cast<size_t>(len));
}

const char kHeader2[] = "addressbook-sync 2\n";

}  // namespace

bool parse_sync_state(const char *s, size_t n, StateHead *head, Known *known, size_t most,
                      size_t *count) {
  *count = 0;
  memset(head, 0, sizeof *head);
  size_t at;
  if (n >= sizeof kHeader - 1 && memcmp(s, kHeader, sizeof kHeader - 1) == 0) {
    head->version = 1;
    at = sizeof kHeader - 1;
  } else if (n >= sizeof kHeader2 - 1 && memcmp(s, kHeader2, sizeof kHeader2 - 1) == 0) {
    head->version = 2;
    at = sizeof kHeader2 - 1;
    const char *nl = static_cast<const char *>(memchr(s + at, '\n', n - at));
    if (nl == nullptr) return false;
    size_t end = static_cast<size_t>(nl - s);
    char word[8];
    int64_t when = 0;
    if (!read_text(s, end, &at, word, sizeof word) || strcmp(word, "file") != 0 ||
        !tab(end, &at) || !read_text(s, end, &at, head->file, sizeof head->file) ||
        !tab(end, &at) || !read_text(s, end, &at, head->encoding, sizeof head->encoding) ||
        !tab(end, &at) || !read_number(s, end, &at, false, &when) || at != end)
      return false;
    head->written_ns = when;
    at = end + 1;
  } else {
    return false;
  }
  for (; at < n;) {
    const char *nl = static_cast<const char *>(memchr(s + at, '\n', n - at));
    if (nl == nullptr || *count == most) return false;
    size_t end = static_cast<size_t>(nl - s);
    Known *k = &known[*count];
    memset(k, 0, sizeof *k);
    k->place = -1;
    if (head->version == 1) {
      if (!read_text(s, end, &at, k->name, sizeof k->name) || !tab(end, &at)) return false;
      if (!read_text(s, end, &at, k->card, sizeof k->card) || strlen(k->card) != 40) return false;
    } else {
      int64_t v[6];
      char held[41];
      if (!read_number(s, end, &at, true, &v[0]) || v[0] == 0 || !tab(end, &at) ||
          !read_text(s, end, &at, k->name, sizeof k->name) || !tab(end, &at) ||
          !read_text(s, end, &at, held, sizeof held) ||
          (strcmp(held, "1") != 0 && strlen(held) != 40))
        return false;
      k->unfit = strlen(held) == 40;
      if (k->unfit) memcpy(k->unfit_bytes, held, sizeof held);
      for (int j = 1; j < 6; j++)
        if (!tab(end, &at) || !read_number(s, end, &at, false, &v[j])) return false;
      if (!read_fields(s, end, &at, &k->card_values)) return false;
      k->place = v[0] < 0 ? -1 : static_cast<long>(v[0] - 1);
      k->id = {static_cast<uint64_t>(v[1]), static_cast<uint64_t>(v[2]),
               static_cast<uint64_t>(v[3]), v[4], v[5]};
      k->card_values_known = true;
      fields_digest(&k->card_values, k->card);
    }
    if (!read_fields(s, end, &at, &k->record)) return false;
    if (at != end || k->name[0] == '\0') return false;
    ++*count;
    at = end + 1;
  }
  return true;
}

void write_sync_state(const StateHead *head, const Known *known, size_t count, Output *o) {
  out_str(o, kHeader2);
  out_str(o, "file\t");
  write_text(o, head->file);
  out_bytes(o, "\t", 1);
  write_text(o, head->encoding);
  out_bytes(o, "\t", 1);
  write_number(o, head->written_ns);
  out_bytes(o, "\n", 1);
  for (size_t i = 0; i < count; i++) {
    const Known *k = &known[i];
    if (k->place < 0)
      out_bytes(o, "-", 1);
    else
      write_number(o, k->place + 1);
    out_bytes(o, "\t", 1);
    write_text(o, k->name);
    out_bytes(o, "\t", 1);
    out_str(o, k->unfit ? k->unfit_bytes : "1");
    const int64_t id[5] = {static_cast<int64_t>(k->id.device), static_cast<int64_t>(k->id.inode),
                           static_cast<int64_t>(k->id.size), k->id.modified_ns, k->id.changed_ns};
    for (int64_t v : id) {
      out_bytes(o, "\t", 1);
      write_number(o, v < 0 ? 0 : v);
    }
    const Fields *both[2] = {&k->card_values, &k->record};
    for (const Fields *f : both)
      for (int j = 0; j < kFieldCount; j++) {
        out_bytes(o, "\t", 1);
        write_text(o, f->text[j]);
      }
    out_bytes(o, "\n", 1);
  }
}
