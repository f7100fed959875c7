// The two-way sync: the record file, the card directory and the state
// the last sync left, matched contact by contact (a record by its place,
// a card by its file name), each field merged on its own and each change
// carried to the other side. Gathering a card (read_card), putting one
// (put_card) and removing one (remove_card) are each one function: the
// only places the directory's cards are read, written or removed.
#include "sync/run.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec.h"
#include "contact.h"
#include "encoding_names.h"
#include "hold_book.h"
#include "i18n.h"
#include "import.h"
#include "messages.h"
#include "platform.h"
#include "read/readers.h"
#include "sync/card_edit.h"
#include "sync/state.h"
#include "texts.h"
#include "write/card_file.h"
#include "write/formats.h"
#include "write/vdir.h"
#include "write/whole_file.h"
#include "xinxi.h"

const char kSyncStateName[] = ".addressbook-sync";

namespace {

// Stands for "no place" among places.
const size_t kNoPlace = static_cast<size_t>(-1);

// A card file of the directory.
struct Card {
  char name[kCardNameRoom];  // its file name
  WholeFile bytes;           // what it holds
  bool unreadable;           // it is there but could not be read: left
                             // as it is, and never taken as removed
  bool changed_meanwhile;    // another program wrote or removed it while
                             // the sync ran: left for the next sync
  char uid[128];             // its UID, empty when it has none
  bool fits;                 // it is one contact a record holds
  Fields values;             // then: the record it comes to
  size_t from[kFieldCount];  // and where each number's and the e-mail's
                             // line starts in bytes, plus 1; 0 none
  char digest[41];           // and their digest
  FileIdentity stamp;        // the file as it was read
  char bytes_digest[41];     // not fits: the SHA-1 of its bytes
  bool broken;               // not fits: it is not a card this program reads
  char why[300];             // not fits: why
  bool unread;               // the state's entry knows the file as it is:
                             // values are that entry's, bytes not read yet
  int known;                 // the state's entry naming it, -1 for none
  int record;                // the record it is paired with, -1 for none
};

// What the sync works on.
struct Sync {
  const Options *opt;         // the command line
  char path[4096];            // scratch room for a path in the directory
  char canonical[kStatePathRoom];  // FILE's canonical path, "" not known
  Encoding encoding;          // FILE's encoding
  Fields records[kCapacity * 2];  // FILE's records, then those added
  bool removed[kCapacity * 2];    // the record is to go
  int record_known[kCapacity * 2];  // its state entry, -1 for none
  size_t record_count;        // records in all
  size_t record_start;        // records FILE holds now
  bool records_changed;       // FILE is to be written
  StateHead head;             // what the state says of FILE
  Known *known;               // the state as read, sorted by card name
  size_t known_count;         // entries in known
  Known *next;                // the state to write; a place there is the
                              // record's in records until it is written
  size_t next_count;          // entries in next
  size_t next_room;           // room in next
  Card *cards;                // the directory's card files
  size_t card_count;          // how many
  size_t card_room;           // room in cards
  Card **known_card;          // the card of each state entry, or null
  size_t renamed;             // records at a known place whose name and
                              // first number both changed
  size_t from_dir;            // records changed or added from cards
  size_t to_dir;              // cards written from records
  size_t removed_count;       // cards and records removed
  size_t conflicts;           // fields and contacts left in conflict
  size_t unfit;               // cards FILE cannot hold
  int64_t read_start;         // when this run began reading the cards
  bool restamp;               // a card the state knows as it is was read
                              // only for want of a later stamp
  bool left;                  // a contact was left as it is: status 1
  bool failed;                // something failed: nothing more is done
};

// One card in the card file's contact sink.
struct CardRead {
  Contact first;  // the first contact
  size_t count;   // contacts read
  bool bad;       // a fault in it
  char why[160];  // what the fault is
};

bool take_card(void *ctx, const Contact *c) {
  CardRead *r = static_cast<CardRead *>(ctx);
  if (r->count++ == 0) r->first = *c;
  return true;
}

bool bad_card(void *ctx, size_t, size_t, const char *why, bool) {
  CardRead *r = static_cast<CardRead *>(ctx);
  if (!r->bad) snprintf(r->why, sizeof r->why, "%s", why);
  r->bad = true;
  return false;
}

bool dir_path(Sync *s, const char *name) {
  int len = snprintf(s->path, sizeof s->path, "%s/%s", s->opt->sync, name);
  return len > 0 && static_cast<size_t>(len) < sizeof s->path;
}

// A value in UTF-8 as the console shows it, into out (room for n);
// "nothing" for an empty one.
const char *shown_value(const char *utf8, char *out, size_t n) {
  if (utf8[0] == '\0') return _("nothing");
  long len = convert_text(kUtf8, current_encoding(), utf8, strlen(utf8), out, n - 1, nullptr);
  if (len < 0) return utf8;
  out[len] = '\0';
  return out;
}

// With --dry-run, names on standard output what would happen to the
// contact name (UTF-8): "NAME: what".
void tell(Sync *s, const char *name, const char *what) {
  if (!s->opt->dry_run) return;
  char shown[kFieldTextRoom * 2];
  char line[800];
  snprintf(line, sizeof line, "%s: %s", name[0] != '\0' ? shown_value(name, shown, sizeof shown)
                                                          : _("(no name)"), what);
  say_line(1, line);
}

// With --dry-run, names a field's value going one way: "phone 2 010-5555
// → the directory".
void tell_field(Sync *s, const char *name, int k, const char *value, bool to_dir) {
  if (!s->opt->dry_run) return;
  char shown[kFieldTextRoom * 2], what[400];
  snprintf(what, sizeof what, to_dir ? _("%s %s → the directory") : _("%s %s → %s"),
           field_name(static_cast<Field>(k)), shown_value(value, shown, sizeof shown),
           s->opt->file);
  tell(s, name, what);
}

// Tells what card c comes to as a record in FILE's encoding, or why it
// cannot be one.
void judge_card(Sync *s, Card *c) {
  if (c->unread) {
    // Known as it is: a card FILE cannot hold stays one (but for one
    // that only found FILE full: its values are kept to try again).
    const Known *was = &s->known[c->known];
    c->values = was->card_values;
    bool any = false;
    for (int k = 0; k < kFieldCount; k++) any = any || c->values.text[k][0] != '\0';
    c->fits = !was->unfit || (was->place < 0 && any);
    c->broken = false;
    if (was->unfit) memcpy(c->bytes_digest, was->unfit_bytes, sizeof c->bytes_digest);
    fields_digest(&c->values, c->digest);
    return;
  }
  c->fits = false;
  CardRead r;
  memset(&r, 0, sizeof r);
  ContactSink sink = {take_card, bad_card, &r};
  read_vcards(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, &sink, nullptr);
  card_uid_of(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, c->uid,
              sizeof c->uid);
  char why[300] = "";
  if (r.bad) {
    snprintf(why, sizeof why, "%s", _(r.why));
  } else if (r.count != 1) {
    snprintf(why, sizeof why, _("%zu cards in one file"), r.count);
  } else {
    ContactFields f;
    contact_fields(&r.first, &f);
    char rec[kRecordSize] = {};
    if (!f.holds_any) snprintf(why, sizeof why, "%s", _("nothing in it a record holds"));
    for (int k = 0; k < kFieldCount && why[0] == '\0'; k++) {
      char reason[160];
      if (!fit_field(s->encoding, &f.field[k], static_cast<Field>(k), rec, reason, sizeof reason))
        snprintf(why, sizeof why, "%s: %s", field_name(static_cast<Field>(k)), reason);
    }
    memcpy(c->from, f.from, sizeof c->from);
    for (int k = 0; k < kFieldCount && why[0] == '\0'; k++) {
      const char *v = rec + kFieldPlaces[k].offset;
      long n = convert_text(s->encoding, kUtf8, v, strnlen(v, kFieldPlaces[k].width),
                            c->values.text[k], kFieldTextRoom - 1, nullptr);
      if (n < 0) n = 0;
      c->values.text[k][n] = '\0';
    }
  }
  if (why[0] != '\0') {
    c->broken = r.bad;
    snprintf(c->why, sizeof c->why, "%s", why);
    return;
  }
  c->fits = true;
  fields_digest(&c->values, c->digest);
}

// Why a card file that is there cannot be read, as said of it.
const char *unreadable_reason(int error) {
  switch (error) {
    case ELOOP:
    case EMLINK:
    case EISDIR:
    case EINVAL:
    case ENXIO: return _("not a regular card file, left as it is");
    case EFBIG: return _("larger than a card may be (16 MiB), left as it is");
    default: break;
  }
  static char text[300];
  snprintf(text, sizeof text, _("%s; the card cannot be read, and it is left as it is"),
           platform_error_text(error));
  return text;
}

int compare_known(const void *a, const void *b) {
  return strcmp(static_cast<const Known *>(a)->name, static_cast<const Known *>(b)->name);
}

// The state's entry for the card file name, -1 for none.
int known_named(const Sync *s, const char *name) {
  if (s->known_count == 0) return -1;
  Known key;
  snprintf(key.name, sizeof key.name, "%s", name);
  const Known *k = static_cast<const Known *>(
      bsearch(&key, s->known, s->known_count, sizeof(Known), compare_known));
  return k == nullptr ? -1 : static_cast<int>(k - s->known);
}

// True when the state knows card c, as its bytes are now, as one FILE
// cannot hold: it was named then.
bool seen_unfit(const Sync *s, Card *c) {
  if (c->unread) return true;  // known as it is: bytes_digest is the state's
  bytes_digest(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, c->bytes_digest);
  int k = known_named(s, c->name);
  return k >= 0 && s->known[k].unfit && strcmp(s->known[k].unfit_bytes, c->bytes_digest) == 0;
}

// Says why card c is not a contact FILE takes: a card this program
// cannot read, every time (status 1); a card FILE cannot hold when the
// sync first sees it and whenever it changes, counted.
void say_unfit(Sync *s, Card *c) {
  char text[600];
  dir_path(s, c->name);
  if (c->broken) {
    snprintf(text, sizeof text, _("%s; not a card this program can read, left as it is"), c->why);
    say_problem(s->path, text);
    s->left = true;
    return;
  }
  s->unfit++;
  if (seen_unfit(s, c)) return;
  snprintf(text, sizeof text, _("%s; %s cannot hold it, and it is left as it is"), c->why,
           s->opt->file);
  say_problem(s->path, text);
}

// What became of a card file looked for.
enum CardLook {
  kLookRead,        // read, or known as it is (c->unread)
  kLookUnreadable,  // there, but it cannot be read: named, left as it is
  kLookGone,        // no file of that name (ENOENT)
};

// Reads the card c's file: its identity, and its bytes unless the state
// knows the file as it is (the same device, inode, size and times, both
// older than the moment the state's run began reading the cards: a card
// changed after that moment, even in the same tick as the stamp it was
// read with, has a later change time) and may_skip. A card that is there
// but cannot be read is named and c->unreadable set.
CardLook read_card(Sync *s, Card *c, bool may_skip) {
  int error = ENAMETOOLONG;
  if (!dir_path(s, c->name)) {
    say_problem(c->name, unreadable_reason(error));
    c->unreadable = true;
    s->left = true;
    return kLookUnreadable;
  }
  int k = known_named(s, c->name);
  const Known *was = k >= 0 ? &s->known[k] : nullptr;
  FileIdentity now;
  if (was != nullptr && (was->unfit || was->card_values_known) && was->id.inode != 0 &&
      card_file_identity(s->path, &now, &error) && same_identity(&was->id, &now)) {
    if (may_skip && card_may_go_unread(&now, &was->id, s->head.written_ns)) {
      c->stamp = now;
      c->unread = true;
      return kLookRead;
    }
    // Known as it is, but stamped too late to be trusted by that state: a
    // state stamped now trusts it.
    if (now.modified_ns < s->read_start && now.changed_ns < s->read_start) s->restamp = true;
  }
  c->unread = false;
  CardFile file;
  CardFound got = read_card_file(s->path, &file, &error);
  if (got == kCardGone) return kLookGone;
  if (got == kCardUnreadable) {
    say_problem(s->path, unreadable_reason(error));
    c->unreadable = true;
    s->left = true;
    return kLookUnreadable;
  }
  c->bytes = file.bytes;
  c->stamp = file.identity;
  return kLookRead;
}
bool gather(const char *name, void *ctx) {
  Sync *s = static_cast<Sync *>(ctx);
  size_t len = strlen(name);
  if (len < 5 || len >= kCardNameRoom || strcmp(name + len - 4, ".vcf") != 0) return true;
  if (s->card_count == s->card_room) {
    size_t room = s->card_room == 0 ? 32 : 2 * s->card_room;
    Card *p = static_cast<Card *>(realloc(s->cards, room * sizeof(Card)));
    if (p == nullptr) return false;
    s->cards = p;
    s->card_room = room;
  }
  Card *c = &s->cards[s->card_count];
  memset(c, 0, sizeof *c);
  memcpy(c->name, name, len + 1);
  c->known = c->record = -1;
  // A card removed since the listing is not one; one that is there but
  // cannot be read is kept as one that is there, and left as it is.
  if (read_card(s, c, true) == kLookGone) return true;
  s->card_count++;
  return true;
}

int compare_cards(const void *a, const void *b) {
  return strcmp(static_cast<const Card *>(a)->name, static_cast<const Card *>(b)->name);
}

// The last name of path.
const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
#ifdef _WIN32
  const char *back = strrchr(path, '\\');
  if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
#endif
  return slash != nullptr ? slash + 1 : path;
}

