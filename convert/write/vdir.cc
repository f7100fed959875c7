// The card directory: a file per card, rewritten only when it changes.
//
// Inside the directory only regular files are read, written or removed:
// a link, a FIFO or a device named as a card is foreign, named on
// standard error, and never followed or waited on.
#include "write/vdir.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i18n.h"
#include "messages.h"
#include "platform.h"
#include "version.h"
#include "write/card_file.h"
#include "write/clean.h"
#include "write/formats.h"
#include "write/output.h"

const char kCardProdid[] = "-//addressbook//addressbook-convert " ADDRESSBOOK_VERSION "//EN";
const size_t kCardHeadRoom = 4096;

namespace {

// The PRODID of this program's cards, and the part of it that every
// version of the program shares.
const char kOurProdidLine[] = "PRODID:-//addressbook//addressbook-convert ";


// What is said of an entry named as a card that is not a regular file.
const char kNotRegular[] = N_("not a regular file, left as it is");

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

// True when name is a card's file name, UUID.vcf, whose UUID goes to *u.
bool card_name(const char *name, Uuid *u) {
  return strlen(name) == 40 && strcmp(name + 36, ".vcf") == 0 && parse_uuid(name, u);
}

// Joins dir and name into path (room for n bytes).
bool join(const char *dir, const char *name, char *path, size_t n) {
  int len = snprintf(path, n, "%s/%s", dir, name);
  return len > 0 && static_cast<size_t>(len) < n;
}

// Reads from fd into buf until n bytes are there or the file ends.
// Returns how many were read, -1 on an error.
long read_up_to(int fd, char *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = platform_read(fd, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

// What an entry named as a card is.
enum Entry {
  kEntryNone,     // nothing is there
  kEntryOurs,     // a card of this program's
  kEntryTheirs,   // a regular file of someone else's, or one we may not read
  kEntryForeign,  // not a regular file: a link, a directory, a FIFO, a device
};

// Opens the entry path for reading when it is a regular file itself,
// with its size in *size; otherwise -1, and what is there in *e.
int open_entry(const char *path, uint64_t *size, Entry *e) {
  int error;
  int fd = platform_open_regular(path, &error);
  if (fd >= 0 && platform_file_kind(fd, size) != kFileRegular) {
    platform_close(fd);  // never read from: nothing to lose
    fd = -1;
    error = EINVAL;
  }
  if (fd >= 0) return fd;
  // A link (EMLINK on some BSDs), a directory, a socket (ENXIO), a FIFO
  // or a device, or a file we may not read.
  bool foreign = error == ELOOP || error == EMLINK || error == EISDIR || error == ENXIO ||
                 error == EINVAL;
  *e = error == ENOENT ? kEntryNone : foreign ? kEntryForeign : kEntryTheirs;
  return -1;
}

// Tells what the entry path is, without following a link or waiting on
// a FIFO, and reading no more than the head of a regular file.
Entry look_at(const char *path) {
  uint64_t size;
  Entry e;
  int fd = open_entry(path, &size, &e);
  if (fd < 0) return e;
  char head[kCardHeadRoom];
  long got = read_up_to(fd, head, sizeof head);
  platform_close(fd);  // only read from: nothing to lose
  return got > 0 && card_is_ours(head, static_cast<size_t>(got)) ? kEntryOurs : kEntryTheirs;
}

// The card directory as it is before anything is written: what the
// walk over its entries finds.
struct Survey {
  const char *dir;     // the card directory
  const Uuid *cards;   // the records' cards, sorted
  bool *taken;         // for each of cards: an entry of any kind has its name
  size_t count;        // how many cards
  Uuid *gone;          // cards of ours that no record makes
  size_t gone_count;   // how many
  size_t gone_room;    // room in gone
  size_t ours;         // cards of ours in all
  char blocked[48];    // a record's card name that is not a regular file,
                       // empty when there is none
  bool out_of_memory;  // gone could not grow
};

// Notes the card of ours u, which no record makes, as gone.
bool note_gone(Survey *s, const Uuid *u) {
  if (s->gone_count == s->gone_room) {
    size_t room = s->gone_room == 0 ? 64 : s->gone_room * 2;
    Uuid *p = static_cast<Uuid *>(realloc(s->gone, room * sizeof(Uuid)));
    if (p == nullptr) return false;
    s->gone = p;
    s->gone_room = room;
  }
  s->gone[s->gone_count++] = *u;
  return true;
}

// Looks at one entry of the directory for the survey.
bool survey_entry(const char *name, void *ctx) {
  Survey *s = static_cast<Survey *>(ctx);
  Uuid u;
  if (!card_name(name, &u)) return true;  // not a name we could have made
  char path[4096];
  if (!join(s->dir, name, path, sizeof path)) return true;
  const Uuid *card = static_cast<const Uuid *>(
      bsearch(&u, s->cards, s->count, sizeof u, compare_uuids));
  if (card != nullptr) s->taken[card - s->cards] = true;
  Entry e = look_at(path);
  if (e == kEntryForeign) {
    if (card == nullptr) {
      char what[96];
      snprintf(what, sizeof what, "%s: %s", name, _(kNotRegular));
      say_problem(s->dir, what);
    } else if (s->blocked[0] == '\0') {
      snprintf(s->blocked, sizeof s->blocked, "%s", name);
    }
  }
  if (e != kEntryOurs) return true;
  s->ours++;
  if (card == nullptr && !note_gone(s, &u)) {
    s->out_of_memory = true;
    return false;
  }
  return true;
}

// Walks the directory into *s, whose dir, cards, taken and count are
// set. Returns false, with the reason in err, when it cannot be read.
bool survey_dir(Survey *s, char *err, size_t n) {
  s->gone = nullptr;
  s->gone_count = s->gone_room = s->ours = 0;
  s->blocked[0] = '\0';
  s->out_of_memory = false;
  if (!platform_list_dir(s->dir, survey_entry, s) && !s->out_of_memory) {
    snprintf(err, n, "%s", platform_error_text(platform_last_error()));
    return false;
  }
  if (s->out_of_memory) snprintf(err, n, _("out of memory"));
  return !s->out_of_memory;
}

// Says that the card name in dir is left as it is, for what, and counts
// it in *theirs.
void leave_card(const char *dir, const char *name, const char *what, size_t *theirs) {
  char text[400];
  snprintf(text, sizeof text, "%s: %s", name, what);
  say_problem(dir, text);
  ++*theirs;
}

// Writes the card of record i to dir unless its file holds it already,
// or holds a card that is not this program's, or one we cannot read:
// that one is named, left as it is, and counted in *theirs. A card of
// ours is replaced only while it holds what was read of it, and a new
// one is made only under a name nothing has: a file another program
// puts there meanwhile is never written over.
bool put_card(const RecordFile *f, size_t i, const char *dir, Output *card, size_t *theirs,
              char *err, size_t n) {
  char uid[kUidRoom];
  card->len = 0;
  RecordText t;
  record_text(f, i, &t);
  card_uid(&t, i, uid);
  if (!write_vcard(card, &t, i, uid, 3, kCardProdid)) return true;  // a record with no card
  if (card->failed) {
    snprintf(err, n, _("out of memory"));
    return false;
  }
  char name[64], path[4096];
  snprintf(name, sizeof name, "%s.vcf", uid + strlen("urn:uuid:"));
  if (!join(dir, name, path, sizeof path)) {
    snprintf(err, n, _("%s: the path is too long"), name);
    return false;
  }
  CardFile old;
  int error = 0;
  CardFound got = read_card_file(path, &old, &error);
  CardPut put;
  if (got == kCardGone) {
    put = create_card_file(path, card->data, card->len, &error);
    if (put == kCardPutChanged)
      leave_card(dir, name, _("a file appeared under the card's name meanwhile, left as it is"),
                 theirs);
  } else if (got == kCardUnreadable) {
    if (error == ELOOP || error == EMLINK || error == EISDIR || error == EINVAL || error == ENXIO) {
      snprintf(err, n, "%s: %s", name, _(kNotRegular));
      return false;
    }
    // Too large to be one of ours, or one we may not read: not ours to
    // write over.
    leave_card(dir, name, _("a card this program did not write, left as it is"), theirs);
    return true;
  } else {
    bool same = old.bytes.len == card->len &&
                (card->len == 0 || memcmp(old.bytes.data, card->data, card->len) == 0);
    size_t head = old.bytes.len < kCardHeadRoom ? old.bytes.len : kCardHeadRoom;
    if (same) {
      put = kCardPutDone;  // its time stays, and a sync tool sees nothing new
    } else if (old.bytes.data == nullptr || !card_is_ours(old.bytes.data, head)) {
      leave_card(dir, name, _("a card this program did not write, left as it is"), theirs);
      put = kCardPutDone;
    } else {
      put = replace_card_file(path, &old, card->data, card->len, &error);
      if (put == kCardPutChanged)
        leave_card(dir, name, _("changed by another program meanwhile, left as it is"), theirs);
    }
    free_card_file(&old);
  }
  if (put == kCardPutFailed) {
    snprintf(err, n, "%s: %s", name,
             error == EINVAL || error == EISDIR ? _(kNotRegular) : platform_error_text(error));
    return false;
  }
  return true;
}

// Removes the cards of ours in s that no record makes.
bool remove_gone(const Survey *s, char *err, size_t n) {
  for (size_t k = 0; k < s->gone_count; k++) {
    char name[48], path[4096];
    const unsigned char *b = s->gone[k].bytes;
    snprintf(name, sizeof name,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x.vcf", b[0],
             b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
             b[14], b[15]);
    if (!join(s->dir, name, path, sizeof path)) continue;  // found there, so it fits
    if (!platform_remove_file(path)) {
      snprintf(err, n, "%s: %s", name, platform_error_text(platform_last_error()));
      return false;
    }
  }
  return true;
}

// The UUIDs of the records' cards into cards (room for f->count), sorted;
// returns how many. A record whose every field is empty has no card.
size_t record_cards(const RecordFile *f, Uuid *cards) {
  char uid[kUidRoom];
  RecordText t;
  size_t made = 0;
  for (size_t i = 0; i < f->count; i++) {
    record_text(f, i, &t);
    if (!record_has_text(&t)) continue;
    card_uid(&t, i, uid);
    parse_uuid(uid + strlen("urn:uuid:"), &cards[made++]);
  }
  qsort(cards, made, sizeof(Uuid), compare_uuids);
  return made;
}

// True when the survey allows the run to go on: no record's card name
// is taken by something that is not a regular file, and, unless force,
// no more than half of the cards of ours go, not counting those that a
// card under a new name replaces.
bool may_go_on(const Survey *s, bool force, char *err, size_t n) {
  if (s->blocked[0] != '\0') {
    snprintf(err, n, _("%s: %s; no card was written or removed"), s->blocked, _(kNotRegular));
    return false;
  }
  size_t made = 0;  // cards under names that nothing had
  for (size_t k = 0; k < s->count; k++) made += !s->taken[k];
  size_t lost = s->gone_count > made ? s->gone_count - made : 0;
  if (force || 2 * lost <= s->ours) return true;
  snprintf(err, n,
           _("%zu of its %zu cards would be removed, more than half; --force allows it (no card "
           "was written or removed)"),
           s->gone_count, s->ours);
  return false;
}

}  // namespace

bool card_is_ours(const char *head, size_t len) {
  static const char kBegin[] = "BEGIN:VCARD\r\n";
  const size_t begin_len = sizeof kBegin - 1, prodid_len = sizeof kOurProdidLine - 1;
  if (len < begin_len || memcmp(head, kBegin, begin_len) != 0) return false;
  char start[sizeof kOurProdidLine];  // the start of the line, unfolded
  for (size_t at = begin_len; at < len;) {
    size_t line_len = 0, p = at;
    for (; p < len; p++) {
      if (head[p] == '\r' && p + 1 < len && head[p + 1] == '\n') {
        if (p + 2 < len && (head[p + 2] == ' ' || head[p + 2] == '\t')) {
          p += 2;  // a fold: the line goes on after the space
          continue;
        }
        break;
      }
      if (line_len < sizeof start) start[line_len] = head[p];
      line_len++;
    }
    if (p >= len) return false;  // a line the head cuts off, or no end
    if (line_len == 9 && memcmp(start, "END:VCARD", 9) == 0) return false;
    if (line_len >= prodid_len && memcmp(start, kOurProdidLine, prodid_len) == 0) return true;
    at = p + 2;
  }
  return false;
}


bool write_vdir(const RecordFile *f, const char *dir, bool force, char *err, size_t n) {
  if (!platform_make_dirs(dir)) {
    snprintf(err, n, "%s", platform_error_text(platform_last_error()));
    return false;
  }
  size_t room = f->count > 0 ? f->count : 1;
  Uuid *cards = static_cast<Uuid *>(malloc(room * sizeof(Uuid)));
  bool *taken = static_cast<bool *>(calloc(room, sizeof(bool)));
  if (cards == nullptr || taken == nullptr) {
    free(cards);
    free(taken);
    snprintf(err, n, _("out of memory"));
    return false;
  }
  char state[4096];
  if (!join(dir, kSyncStateName, state, sizeof state)) state[0] = '\0';
  int error = 0;
  int fd = state[0] == '\0' ? -1 : platform_open_regular(state, &error);
  if (fd >= 0 || (state[0] != '\0' && error != ENOENT)) {
    if (fd >= 0) platform_close(fd);  // only opened: nothing to lose
    free(cards);
    free(taken);
    snprintf(err, n, "%s",
             _("the directory is kept in step with a record file by --sync; a card written "
               "anew would lose what --sync keeps (nothing was written)"));
    return false;
  }
  size_t card_count = record_cards(f, cards);
  // Everything is looked at before anything is written: a run refused
  // leaves the directory as it was.
  Survey s;
  s.dir = dir;
  s.cards = cards;
  s.taken = taken;
  s.count = card_count;
  bool ok = survey_dir(&s, err, n) && may_go_on(&s, force, err, n);
  size_t theirs = 0;
  if (ok) {
    Output card;
    output_to_memory(&card);
    for (size_t i = 0; ok && i < f->count; i++) ok = put_card(f, i, dir, &card, &theirs, err, n);
    output_discard(&card);
  }
  // Only now, with every card in place, are the gone ones removed.
  ok = ok && remove_gone(&s, err, n);
  if (ok && theirs > 0) {
    snprintf(err, n, _("%zu card%s of others left where a record's card would go"), theirs,
             theirs == 1 ? "" : "s");
    ok = false;
  }
  free(s.gone);
  free(cards);
  free(taken);
  return ok;
}
