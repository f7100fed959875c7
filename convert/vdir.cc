// The card directory: a file per card, rewritten only when it changes.
#include "vdir.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats.h"
#include "output.h"
#include "platform.h"
#include "version.h"
#include "whole_file.h"

namespace {

// The PRODID of this program's cards, and the part of it that every
// version of the program shares.
const char kProdid[] = "-//addressbook//addressbook-convert " ADDRESSBOOK_VERSION "//EN";
const char kOurProdidLine[] = "PRODID:-//addressbook//addressbook-convert ";

// A card's UUID in its 16 bytes, for the set of the cards the records make.
struct Uuid {
  unsigned char bytes[16];  // in the order the text form gives them
};

int compare_uuids(const void *a, const void *b) { return memcmp(a, b, sizeof(Uuid)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the text form of a UUID, lower-case hex in groups 8-4-4-4-12, at
// the start of s into *u. Returns false when s does not start with one.
bool parse_uuid(const char *s, Uuid *u) {
  size_t b = 0;
  for (size_t i = 0; i < 36; i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
      continue;
    }
    int hi = hex_digit(s[i]);
    int lo = hi < 0 ? -1 : hex_digit(s[++i]);
    if (lo < 0) return false;
    u->bytes[b++] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

// What the removal of gone cards works with.
struct Sweep {
  const char *dir;     // the card directory
  const Uuid *uuids;   // the records' cards, sorted
  size_t count;        // how many
  char *err;           // where a failure is told
  size_t err_size;     // room in err
  bool failed;         // a card could not be removed
};

// True when the bytes of a card file hold this program's PRODID line.
bool is_ours(const WholeFile *w) {
  size_t n = sizeof kOurProdidLine - 1;
  for (size_t at = 0; at + n <= w->len; at++) {
    bool line_start = at == 0 || w->data[at - 1] == '\n';
    if (line_start && memcmp(w->data + at, kOurProdidLine, n) == 0) return true;
  }
  return false;
}

// Joins dir and name into path (room for n bytes).
bool join(const char *dir, const char *name, char *path, size_t n) {
  int len = snprintf(path, n, "%s/%s", dir, name);
  return len > 0 && static_cast<size_t>(len) < n;
}

// Removes the entry name when it is a card of ours that no record makes.
bool sweep_entry(const char *name, void *ctx) {
  Sweep *s = static_cast<Sweep *>(ctx);
  Uuid u;
  if (strlen(name) != 40 || strcmp(name + 36, ".vcf") != 0 || !parse_uuid(name, &u)) return true;
  if (bsearch(&u, s->uuids, s->count, sizeof u, compare_uuids) != nullptr) return true;
  char path[4096];
  if (!join(s->dir, name, path, sizeof path)) return true;
  WholeFile w;
  int error;
  if (!read_whole_file(path, &w, &error)) return true;  // not a file we could have made
  bool ours = is_ours(&w);
  free_whole_file(&w);
  if (ours && !platform_remove_file(path)) {
    snprintf(s->err, s->err_size, "%s: %s", name, platform_error_text(platform_last_error()));
    s->failed = true;
    return false;
  }
  return true;
}

// Writes the card of record i to dir unless its file holds it already,
// and its UUID to *u; *made is false for a record that has no card.
bool put_card(const RecordFile *f, size_t i, const char *dir, Output *card, Uuid *u, bool *made,
              char *err, size_t n) {
  char uid[kUidRoom];
  card->len = 0;
  RecordText t;
  record_text(f, i, &t);
  card_uid(&t, i, uid);
  *made = write_vcard(card, &t, i, uid, 3, kProdid);
  if (!*made) return true;
  if (card->failed) {
    snprintf(err, n, "out of memory");
    return false;
  }
  const char *uuid = uid + strlen("urn:uuid:");
  parse_uuid(uuid, u);
  char name[64], path[4096];
  snprintf(name, sizeof name, "%s.vcf", uuid);
  if (!join(dir, name, path, sizeof path)) {
    snprintf(err, n, "%s: the path is too long", name);
    return false;
  }
  WholeFile old;
  int error;
  if (read_whole_file(path, &old, &error)) {
    bool same = old.len == card->len && (old.len == 0 || memcmp(old.data, card->data, old.len) == 0);
    free_whole_file(&old);
    if (same) return true;  // its time stays, and a sync tool sees nothing new
  }
  if (!platform_replace_file(path, card->data, card->len)) {
    snprintf(err, n, "%s: %s", name, platform_error_text(platform_last_error()));
    return false;
  }
  return true;
}

}  // namespace

bool write_vdir(const RecordFile *f, const char *dir, char *err, size_t n) {
  if (!platform_make_dirs(dir)) {
    snprintf(err, n, "%s", platform_error_text(platform_last_error()));
    return false;
  }
  Uuid *uuids = static_cast<Uuid *>(malloc((f->count > 0 ? f->count : 1) * sizeof(Uuid)));
  if (uuids == nullptr) {
    snprintf(err, n, "out of memory");
    return false;
  }
  Output card;
  output_to_memory(&card);
  bool ok = true;
  size_t cards = 0;
  for (size_t i = 0; ok && i < f->count; i++) {
    bool made = false;
    ok = put_card(f, i, dir, &card, &uuids[cards], &made, err, n);
    if (made) cards++;
  }
  output_discard(&card);
  if (ok) {
    // Only now, with every card in place, are the gone ones removed.
    qsort(uuids, cards, sizeof(Uuid), compare_uuids);
    Sweep s = {dir, uuids, cards, err, n, false};
    if (!platform_list_dir(dir, sweep_entry, &s) && !s.failed) {
      snprintf(err, n, "%s", platform_error_text(platform_last_error()));
      ok = false;
    }
    ok = ok && !s.failed;
  }
  free(uuids);
  return ok;
}