// Says that FILE is refused, the state having paired its contacts with
// another; what says how FILE differs.
void say_other_file(Sync *s, const char *what) {
  size_t paired = 0;
  for (size_t k = 0; k < s->known_count; k++) paired += s->known[k].place >= 0 || s->head.version < 2;
  char text[600];
  snprintf(text, sizeof text, _("%s; the last sync of %s paired %zu contacts with %s"), what,
           s->opt->sync, paired, s->head.file[0] != '\0' ? base_name(s->head.file) : _("another file"));
  say_problem(s->opt->file, text);
}

// Reads FILE's records into s; false, having said why, when it cannot.
// FILE is read in the encoding -e names, else in the one the state
// remembers (taking the other when FILE now reads only as that, said
// once), else as guessed (a close call said).
bool read_records(Sync *s) {
  const Options &opt = *s->opt;
  InputEncoding remembered = kInputAuto;
  if (opt.encoding == kInputAuto && s->head.encoding[0] != '\0' &&
      !encoding_by_name(s->head.encoding, &remembered))
    remembered = kInputAuto;
  InputEncoding wanted = opt.encoding != kInputAuto ? opt.encoding : remembered;
  switch (wanted) {
    case kInputUtf8: s->encoding = kUtf8; break;
    case kInputGbk: s->encoding = kGbk; break;
    case kInputGb18030: s->encoding = kGb18030; break;
    case kInputAuto: s->encoding = platform_console_encoding(); break;
  }
  RecordFile f;
  RecordError e;
  char err[512];
  if (!read_record_file(opt.file, kCapacity, true, &f, &e)) {
    if (e.problem == kProblemOpen && e.error_number == ENOENT) {
      if (s->known_count == 0) return true;  // made new
      // A mistyped FILE must not empty the phone, --force or not.
      say_other_file(s, _("no such file"));
      return false;
    }
    describe_problem(&e, err, sizeof err);
    say_problem(opt.file, err);
    return false;
  }
  if (platform_canonical_path(opt.file, s->canonical, sizeof s->canonical) &&
      s->head.file[0] != '\0' && s->known_count > 0 && strcmp(s->canonical, s->head.file) != 0 &&
      !opt.force) {
    say_other_file(s, _("not the file the last sync paired; --force allows it (nothing changed)"));
    free_record_file(&f);
    return false;
  }
  bool settled = settle_record_file(&f, kCapacity, wanted, kUtf8, false, &e);
  if (!settled && remembered != kInputAuto && opt.encoding == kInputAuto) {
    // Saved from a console of the other encoding: FILE's encoding changed.
    settled = settle_record_file(&f, kCapacity, kInputAuto, kUtf8, false, &e);
    if (settled && f.count > 0 && f.encoding != s->encoding) {
      snprintf(err, sizeof err, _("now reads only as %s, not as %s; read and written as %s"),
               encoding_name(f.encoding), encoding_name(s->encoding), encoding_name(f.encoding));
      say_problem(opt.file, err);
    }
  }
  if (!settled) {
    describe_problem(&e, err, sizeof err);
    say_problem(opt.file, err);
    free_record_file(&f);
    return false;
  }
  if (f.guess_close && wanted == kInputAuto) {
    snprintf(err, sizeof err, _("the encoding is hard to tell; read as %s (-e says which it is)"),
             encoding_name(f.encoding));
    say_problem(opt.file, err);
  }
  bool ascii = true;
  for (size_t i = 0; i < f.count; i++) {
    RecordText t;
    record_text(&f, i, &t);
    for (int k = 0; k < kFieldCount; k++) {
      size_t n = t.length[k] < kFieldTextRoom ? t.length[k] : kFieldTextRoom - 1;
      memcpy(s->records[i].text[k], t.field[k], n);
      s->records[i].text[k][n] = '\0';
      for (size_t b = 0; b < n; b++) ascii = ascii && static_cast<unsigned char>(t.field[k][b]) < 0x80;
    }
    s->record_known[i] = -1;
  }
  // A file of ASCII alone reads as any encoding: it stays in the one
  // named, remembered or the console's.
  if (!ascii) s->encoding = f.encoding;
  s->record_count = s->record_start = f.count;
  free_record_file(&f);
  return true;
}

