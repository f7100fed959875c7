// The two-way sync: the record file, the card directory and the state
// the last sync left, matched contact by contact, and each change
// carried to the other side.
#include "sync.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "card_edit.h"
#include "codec.h"
#include "contact.h"
#include "formats.h"
#include "hold_book.h"
#include "i18n.h"
#include "import.h"
#include "messages.h"
#include "platform.h"
#include "readers.h"
#include "sync_state.h"
#include "vdir.h"
#include "whole_file.h"
#include "xinxi.h"

const char kSyncStateName[] = ".addressbook-sync";

namespace {

// The most contacts the state keeps: every record, and as many again
// that a cut sync left behind.
const size_t kMostKnown = 2 * kCapacity;

// A card file of the directory.
struct Card {
  char name[kCardNameRoom];  // its file name
  WholeFile bytes;           // what it holds
  char uid[128];             // its UID, empty when it has none
  bool fits;                 // it is one contact a record holds
  Fields values;             // then: the record it comes to
  char digest[41];           // and their digest
  int known;                 // the state's entry naming it, -1 for none
  int record;                // the record it is paired with, -1 for none
};

// What the sync works on.
struct Sync {
  const Options *opt;         // the command line
  char path[4096];            // scratch room for a path in the directory
  Encoding encoding;          // FILE's encoding
  Fields records[kCapacity * 2];  // FILE's records, then those added
  bool removed[kCapacity * 2];    // the record is to go
  int record_known[kCapacity * 2];  // its state entry, -1 for none
  size_t record_count;        // records in all
  size_t record_start;        // records FILE holds now
  bool records_changed;       // FILE is to be written
  Known known[kMostKnown];    // the state as read
  size_t known_count;         // entries in known
  Known next[kMostKnown];     // the state to write
  size_t next_count;          // entries in next
  Card *cards;                // the directory's card files
  size_t card_count;          // how many
  size_t card_room;           // room in cards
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

// Tells what card c comes to as a record in FILE's encoding, or names
// why it cannot be one.
void judge_card(Sync *s, Card *c) {
  c->fits = false;
  CardRead r;
  memset(&r, 0, sizeof r);
  ContactSink sink = {take_card, bad_card, &r};
  read_vcards(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, &sink);
  card_uid_of(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, c->uid,
              sizeof c->uid);
  char why[300] = "";
  if (r.bad) {
    snprintf(why, sizeof why, "%s", r.why);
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
    for (int k = 0; k < kFieldCount && why[0] == '\0'; k++) {
      const char *v = rec + kFieldPlaces[k].offset;
      long n = convert_text(s->encoding, kUtf8, v, strnlen(v, kFieldPlaces[k].width),
                            c->values.text[k], kFieldTextRoom - 1, nullptr);
      if (n < 0) n = 0;
      c->values.text[k][n] = '\0';
    }
  }
  if (why[0] != '\0') {
    char text[400];
    snprintf(text, sizeof text, _("%s; FILE cannot hold it, and it is left as it is"), why);
    dir_path(s, c->name);
    say_problem(s->path, text);
    s->left = true;
    return;
  }
  c->fits = true;
  fields_digest(&c->values, c->digest);
}

bool gather(const char *name, void *ctx) {
  Sync *s = static_cast<Sync *>(ctx);
  size_t len = strlen(name);
  if (len < 5 || len >= kCardNameRoom || strcmp(name + len - 4, ".vcf") != 0 ||
      strpbrk(name, "\t\n\r\\") != nullptr)
    return true;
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
  if (!dir_path(s, name)) return true;
  int error = 0;
  int fd = platform_open_regular(s->path, &error);
  if (fd < 0) {
    say_problem(s->path, _("not a regular card file, left as it is"));
    s->left = true;
    return true;
  }
  bool ok = read_to_end(fd, 4096, &c->bytes, &error);
  if (!platform_close(fd) && ok) ok = false;
  if (!ok) {
    say_problem(s->path, platform_error_text(error));
    s->failed = true;
    return false;
  }
  s->card_count++;
  return true;
}

int compare_cards(const void *a, const void *b) {
  return strcmp(static_cast<const Card *>(a)->name, static_cast<const Card *>(b)->name);
}

// Reads FILE's records into s; false, having said why, when it cannot.
bool read_records(Sync *s) {
  const Options &opt = *s->opt;
  switch (opt.encoding) {
    case kInputUtf8: s->encoding = kUtf8; break;
    case kInputGbk: s->encoding = kGbk; break;
    case kInputGb18030: s->encoding = kGb18030; break;
    case kInputAuto: s->encoding = platform_console_encoding(); break;
  }
  RecordFile f;
  RecordError e;
  char err[512];
  if (!read_record_file(opt.file, kCapacity, true, &f, &e)) {
    if (e.problem == kProblemOpen && e.error_number == ENOENT) return true;  // made new
    describe_problem(&e, err, sizeof err);
    say_problem(opt.file, err);
    return false;
  }
  if (!settle_record_file(&f, kCapacity, opt.encoding, kUtf8, false, &e)) {
    describe_problem(&e, err, sizeof err);
    say_problem(opt.file, err);
    free_record_file(&f);
    return false;
  }
  if (f.count > 0) s->encoding = f.encoding;
  for (size_t i = 0; i < f.count; i++) {
    RecordText t;
    record_text(&f, i, &t);
    for (int k = 0; k < kFieldCount; k++) {
      size_t n = t.length[k] < kFieldTextRoom ? t.length[k] : kFieldTextRoom - 1;
      memcpy(s->records[i].text[k], t.field[k], n);
      s->records[i].text[k][n] = '\0';
    }
    s->record_known[i] = -1;
  }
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
  if (ok && !parse_sync_state(w.data != nullptr ? w.data : "", w.len, s->known, kMostKnown,
                              &s->known_count)) {
    say_problem(s->path, _("not a sync state this program wrote; nothing changed"));
    ok = false;
  } else if (!ok) {
    say_problem(s->path, platform_error_text(error));
  }
  free_whole_file(&w);
  return ok;
}

Card *card_named(Sync *s, const char *name) {
  for (size_t c = 0; c < s->card_count; c++)
    if (strcmp(s->cards[c].name, name) == 0) return &s->cards[c];
  return nullptr;
}

// Pairs records with the state's entries: the same fields, then the same
// name, then the same first number; and the state's entries with their
// cards by file name.
void match_known(Sync *s) {
  bool used[kMostKnown] = {};
  for (int pass = 0; pass < 3; pass++) {
    for (size_t i = 0; i < s->record_count; i++) {
      if (s->record_known[i] >= 0) continue;
      const Fields *r = &s->records[i];
      for (size_t k = 0; k < s->known_count; k++) {
        if (used[k]) continue;
        const Fields *o = &s->known[k].record;
        bool same = pass == 0   ? same_fields(r, o)
                    : pass == 1 ? r->text[kFieldName][0] != '\0' &&
                                      strcmp(r->text[kFieldName], o->text[kFieldName]) == 0
                                : r->text[kFieldPhone1][0] != '\0' &&
                                      strcmp(r->text[kFieldPhone1], o->text[kFieldPhone1]) == 0;
        if (!same) continue;
        used[k] = true;
        s->record_known[i] = static_cast<int>(k);
        break;
      }
    }
  }
  for (size_t k = 0; k < s->known_count; k++) {
    Card *c = card_named(s, s->known[k].name);
    if (c != nullptr) c->known = static_cast<int>(k);
  }
}

void remember(Sync *s, const char *name, const char *card_digest, const Fields *record) {
  if (s->next_count == kMostKnown) return;
  Known *k = &s->next[s->next_count++];
  snprintf(k->name, sizeof k->name, "%s", name);
  snprintf(k->card, sizeof k->card, "%s", card_digest);
  k->record = *record;
}

// Writes the card c (or, null, a new one for record i) with record i's
// values, changing the lines of the fields that differ from was (all,
// when null); its digest after the write goes to digest.
bool put_card(Sync *s, Card *c, size_t i, const Fields *was, char digest[41]) {
  bool changed[kFieldCount];
  for (int k = 0; k < kFieldCount; k++)
    changed[k] = was == nullptr || strcmp(was->text[k], s->records[i].text[k]) != 0;
  RecordText t;
  fields_text(s->records[i].text, &t);
  Output o;
  output_to_memory(&o);
  char name[kCardNameRoom];
  bool made;
  if (c != nullptr) {
    snprintf(name, sizeof name, "%s", c->name);
    made = edit_card(c->bytes.data != nullptr ? c->bytes.data : "", c->bytes.len, &t, i, changed,
                     &o);
  } else {
    char uid[kUidRoom];
    card_uid(&t, i, uid);
    snprintf(name, sizeof name, "%s.vcf", uid + strlen("urn:uuid:"));
    made = write_vcard(&o, &t, i, uid, 3, kCardProdid);
  }
  if (!made || o.failed || !dir_path(s, name)) {
    output_discard(&o);
    return false;
  }
  if (!platform_replace_entry(s->path, o.data, o.len)) {
    say_problem(s->path, platform_error_text(platform_last_error()));
    s->failed = true;
    output_discard(&o);
    return false;
  }
  Card read_back;
  memset(&read_back, 0, sizeof read_back);
  snprintf(read_back.name, sizeof read_back.name, "%s", name);
  read_back.bytes.data = o.data;
  read_back.bytes.len = o.len;
  judge_card(s, &read_back);
  if (read_back.fits)
    memcpy(digest, read_back.digest, 41);
  else
    fields_digest(&s->records[i], digest);
  remember(s, name, digest, &s->records[i]);
  output_discard(&o);
  return true;
}

bool remove_card(Sync *s, const char *name) {
  if (!dir_path(s, name)) return false;
  if (!platform_remove_file(s->path) && platform_last_error() != ENOENT) {
    say_problem(s->path, platform_error_text(platform_last_error()));
    s->failed = true;
    return false;
  }
  return true;
}

// Adds a record of the card c's values at FILE's end; false, naming the
// card, when FILE is full.
bool add_record(Sync *s, Card *c) {
  size_t live = 0;
  for (size_t i = 0; i < s->record_count; i++) live += !s->removed[i];
  if (live >= static_cast<size_t>(kCapacity)) {
    dir_path(s, c->name);
    char text[200];
    snprintf(text, sizeof text, _("more than the %d contacts the address book holds; left as it is"),
             kCapacity);
    say_problem(s->path, text);
    s->left = true;
    return false;
  }
  size_t i = s->record_count++;
  s->records[i] = c->values;
  s->removed[i] = false;
  s->record_known[i] = -1;
  c->record = static_cast<int>(i);
  s->records_changed = true;
  return true;
}

void say_conflict(Sync *s, const char *name, const char *what) {
  dir_path(s, name);
  char text[300];
  snprintf(text, sizeof text, _("%s; left as it is (--prefer file or --prefer dir settles it)"),
           what);
  say_problem(s->path, text);
  s->left = true;
}

// Works out and carries out what each contact the state knows needs.
void sync_known(Sync *s, const size_t *record_of) {
  Prefer prefer = s->opt->prefer;
  for (size_t k = 0; k < s->known_count && !s->failed; k++) {
    const Known *was = &s->known[k];
    Card *c = card_named(s, was->name);
    size_t i = record_of[k];
    bool has_record = i != static_cast<size_t>(-1);
    if (c != nullptr && !c->fits) {
      // A card FILE cannot hold: the contact stays as the last sync left it.
      remember(s, was->name, was->card, &was->record);
      continue;
    }
    bool card_changed = c != nullptr && strcmp(c->digest, was->card) != 0;
    bool record_changed = has_record && !same_fields(&s->records[i], &was->record);
    char digest[41];
    if (c == nullptr && !has_record) continue;  // gone on both sides
    if (c != nullptr && has_record) {
      c->record = static_cast<int>(i);
      bool agree = same_fields(&s->records[i], &c->values);
      if (!record_changed && !card_changed) {
        remember(s, was->name, was->card, &was->record);
      } else if (record_changed && card_changed && agree) {
        remember(s, was->name, c->digest, &s->records[i]);
      } else if (record_changed && (!card_changed || prefer == kPreferFile)) {
        put_card(s, c, i, &c->values, digest);
      } else if (card_changed && (!record_changed || prefer == kPreferDir)) {
        s->records[i] = c->values;
        s->records_changed = true;
        remember(s, was->name, c->digest, &s->records[i]);
      } else {
        say_conflict(s, was->name, _("changed in FILE and in the directory, differently"));
        remember(s, was->name, was->card, &was->record);
      }
    } else if (c != nullptr) {  // the record is gone
      if (!card_changed || prefer == kPreferFile) {
        if (remove_card(s, was->name)) c->record = -2;
      } else if (prefer == kPreferDir) {
        if (add_record(s, c)) remember(s, was->name, c->digest, &c->values);
      } else {
        say_conflict(s, was->name, _("removed from FILE but changed in the directory"));
        c->record = -2;
        remember(s, was->name, was->card, &was->record);
      }
    } else {  // the card is gone
      if (!record_changed || prefer == kPreferDir) {
        s->removed[i] = true;
        s->records_changed = true;
      } else if (prefer == kPreferFile) {
        Card *none = nullptr;
        put_card(s, none, i, nullptr, digest);
      } else {
        say_conflict(s, was->name, _("removed from the directory but changed in FILE"));
        remember(s, was->name, was->card, &was->record);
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
// by name and first number; the rest are added to the other side.
void sync_unknown(Sync *s) {
  for (int pass = 0; pass < 2; pass++) {
    for (size_t c = 0; c < s->card_count; c++) {
      Card *card = &s->cards[c];
      if (!card->fits || card->known >= 0 || card->record != -1) continue;
      for (size_t i = 0; i < s->record_start; i++) {
        if (s->record_known[i] >= 0 || s->removed[i]) continue;
        bool taken = false;
        for (size_t d = 0; d < s->card_count; d++)
          taken = taken || s->cards[d].record == static_cast<int>(i);
        if (taken) continue;
        const Fields *r = &s->records[i];
        bool same = pass == 0 ? card->uid[0] != '\0' && record_has_uid(s, i, card->uid)
                              : strcmp(r->text[kFieldName], card->values.text[kFieldName]) == 0 &&
                                    strcmp(r->text[kFieldPhone1],
                                           card->values.text[kFieldPhone1]) == 0;
        if (!same) continue;
        card->record = static_cast<int>(i);
        break;
      }
    }
  }
  for (size_t c = 0; c < s->card_count && !s->failed; c++) {
    Card *card = &s->cards[c];
    if (!card->fits || card->known >= 0) continue;
    if (card->record == -1) {
      if (add_record(s, card)) remember(s, card->name, card->digest, &card->values);
      continue;
    }
    size_t i = static_cast<size_t>(card->record);
    char digest[41];
    if (same_fields(&s->records[i], &card->values)) {
      remember(s, card->name, card->digest, &card->values);
    } else if (s->opt->prefer == kPreferFile) {
      put_card(s, card, i, &card->values, digest);
    } else if (s->opt->prefer == kPreferDir) {
      s->records[i] = card->values;
      s->records_changed = true;
      remember(s, card->name, card->digest, &card->values);
    } else {
      say_conflict(s, card->name, _("FILE holds the contact with other values"));
    }
  }
  for (size_t i = 0; i < s->record_start && !s->failed; i++) {
    if (s->record_known[i] >= 0 || s->removed[i]) continue;
    bool paired = false;
    for (size_t c = 0; c < s->card_count; c++)
      paired = paired || s->cards[c].record == static_cast<int>(i);
    char digest[41];
    if (!paired) put_card(s, nullptr, i, nullptr, digest);
  }
}

// True unless the run would remove more than half of the directory's
// cards or of FILE's records without --force.
bool may_remove(Sync *s, const size_t *record_of) {
  if (s->opt->force) return true;
  size_t cards_gone = 0, records_gone = 0;
  for (size_t k = 0; k < s->known_count; k++) {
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
  Output o;
  output_to_memory(&o);
  write_sync_state(s->next, s->next_count, &o);
  if (o.failed || !dir_path(s, kSyncStateName)) {
    output_discard(&o);
    return false;
  }
  WholeFile w = {nullptr, 0, 0};
  int error = 0;
  bool same = read_whole_file(s->path, &w, &error) && w.len == o.len &&
              (o.len == 0 || memcmp(w.data, o.data, o.len) == 0);
  free_whole_file(&w);
  bool ok = same || platform_replace_entry(s->path, o.data, o.len);
  if (!ok) say_problem(s->path, platform_error_text(platform_last_error()));
  output_discard(&o);
  return ok;
}

}  // namespace

int sync_contacts(const Options &opt) {
  if (!platform_make_dirs(opt.sync)) {
    say_problem(opt.sync, platform_error_text(platform_last_error()));
    return 1;
  }
  if (!hold_book(opt.file)) return 1;
  Sync *s = static_cast<Sync *>(calloc(1, sizeof(Sync)));
  if (s == nullptr) {
    say_problem(nullptr, "out of memory");
    return 1;
  }
  s->opt = &opt;
  bool ok = read_records(s) && read_state(s);
  if (ok && !platform_list_dir(opt.sync, gather, s)) {
    if (!s->failed) say_problem(opt.sync, platform_error_text(platform_last_error()));
    ok = false;
  }
  ok = ok && !s->failed;
  if (ok) {
    if (s->card_count > 0) qsort(s->cards, s->card_count, sizeof(Card), compare_cards);
    for (size_t c = 0; c < s->card_count; c++) judge_card(s, &s->cards[c]);
    match_known(s);
    size_t record_of[kMostKnown];
    for (size_t k = 0; k < kMostKnown; k++) record_of[k] = static_cast<size_t>(-1);
    for (size_t i = 0; i < s->record_count; i++)
      if (s->record_known[i] >= 0) record_of[s->record_known[i]] = i;
    ok = may_remove(s, record_of);
    if (ok) {
      // The cards first, then FILE, then the state: a cut sync leaves a
      // state older than both sides, which the next run finishes from.
      sync_known(s, record_of);
      sync_unknown(s);
      ok = !s->failed && (!s->records_changed || write_records_file(s)) && write_state(s);
    }
  }
  for (size_t c = 0; c < s->card_count; c++) free_whole_file(&s->cards[c].bytes);
  free(s->cards);
  bool left = s->left;
  free(s);
  return ok && !left ? 0 : 1;
}