// Reads the state file; an unreadable one is said and taken as none.
bool read_state(Sync *s) {
  if (!dir_path(s, kSyncStateName)) return false;
  int error = 0;
  int fd = platform_open_regular(s->path, &error);
  if (fd < 0) {
    if (error == ENOENT) return true;
    say_problem(s->path, platform_error_text(error));
    return false;
  }
  WholeFile w = {nullptr, 0, 0};
  bool ok = read_to_end(fd, 4096, &w, &error);
  if (!platform_close(fd) && ok) ok = false;
  size_t lines = 0;
  for (size_t i = 0; ok && i < w.len; i++) lines += w.data[i] == '\n';
  if (ok) {
    s->known = static_cast<Known *>(calloc(lines + 1, sizeof(Known)));
    if (s->known == nullptr) {
      say_problem(s->path, _("out of memory"));
      free_whole_file(&w);
      return false;
    }
  }
  if (ok && !parse_sync_state(w.data != nullptr ? w.data : "", w.len, &s->head, s->known,
                              lines + 1, &s->known_count)) {
    say_problem(s->path, _("not a sync state this program wrote; nothing changed"));
    ok = false;
  } else if (!ok) {
    say_problem(s->path, platform_error_text(error));
  }
  free_whole_file(&w);
  if (ok && s->known_count > 1) qsort(s->known, s->known_count, sizeof(Known), compare_known);
  return ok;
}

// The card named name (the cards sorted by name), or null.
Card *card_named(Sync *s, const char *name) {
  Card key;
  memcpy(key.name, name, strnlen(name, sizeof key.name - 1));
  key.name[strnlen(name, sizeof key.name - 1)] = '\0';
  if (s->card_count == 0) return nullptr;
  return static_cast<Card *>(bsearch(&key, s->cards, s->card_count, sizeof(Card), compare_cards));
}

bool same_field(const Fields *a, const Fields *b, int k) {
  return strcmp(a->text[k], b->text[k]) == 0;
}

// True when record r is, field for field, what the state's entry k last
// saw of its record or what its card holds now.
bool is_as_known(const Sync *s, const Fields *r, size_t k) {
  const Card *c = s->known_card[k];
  return same_fields(r, &s->known[k].record) || (c != nullptr && c->fits && same_fields(r, &c->values));
}

// Pairs record i with the state's entry k.
void pair(Sync *s, size_t i, size_t k, bool *used) {
  used[k] = true;
  s->record_known[i] = static_cast<int>(k);
}

// Pairs records with the state's entries. A record is known by its
// place: the address book changes a record where it is or adds one at
// the end, and only the sync removes one. The record at an entry's place
// is that contact, whatever its fields became, unless it is none of what
// the entry knew and another record is exactly that (records moved, or a
// sync cut after it wrote FILE). What place cannot tell (a state of the
// old version, records beyond FILE's end) is paired by content: the same
// fields, then the same name and first number (a state of the old
// version: then the same name, then the same first number, as it did).
// The state's entries are paired with their cards by file name.
void match_known(Sync *s) {
  for (size_t k = 0; k < s->known_count; k++) {
    Card *c = card_named(s, s->known[k].name);
    s->known_card[k] = c;
    if (c != nullptr) c->known = static_cast<int>(k);
  }
  bool *used = static_cast<bool *>(calloc(s->known_count + 1, sizeof(bool)));
  if (used == nullptr) {
    s->failed = true;
    say_problem(nullptr, _("out of memory"));
    return;
  }
  for (size_t k = 0; k < s->known_count; k++) {
    if (!s->known[k].unfit || s->known[k].place >= 0) continue;
    // A card FILE never held: no record to pair; once it fits, a card
    // the state does not know.
    used[k] = true;
    Card *c = s->known_card[k];
    if (c != nullptr && c->fits) {
      c->known = -1;
      s->known_card[k] = nullptr;
    }
  }
  size_t count = s->record_start;
  auto at_place = [&](size_t k) -> long {
    long p = s->known[k].place;
    return p >= 0 && static_cast<size_t>(p) < count && s->record_known[p] < 0 ? p : -1;
  };
  // What the entry knew, at its place.
  for (size_t k = 0; k < s->known_count; k++) {
    long p = at_place(k);
    if (p >= 0 && is_as_known(s, &s->records[p], k)) pair(s, static_cast<size_t>(p), k, used);
  }
  // ... or elsewhere, when its place holds nothing of it.
  for (size_t k = 0; k < s->known_count; k++) {
    if (used[k] || s->known[k].place < 0) continue;
    long p = at_place(k);
    bool shares = false;
    for (int f = 0; p >= 0 && f < kFieldCount; f++)
      shares = shares || (s->records[p].text[f][0] != '\0' &&
                          same_field(&s->records[p], &s->known[k].record, f));
    if (shares) continue;
    for (size_t i = 0; i < count; i++)
      if (s->record_known[i] < 0 && is_as_known(s, &s->records[i], k)) {
        pair(s, i, k, used);
        break;
      }
  }
  // Changed where it is.
  for (size_t k = 0; k < s->known_count; k++) {
    if (used[k]) continue;
    long p = at_place(k);
    if (p < 0) continue;
    pair(s, static_cast<size_t>(p), k, used);
    const Fields *r = &s->records[p], *o = &s->known[k].record;
    if (!same_field(r, o, kFieldName) && !same_field(r, o, kFieldPhone1)) s->renamed++;
  }
  int passes = s->head.version >= 2 ? 2 : 4;
  for (int pass = 0; pass < passes; pass++) {
    for (size_t i = 0; i < count; i++) {
      if (s->record_known[i] >= 0) continue;
      const Fields *r = &s->records[i];
      for (size_t k = 0; k < s->known_count; k++) {
        if (used[k]) continue;
        const Fields *o = &s->known[k].record;
        bool name = r->text[kFieldName][0] != '\0' && same_field(r, o, kFieldName);
        bool phone = r->text[kFieldPhone1][0] != '\0' && same_field(r, o, kFieldPhone1);
        bool same = pass == 0   ? same_fields(r, o)
                    : pass == 1 ? name && phone
                    : pass == 2 ? name
                                : phone;
        if (!same) continue;
        pair(s, i, k, used);
        break;
      }
    }
  }
  free(used);
}

// Keeps in the state to write the contact of card name, its card's
// values card and its record's fields record, record i (-1 none), and
// the card file's stamp when its values are card (else null: the card is
// read again at the next sync).
void remember(Sync *s, const char *name, const Fields *card, const Fields *record, long i,
              const FileIdentity *stamp) {
  if (s->next_count == s->next_room) {
    s->failed = true;  // room was made for every card and record
    return;
  }
  Known *k = &s->next[s->next_count++];
  memset(k, 0, sizeof *k);
  snprintf(k->name, sizeof k->name, "%s", name);
  k->card_values = *card;
  k->card_values_known = true;
  fields_digest(card, k->card);
  k->record = *record;
  k->place = i;
  if (stamp != nullptr) k->id = *stamp;
}

// Keeps in the state to write that card c is one FILE cannot hold, as
// its file is now: with what the last sync saw of its contact (card,
// record, its record i) when it had one.
void remember_unfit(Sync *s, const Card *c, const Fields *card, const Fields *record, long i) {
  if (c->broken) {
    // Named at every run: a card the user is to mend.
    if (card != nullptr) remember(s, c->name, card, record, i, nullptr);
    return;
  }
  Fields none;
  memset(&none, 0, sizeof none);
  remember(s, c->name, card != nullptr ? card : &none, record != nullptr ? record : &none, i,
           &c->stamp);
  if (s->failed) return;
  Known *k = &s->next[s->next_count - 1];
  k->unfit = true;
  if (c->unread)
    memcpy(k->unfit_bytes, c->bytes_digest, sizeof k->unfit_bytes);
  else
    bytes_digest(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, k->unfit_bytes);
}

// What the state's entry k last saw of its card: the values it keeps,
// or (a state of the old version) the card's as they are when its digest
// is the same, else the record's.
Fields known_card_values(const Sync *s, size_t k, const Card *c) {
  const Known *was = &s->known[k];
  if (was->card_values_known) return was->card_values;
  if (c != nullptr && c->fits && strcmp(c->digest, was->card) == 0) return c->values;
  return was->record;
}

// Writes the card c (or, null, a new one for record i) with the values
// v, changing the lines of the fields changed says (all for a new card);
// what the card comes to then goes to after. The card-file layer: the
// only place a card is written.
bool put_card(Sync *s, Card *c, size_t i, const Fields *v, const bool *changed, Fields *after,
              FileIdentity *stamp) {
  if (c != nullptr && c->unread) {
    if (read_card(s, c, false) != kLookRead) return false;
    judge_card(s, c);
    if (!c->fits) {
      say_unfit(s, c);
      return false;
    }
  }
  RecordText t;
  fields_text(v->text, &t);
  Output o;
  output_to_memory(&o);
  char name[kCardNameRoom];
  bool made;
  if (c != nullptr) {
    snprintf(name, sizeof name, "%s", c->name);
    made = edit_card(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, &t, i, changed,
                     c->from, &o);
  } else {
    // A new card's UID and name are random: they tell nothing of the
    // contact, and no card anyone made has them.
    char uuid[kUuidRoom], uid[kUidRoom];
    if (!new_card_uuid(uuid)) {
      say_problem(s->opt->sync, _("the system gives no random bytes for a new card's name"));
      s->failed = true;
      output_discard(&o);
      return false;
    }
    snprintf(uid, sizeof uid, "urn:uuid:%s", uuid);
    snprintf(name, sizeof name, "%s.vcf", uuid);
    made = write_vcard(&o, &t, i, uid, 3, kCardProdid);
  }
  if (!made || o.failed || !dir_path(s, name)) {
    output_discard(&o);
    return false;
  }
  if (c == nullptr) tell(s, v->text[kFieldName], _("a new card → the directory"));
  // The card is put in place only over the bytes the sync read, and a
  // new one only under a name nothing has.
  int error = 0;
  CardFile old = {c != nullptr ? c->bytes : WholeFile{nullptr, 0, 0},
                  c != nullptr ? c->stamp : FileIdentity{}};
  CardPut put = s->opt->dry_run ? kCardPutDone
                : c != nullptr  ? replace_card_file(s->path, &old, o.data, o.len, &error)
                                : create_card_file(s->path, o.data, o.len, &error);
  if (put == kCardPutChanged) {
    say_problem(s->path, c != nullptr ? _("changed while the sync ran; left for the next sync")
                                      : _("a file appeared under a new card's name; left as it is"));
    if (c != nullptr) c->changed_meanwhile = true;
    s->left = true;
    output_discard(&o);
    return false;
  }
  if (put == kCardPutFailed) {
    say_problem(s->path, platform_error_text(error));
    s->failed = true;
    output_discard(&o);
    return false;
  }
  s->to_dir++;
  memset(stamp, 0, sizeof *stamp);
  if (!s->opt->dry_run && !card_file_identity(s->path, stamp, &error))
    memset(stamp, 0, sizeof *stamp);
  Card read_back;
  memset(&read_back, 0, sizeof read_back);
  snprintf(read_back.name, sizeof read_back.name, "%s", name);
  read_back.bytes.data = o.data;
  read_back.bytes.len = o.len;
  judge_card(s, &read_back);
  *after = read_back.fits ? read_back.values : *v;
  if (c == nullptr) remember(s, name, after, v, static_cast<long>(i), stamp);
  output_discard(&o);
  return true;
}

// Removes the card c, unless it changed since it was read; contact names
// it for --dry-run. The card-file layer: the only place a card is removed.
bool remove_card(Sync *s, Card *c, const char *contact) {
  // A card the state knew as it is was not read: what is removed is
  // what is there now.
  if (c->unread) {
    CardLook look = read_card(s, c, false);
    if (look == kLookGone) return true;
    if (look != kLookRead) return false;
  }
  if (!dir_path(s, c->name)) return false;
  tell(s, contact, _("removed from the directory"));
  int error = 0;
  CardFile was = {c->bytes, c->stamp};
  CardPut put = s->opt->dry_run ? kCardPutDone : remove_card_file(s->path, &was, &error);
  if (put == kCardPutChanged) {
    say_problem(s->path, _("changed while the sync ran; left for the next sync"));
    c->changed_meanwhile = true;
    s->left = true;
    return false;
  }
  if (put == kCardPutFailed) {
    say_problem(s->path, platform_error_text(error));
    s->failed = true;
    return false;
  }
  s->removed_count++;
  return true;
}

// Adds a record of the card c's values at FILE's end; false, naming the
// card, when FILE is full.
bool add_record(Sync *s, Card *c) {
  size_t live = 0;
  for (size_t i = 0; i < s->record_count; i++) live += !s->removed[i];
  if (live >= static_cast<size_t>(kCapacity)) {
    // A card FILE cannot hold: named when first seen, and kept in mind.
    s->unfit++;
    if (!seen_unfit(s, c)) {
      dir_path(s, c->name);
      char text[200];
      snprintf(text, sizeof text,
               _("more than the %d contacts the address book holds; left as it is"), kCapacity);
      say_problem(s->path, text);
    }
    remember_unfit(s, c, &c->values, nullptr, -1);
    return false;
  }
  char what[300];
  snprintf(what, sizeof what, _("a new record → %s"), s->opt->file);
  tell(s, c->values.text[kFieldName], what);
  size_t i = s->record_count++;
  s->records[i] = c->values;
  s->removed[i] = false;
  s->record_known[i] = -1;
  c->record = static_cast<int>(i);
  s->records_changed = true;
  s->from_dir++;
  return true;
}

// Names the contact (by its name, else as its card's file) for a
// message: "NAME (DIR/CARD.vcf)".
void contact_where(Sync *s, const char *contact, const char *card, char *out, size_t n) {
  dir_path(s, card);
  char shown[kFieldTextRoom * 2];
  if (contact != nullptr && contact[0] != '\0')
    snprintf(out, n, "%s (%s)", shown_value(contact, shown, sizeof shown), s->path);
  else
    snprintf(out, n, "%s", s->path);
}

void say_conflict(Sync *s, const char *contact, const char *card, const char *what) {
  char where[kFieldTextRoom + sizeof s->path + 4];
  contact_where(s, contact, card, where, sizeof where);
  char text[600];
  snprintf(text, sizeof text, _("%s; left as it is (--prefer file or --prefer dir settles it)"),
           what);
  say_problem(where, text);
  s->left = true;
  s->conflicts++;
}

// A field changed on both sides, differently.
void say_field_conflict(Sync *s, const char *contact, const char *card, int k, const char *in_file,
                        const char *in_dir) {
  char what[400], file_value[kFieldTextRoom * 2], dir_value[kFieldTextRoom * 2];
  snprintf(what, sizeof what, _("%s: %s in %s, %s in the directory"),
           field_name(static_cast<Field>(k)),
           shown_value(in_file, file_value, sizeof file_value), s->opt->file,
           shown_value(in_dir, dir_value, sizeof dir_value));
  say_conflict(s, contact, card, what);
}

// Merges, field by field, record i and its card c against what the state
// last saw of them (base_record, base_card): a field changed on one side
// goes to the other; changed on both differently, it is a conflict that
// --prefer settles, else left as the state saw it so that it stays one.
// Then writes what changed to the card and the record, and keeps the
// outcome in the state to write.
void merge(Sync *s, const char *name, Card *c, size_t i, const Fields *base_record,
           const Fields *base_card) {
  Prefer prefer = s->opt->prefer;
  Fields record = s->records[i], card = c->values;
  Fields state_card = card;
  bool to_card[kFieldCount] = {}, conflict[kFieldCount] = {}, any_to_card = false;
  for (int k = 0; k < kFieldCount; k++) {
    bool in_file = !same_field(&record, base_record, k);
    bool in_dir = !same_field(&card, base_card, k);
    if (!in_file && !in_dir) continue;
    if (in_file && in_dir && same_field(&record, &card, k)) continue;
    bool take_file = in_file && (!in_dir || prefer == kPreferFile);
    bool take_dir = in_dir && (!in_file || prefer == kPreferDir);
    if (take_file) {
      to_card[k] = any_to_card = true;
      tell_field(s, record.text[kFieldName], k, record.text[k], true);
    } else if (take_dir) {
      tell_field(s, record.text[kFieldName], k, card.text[k], false);
      memcpy(record.text[k], card.text[k], kFieldTextRoom);
    } else {
      conflict[k] = true;
      say_field_conflict(s, record.text[kFieldName], name, k, record.text[k], card.text[k]);
    }
  }
  Fields state_record = record;
  if (!same_fields(&record, &s->records[i])) {
    s->records[i] = record;
    s->records_changed = true;
    s->from_dir++;
  }
  FileIdentity stamp = c->stamp;
  if (any_to_card && !put_card(s, c, i, &record, to_card, &state_card, &stamp)) {
    // Read only now, the card is one FILE cannot hold: kept as it was.
    // Changed by another program meanwhile (or unreadable now): the next
    // sync weighs it against what this one knew.
    if (!s->failed && (c->changed_meanwhile || c->unreadable))
      remember(s, name, base_card, base_record, static_cast<long>(i), nullptr);
    else if (!s->failed && !c->fits)
      remember_unfit(s, c, base_card, base_record, static_cast<long>(i));
    return;
  }
  bool any_conflict = false;
  for (int k = 0; k < kFieldCount; k++)
    if (conflict[k]) {
      any_conflict = true;
      memcpy(state_record.text[k], base_record->text[k], kFieldTextRoom);
      memcpy(state_card.text[k], base_card->text[k], kFieldTextRoom);
    }
  remember(s, name, &state_card, &state_record, static_cast<long>(i),
           any_conflict ? nullptr : &stamp);
}

// Works out and carries out what each contact the state knows needs.
void sync_known(Sync *s, const size_t *record_of) {
  Prefer prefer = s->opt->prefer;
  const bool all[kFieldCount] = {true, true, true, true};
  for (size_t k = 0; k < s->known_count && !s->failed; k++) {
    const Known *was = &s->known[k];
    Card *c = s->known_card[k];
    size_t i = record_of[k];
    bool has_record = i != static_cast<size_t>(-1);
    long place = has_record ? static_cast<long>(i) : -1;
    Fields base_card = known_card_values(s, k, c);
    if (was->unfit && was->place < 0) {
      // A card FILE cannot hold and never held: still one, or now an
      // unknown card (c is then null) the other side gets.
      if (c != nullptr && !c->fits) remember_unfit(s, c, nullptr, nullptr, -1);
      continue;
    }
    if (c != nullptr && c->unreadable) {
      // A card that cannot be read: the contact stays as the last sync
      // left it, its record in FILE.
      remember(s, was->name, &base_card, &was->record, place, nullptr);
      continue;
    }
    if (c != nullptr && !c->fits) {
      // A card FILE cannot hold: the contact stays as the last sync left it.
      remember_unfit(s, c, &base_card, &was->record, place);
      continue;
    }
    if (c == nullptr && !has_record) continue;  // gone on both sides
    if (c != nullptr && has_record) {
      c->record = static_cast<int>(i);
      merge(s, was->name, c, i, &was->record, &base_card);
      continue;
    }
    Fields after;
    FileIdentity stamp;
    if (c != nullptr) {  // the record is gone
      bool card_changed = !same_fields(&c->values, &base_card);
      if (!card_changed || prefer == kPreferFile) {
        if (remove_card(s, c, c->values.text[kFieldName]))
          c->record = -2;
        else if (c->changed_meanwhile)  // the next sync weighs the new card
          remember(s, was->name, &base_card, &was->record, -1, nullptr);
      } else if (prefer == kPreferDir) {
        if (add_record(s, c))
          remember(s, was->name, &c->values, &c->values, static_cast<long>(c->record), &c->stamp);
      } else {
        char what[300];
        snprintf(what, sizeof what, _("removed from %s but changed in the directory"),
                 s->opt->file);
        say_conflict(s, c->values.text[kFieldName], was->name, what);
        c->record = -2;
        remember(s, was->name, &base_card, &was->record, -1, nullptr);
      }
    } else {  // the card is gone
      bool record_changed = !same_fields(&s->records[i], &was->record);
      if (!record_changed || prefer == kPreferDir) {
        char what[300];
        snprintf(what, sizeof what, _("removed from %s"), s->opt->file);
        tell(s, s->records[i].text[kFieldName], what);
        s->removed[i] = true;
        s->records_changed = true;
        s->removed_count++;
      } else if (prefer == kPreferFile) {
        Card *none = nullptr;
        put_card(s, none, i, &s->records[i], all, &after, &stamp);
      } else {
        char what[300];
        snprintf(what, sizeof what, _("removed from the directory but changed in %s"),
                 s->opt->file);
        say_conflict(s, s->records[i].text[kFieldName], was->name, what);
        remember(s, was->name, &base_card, &was->record, place, nullptr);
      }
    }
  }
}

// True when record i's card would carry UID uid.
bool record_has_uid(const Sync *s, size_t i, const char *uid) {
  RecordText t;
  fields_text(s->records[i].text, &t);
  char mine[kUidRoom];
  card_uid(&t, i, mine);
  return strcmp(mine, uid) == 0;
}

// Pairs the records and the cards the state does not know: by UID, then
// by name and first number together (never by a number alone: two
// people may share a family's number); the rest are added to the other
// side. A pair is merged field by field with nothing to go by but that
// an empty field takes the other side's value.
void sync_unknown(Sync *s) {
  // Which records a card is paired with, kept as cards are paired (a
  // look over every card for each card and record was quadratic).
  bool taken[kCapacity * 2] = {};
  for (size_t c = 0; c < s->card_count; c++)
    if (s->cards[c].record >= 0) taken[s->cards[c].record] = true;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t c = 0; c < s->card_count; c++) {
      Card *card = &s->cards[c];
      // A card FILE cannot hold still claims its record by UID (a card
      // -f vdir made, which the phone lengthened): no second card is made.
      if (card->known >= 0 || card->record != -1 || card->unreadable) continue;
      if (!card->fits && (pass > 0 || card->broken)) continue;
      for (size_t i = 0; i < s->record_start; i++) {
        if (s->record_known[i] >= 0 || s->removed[i] || taken[i]) continue;
        const Fields *r = &s->records[i];
        bool same = pass == 0 ? card->uid[0] != '\0' && record_has_uid(s, i, card->uid)
                              : r->text[kFieldName][0] != '\0' &&
                                    same_field(r, &card->values, kFieldName) &&
                                    same_field(r, &card->values, kFieldPhone1);
        if (!same) continue;
        card->record = static_cast<int>(i);
        taken[i] = true;
        break;
      }
    }
  }
  const bool all[kFieldCount] = {true, true, true, true};
  for (size_t c = 0; c < s->card_count && !s->failed; c++) {
    Card *card = &s->cards[c];
    if (card->known >= 0) continue;
    if (card->unreadable) continue;  // named, left as it is
    if (!card->fits) {
      if (card->record >= 0) {
        const Fields *r = &s->records[card->record];
        remember_unfit(s, card, r, r, card->record);
      } else {
        remember_unfit(s, card, nullptr, nullptr, -1);
      }
      continue;
    }
    if (card->record == -1) {
      if (add_record(s, card))
        remember(s, card->name, &card->values, &card->values, static_cast<long>(card->record),
                 &card->stamp);
      continue;
    }
    size_t i = static_cast<size_t>(card->record);
    // Nothing was seen before: a field the two hold alike is as it was;
    // else an empty one is what changed, and two values are a conflict.
    Fields base;
    for (int k = 0; k < kFieldCount; k++)
      memcpy(base.text[k], same_field(&s->records[i], &card->values, k) ? card->values.text[k] : "",
             same_field(&s->records[i], &card->values, k) ? kFieldTextRoom : 1);
    merge(s, card->name, card, i, &base, &base);
  }
  for (size_t i = 0; i < s->record_start && !s->failed; i++) {
    if (s->record_known[i] >= 0 || s->removed[i]) continue;
    Fields after;
    FileIdentity stamp;
    if (!taken[i]) put_card(s, nullptr, i, &s->records[i], all, &after, &stamp);
  }
}

// True unless the run would remove more than half of the directory's
// cards or of FILE's records without --force.
bool may_remove(Sync *s, const size_t *record_of) {
  if (s->opt->force) return true;
  size_t cards_gone = 0, records_gone = 0;
  for (size_t k = 0; k < s->known_count; k++) {
    if (s->known[k].unfit && s->known[k].place < 0) continue;
    Card *c = card_named(s, s->known[k].name);
    bool has_record = record_of[k] != static_cast<size_t>(-1);
    if (c != nullptr && c->fits && !has_record) cards_gone++;
    if (c == nullptr && has_record) records_gone++;
  }
  const char *what = nullptr;
  char text[300];
  if (2 * cards_gone > s->card_count && cards_gone > 0) {
    snprintf(text, sizeof text, _("%zu of its %zu cards would be removed, more than half"),
             cards_gone, s->card_count);
    what = s->opt->sync;
  } else if (2 * records_gone > s->record_start && records_gone > 0) {
    snprintf(text, sizeof text, _("%zu of its %zu records would be removed, more than half"),
             records_gone, s->record_start);
    what = s->opt->file;
  }
  // Place is trusted while FILE looks like the file the address book
  // keeps: not when most records at a known place became someone else.
  size_t placed = 0;
  for (size_t k = 0; k < s->known_count; k++) placed += s->known[k].place >= 0;
  if (what == nullptr && s->renamed > 0 && 2 * s->renamed > placed) {
    snprintf(text, sizeof text,
             _("%zu of the %zu records the last sync knew changed both their name and their "
               "first number, more than half"),
             s->renamed, placed);
    what = s->opt->file;
  }
  if (what == nullptr) return true;
  size_t len = strlen(text);
  snprintf(text + len, sizeof text - len, "%s", _("; --force allows it (nothing changed)"));
  say_problem(what, text);
  return false;
}

// Writes FILE with the records that stay, in its encoding.
bool write_records_file(Sync *s) {
  char *bytes = static_cast<char *>(calloc(s->record_count + 1, kRecordSize));
  if (bytes == nullptr) {
    say_problem(s->opt->file, "out of memory");
    return false;
  }
  size_t n = 0;
  for (size_t i = 0; i < s->record_count; i++) {
    if (s->removed[i]) continue;
    char *rec = bytes + n++ * kRecordSize;
    for (int k = 0; k < kFieldCount; k++) {
      Value v;
      set_value(&v, s->records[i].text[k], strlen(s->records[i].text[k]));
      char why[160];
      if (!fit_field(s->encoding, &v, static_cast<Field>(k), rec, why, sizeof why))
        memset(rec + kFieldPlaces[k].offset, 0, kFieldPlaces[k].width);
    }
  }
  int error = 0;
  bool ok = platform_replace_file_telling(s->opt->file, bytes, n * kRecordSize, &error);
  if (!ok) say_problem(s->opt->file, platform_error_text(error));
  free(bytes);
  return ok;
}

// Writes the state, unless the file holds it already.
bool write_state(Sync *s) {
  // A place in next is one in records: made FILE's as written.
  size_t place[kCapacity * 2];
  for (size_t i = 0, n = 0; i < s->record_count; i++) place[i] = s->removed[i] ? kNoPlace : n++;
  for (size_t k = 0; k < s->next_count; k++) {
    long &p = s->next[k].place;
    if (p >= 0) p = place[p] == kNoPlace ? -1 : static_cast<long>(place[p]);
  }
  // The state as it stands, kept when it says all this already.
  StateHead head;
  memset(&head, 0, sizeof head);
  head.version = 2;
  snprintf(head.file, sizeof head.file, "%s", s->canonical[0] != '\0' ? s->canonical : s->head.file);
  const char *encoding = s->encoding == kGbk ? "gbk" : s->encoding == kGb18030 ? "gb18030" : "utf-8";
  snprintf(head.encoding, sizeof head.encoding, "%s", encoding);
  head.written_ns = s->head.written_ns;
  Output o;
  output_to_memory(&o);
  write_sync_state(&head, s->next, s->next_count, &o);
  if (o.failed || !dir_path(s, kSyncStateName)) {
    output_discard(&o);
    return false;
  }
  WholeFile w = {nullptr, 0, 0};
  int error = 0;
  bool same = s->head.version == 2 && !s->restamp && read_whole_file(s->path, &w, &error) &&
              w.len == o.len && (o.len == 0 || memcmp(w.data, o.data, o.len) == 0);
  free_whole_file(&w);
  if (!same) {
    // Stamped with the moment the cards began to be read: a card changed
    // after it, by the phone or by this run, is newer than the state.
    output_discard(&o);
    output_to_memory(&o);
    head.written_ns = s->read_start;
    write_sync_state(&head, s->next, s->next_count, &o);
  }
  bool ok = same || (!o.failed && platform_replace_entry(s->path, o.data, o.len));
  if (!ok) say_problem(s->path, platform_error_text(platform_last_error()));
  output_discard(&o);
  return ok;
}

// After a sync that changed anything, one line on standard error: "FILE
// ⇄ DIR: 2 from the directory, 1 to it, 1 removed, 1 conflict, 3 the
// file cannot hold"; nothing when nothing changed.
void say_summary(const Sync *s) {
  if (s->from_dir + s->to_dir + s->removed_count == 0) return;
  char parts[600] = "";
  size_t len = 0;
  auto part = [&](size_t n, const char *format) {
    if (n == 0 || len >= sizeof parts) return;
    // Between two parts: ", ".
    int m = snprintf(parts + len, sizeof parts - len, "%s", len > 0 ? _(", ") : "");
    if (m > 0) len += static_cast<size_t>(m);
    if (len >= sizeof parts) return;
    m = snprintf(parts + len, sizeof parts - len, format, n);
    if (m > 0) len += static_cast<size_t>(m);
  };
  part(s->from_dir, _("%zu from the directory"));
  part(s->to_dir, _("%zu to it"));
  part(s->removed_count, _("%zu removed"));
  part(s->conflicts, s->conflicts == 1 ? _("%zu conflict") : _("%zu conflicts"));
  part(s->unfit, _("%zu the file cannot hold"));
  char line[1200];
  snprintf(line, sizeof line, _("%s ⇄ %s: %s"), s->opt->file, s->opt->sync, parts);
  say_line(2, line);
}

}  // namespace

int sync_contacts(const Options &opt) {
  int64_t started = platform_now_ns();
  if (!opt.dry_run && !platform_make_dirs(opt.sync)) {
    say_problem(opt.sync, platform_error_text(platform_last_error()));
    return 1;
  }
  // A dry run writes nothing: it holds FILE for reading only, so that no
  // address book saves to it meanwhile and one that has it open is seen.
  if (!hold_book(opt.file, opt.dry_run)) return 1;
  Sync *s = static_cast<Sync *>(calloc(1, sizeof(Sync)));
  if (s == nullptr) {
    say_problem(nullptr, "out of memory");
    return 1;
  }
  s->opt = &opt;
  // The temporaries a killed run left go; a card or state being written
  // now is newer than this run.
  if (!opt.dry_run) remove_stale_temporaries(opt.sync, kSyncStateName, started);
  bool ok = read_state(s) && read_records(s);
  s->read_start = platform_now_ns();
  if (ok && !platform_list_dir(opt.sync, gather, s) &&
      !(opt.dry_run && !s->failed && platform_last_error() == ENOENT)) {
    if (!s->failed) say_problem(opt.sync, platform_error_text(platform_last_error()));
    ok = false;
  }
  ok = ok && !s->failed;
  if (ok) {
    if (s->card_count > 0) qsort(s->cards, s->card_count, sizeof(Card), compare_cards);
    for (size_t c = 0; c < s->card_count; c++) {
      s->cards[c].known = known_named(s, s->cards[c].name);
      if (s->cards[c].unreadable) continue;  // named already, left as it is
      judge_card(s, &s->cards[c]);
      if (!s->cards[c].fits) say_unfit(s, &s->cards[c]);
    }
    // Every contact the state to write can hold: each known one, each
    // card and each record.
    s->next_room = s->known_count + s->card_count + 2 * kCapacity;
    s->next = static_cast<Known *>(calloc(s->next_room, sizeof(Known)));
    s->known_card = static_cast<Card **>(calloc(s->known_count + 1, sizeof(Card *)));
    size_t *record_of = static_cast<size_t *>(calloc(s->known_count + 1, sizeof(size_t)));
    if (s->next == nullptr || s->known_card == nullptr || record_of == nullptr) {
      say_problem(nullptr, _("out of memory"));
      s->failed = true;
    }
    if (!s->failed) match_known(s);
    for (size_t k = 0; !s->failed && k < s->known_count; k++) record_of[k] = kNoPlace;
    for (size_t i = 0; !s->failed && i < s->record_count; i++)
      if (s->record_known[i] >= 0) record_of[s->record_known[i]] = i;
    ok = !s->failed && may_remove(s, record_of);
    if (ok) {
      // The cards first, then FILE, then the state: a cut sync leaves a
      // state older than both sides, which the next run finishes from.
      sync_known(s, record_of);
      sync_unknown(s);
      ok = !s->failed && (opt.dry_run || ((!s->records_changed || write_records_file(s)) &&
                                          write_state(s)));
      if (ok && !opt.dry_run) say_summary(s);  // a dry run changed nothing
    }
    free(record_of);
  }
  for (size_t c = 0; c < s->card_count; c++) free_whole_file(&s->cards[c].bytes);
  free(s->cards);
  free(s->known);
  free(s->next);
  free(s->known_card);
  bool left = s->left;
  free(s);
  return ok && !left ? 0 : 1;
}
