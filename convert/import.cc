// Contacts made records: each one read is checked against the record's
// fields in the file's encoding, and the file is written only when
// every contact fits (or, with --skip, with those that do), all at once.
#include "import.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec.h"
#include "contact.h"
#include "encoding_names.h"
#include "hold_book.h"
#include "i18n.h"
#include "messages.h"
#include "platform.h"
#include "read/readers.h"
#include "read/vcard_stream.h"
#include "read/words.h"
#include "texts.h"
#include "write/output.h"
#include "write/whole_file.h"
#include "xinxi.h"

namespace {

// What the import has made and found so far.
struct Import {
  const char *where;         // the input (or card file) as messages name it
  const char *entry;         // what an entry is called: "card", "row", "contact"
  Encoding target;           // FILE's encoding
  bool skip;                 // --skip
  const Charset *charset;    // --charset, or null
  FitWay way;                // --fit, and whether a hint may name -e
  char records[kCapacity * kRecordSize];  // FILE's records, then those made
  size_t count;              // how many
  size_t kept;               // of them FILE's own, at the start
  bool into;                 // the contacts are added to FILE's records
  size_t already;            // contacts FILE holds already
  size_t good;               // contacts read without a fault
  size_t bad;                // entries with a fault
  size_t unfit;              // contacts that cannot be held
  size_t left[kLeftKinds];   // what the records have no room for, by kind
  bool refused;              // nothing is to be written
};

void say_line(Import *im, const char *text) { say_problem(im->where, text); }

// The name of a contact as a message shows it: in the console's
// encoding, control characters as "?", nothing when it is cut, too long
// to show or cannot be shown.
void shown_name(const Value *name, char *out, size_t n) {
  out[0] = '\0';
  if (name->cut || name->length == 0 || name->length > 60) return;
  char clean[64];
  for (size_t i = 0; i < name->length; i++) {
    unsigned char c = static_cast<unsigned char>(name->text[i]);
    clean[i] = c < 0x20 || c == 0x7f ? '?' : name->text[i];
  }
  char converted[256];
  long len = convert_text(kUtf8, current_encoding(), clean, name->length, converted,
                          sizeof converted, nullptr);
  if (len < 0 || static_cast<size_t>(len) + 4 > n) return;
  out[0] = ' ';
  out[1] = '(';
  memcpy(out + 2, converted, static_cast<size_t>(len));
  memcpy(out + 2 + len, ")", 2);
}

}  // namespace

namespace {

// True when field k of the records a and b holds the same bytes, up to
// its terminator.
bool same_field(const char *a, const char *b, int k) {
  const FieldPlace &p = kFieldPlaces[k];
  size_t la = strnlen(a + p.offset, p.width), lb = strnlen(b + p.offset, p.width);
  return la == lb && memcmp(a + p.offset, b + p.offset, la) == 0;
}

// Where FILE's records hold rec already (four fields the same) or its
// name with other values.
enum Held { kHeldNot, kHeldSame, kHeldName };

Held held_in_file(const Import *im, const char *rec) {
  Held found = kHeldNot;
  for (size_t i = 0; i < im->kept; i++) {
    const char *r = im->records + i * kRecordSize;
    if (!same_field(r, rec, kFieldName)) continue;
    bool same = true;
    for (int k = 1; k < kFieldCount && same; k++) same = same_field(r, rec, k);
    if (same) return kHeldSame;
    found = kHeldName;
  }
  return found;
}

bool take_contact(void *ctx, const Contact *c) {
  Import *im = static_cast<Import *>(ctx);
  im->good++;
  ContactFields f;
  contact_fields(c, &f);
  for (int k = 0; k < kLeftKinds; k++) im->left[k] += f.left[k];
  char name[300], text[1200], why[kFieldCount][700];
  if (!f.holds_any) {
    shown_name(&f.field[kFieldName], name, sizeof name);
    format_message(text, sizeof text, _("%s %zu%s: nothing in it a record holds; left out"),
                   im->entry, c->place, name);
    say_line(im, text);
    return true;
  }
  char rec[kRecordSize] = {};
  Fitted how[kFieldCount];
  bool fits = true, holds_any = false;
  for (int k = 0; k < kFieldCount; k++) {
    how[k] = fit_value(im->target, &f.field[k], static_cast<Field>(k), im->way, rec, why[k],
                       sizeof why[k]);
    if (how[k] != kFittedLeftOut && f.field[k].length > 0) holds_any = true;
    if (how[k] == kFittedRefused) fits = false;
  }
  // The name as a message shows it: the record's bytes, when it went in
  // whole in the console's encoding (each contact past the twenty is
  // named: converting it twice was a tenth of an import's time).
  const Value *n = &f.field[kFieldName];
  if (how[kFieldName] == kFittedWhole && im->target == current_encoding() && !n->cut &&
      n->length > 0 && n->length <= 60) {
    size_t len = strnlen(rec, kFieldPlaces[kFieldName].width);
    name[0] = ' ';
    name[1] = '(';
    for (size_t i = 0; i < len; i++) {
      unsigned char ch = static_cast<unsigned char>(rec[i]);
      name[2 + i] = ch < 0x20 || ch == 0x7f ? '?' : rec[i];
    }
    memcpy(name + 2 + len, ")", 2);
  } else {
    shown_name(n, name, sizeof name);
  }
  for (int k = 0; k < kFieldCount; k++) {
    if (how[k] == kFittedWhole) continue;
    bool refused = how[k] == kFittedRefused;
    format_message(text, sizeof text, _("%s %zu%s, %s: %s%s"), im->entry, c->place, name,
                   field_name(static_cast<Field>(k)), why[k],
                   refused && im->skip ? _("; left out") : "");
    say_line(im, text);
  }
  if (fits && !holds_any) {
    format_message(text, sizeof text, _("%s %zu%s: nothing in it a record holds; left out"),
                   im->entry, c->place, name);
    say_line(im, text);
    return true;
  }
  if (fits && im->into) {
    Held held = held_in_file(im, rec);
    if (held == kHeldSame) {
      im->already++;
      return true;
    }
    if (held == kHeldName) {
      format_message(text, sizeof text,
                     _("%s %zu%s: the book holds this name with other values; its record is kept"),
                     im->entry, c->place, name);
      say_line(im, text);
      return true;
    }
  }
  if (fits && im->count == static_cast<size_t>(kCapacity)) {
    format_message(text, sizeof text,
                   _("%s %zu%s: more than the %d contacts the address book holds%s"), im->entry,
                   c->place, name, kCapacity, im->skip ? _("; left out") : "");
    say_line(im, text);
    fits = false;
  }
  if (!fits) {
    im->unfit++;
    return true;
  }
  memcpy(im->records + im->count++ * kRecordSize, rec, kRecordSize);
  return true;
}

bool bad_entry(void *ctx, size_t place, size_t line, const char *why, bool whole) {
  Import *im = static_cast<Import *>(ctx);
  char at[40] = "", text[400];
  if (line > 0) snprintf(at, sizeof at, _("line %zu: "), line);
  if (place == 0 || whole)
    snprintf(text, sizeof text, "%s%s%s", at, _(why), im->skip && !whole ? _("; left out") : "");
  else
    snprintf(text, sizeof text, _("%s%s %zu: %s%s"), at, im->entry, place, _(why),
             im->skip ? _("; left out") : "");
  say_line(im, text);
  if (whole || !im->skip) {
    im->refused = true;
    return false;
  }
  im->bad++;
  return true;
}

// Says that the input named input cannot be read, the system's error
// number error telling why.
void say_cannot_read(const char *input, int error) {
  char text[300];
  snprintf(text, sizeof text, _("cannot read: %s"), file_error_text(error));
  say_problem(input, text);
}

// Reads a whole CSV or JSON input.
void read_bytes(Import *im, Source from, const char *s, size_t n) {
  ContactSink sink = {take_contact, bad_entry, im};
  if (from == kSourceCsv) {
    im->entry = _("row");
    read_csv(s, n, &sink, im->charset);
  } else {
    im->entry = _("contact");
    read_json(s, n, &sink);
  }
}

// The names of a directory's cards, gathered.
struct CardNames {
  char **names;   // malloc'ed, each malloc'ed
  size_t count;   // how many
  size_t cap;     // room in names
  bool failed;    // memory ran out
};

bool gather_card(const char *name, void *ctx) {
  CardNames *c = static_cast<CardNames *>(ctx);
  size_t len = strlen(name);
  if (len < 5 || (strcmp(name + len - 4, ".vcf") != 0 && strcmp(name + len - 4, ".VCF") != 0))
    return true;
  if (c->count == c->cap) {
    size_t cap = c->cap == 0 ? 64 : 2 * c->cap;
    char **p = static_cast<char **>(realloc(c->names, cap * sizeof *p));
    if (p == nullptr) {
      c->failed = true;
      return false;
    }
    c->names = p;
    c->cap = cap;
  }
  char *copy = static_cast<char *>(malloc(len + 1));
  if (copy == nullptr) {
    c->failed = true;
    return false;
  }
  memcpy(copy, name, len + 1);
  c->names[c->count++] = copy;
  return true;
}

int compare_names(const void *a, const void *b) {
  return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Why a card's file was not read.
const char *open_problem(int error) {
  if (error == ELOOP || error == EMLINK) return _("a symbolic link, which is not followed");
  if (error == EISDIR) return _("a directory, not a card");
  return file_error_text(error);
}

// Reads every card file of the directory dir, in the byte order of their
// names. False, having said why, when the directory cannot be read.
bool read_card_dir(Import *im, const char *dir) {
  CardNames names = {nullptr, 0, 0, false};
  bool ok = platform_list_dir(dir, gather_card, &names);
  if (!ok || names.failed) {
    char text[300];
    snprintf(text, sizeof text, _("cannot read the directory: %s"),
             names.failed ? _("out of memory") : platform_error_text(platform_last_error()));
    say_problem(dir, text);
    im->refused = true;
  } else {
    qsort(names.names, names.count, sizeof *names.names, compare_names);
  }
  size_t dir_len = strlen(dir);
  for (size_t k = 0; k < names.count && !im->refused; k++) {
    size_t len = dir_len + 1 + strlen(names.names[k]) + 1;
    char *path = static_cast<char *>(malloc(len));
    if (path == nullptr) {
      say_problem(dir, _("out of memory"));
      im->refused = true;
      break;
    }
    snprintf(path, len, "%s/%s", dir, names.names[k]);
    im->where = path;
    int error = 0;
    int fd = platform_open_regular(path, &error);
    bool read = fd >= 0;
    WholeFile w = {nullptr, 0, 0};
    if (read) {
      read = read_to_end(fd, 4096, &w, &error);
      if (!platform_close(fd) && read) {
        error = platform_last_error();
        free_whole_file(&w);
        read = false;
      }
    }
    if (read) {
      im->entry = _("card");
      ContactSink sink = {take_contact, bad_entry, im};
      read_vcards(w.data, w.len, &sink, im->charset);
      free_whole_file(&w);
    } else {
      bad_entry(im, 0, 0, open_problem(error), false);
    }
    free(path);
  }
  for (size_t k = 0; k < names.count; k++) free(names.names[k]);
  free(names.names);
  return !im->refused;
}

void say_left_out(const Import *im, const char *input) {
  static const char *const kKinds[kLeftKinds][2] = {
      {N_("number"), N_("numbers")},          {N_("e-mail address"), N_("e-mail addresses")},
      {N_("address"), N_("addresses")},       {N_("photo"), N_("photos")},
      {N_("note"), N_("notes")},              {N_("birthday"), N_("birthdays")},
      {N_("other value"), N_("other values")}};
  char text[600];
  size_t len = 0;
  for (int k = 0; k < kLeftKinds; k++) {
    if (im->left[k] == 0) continue;
    int r = snprintf(text + len, sizeof text - len, "%s%zu %s", len == 0 ? "" : ", ",
                     im->left[k], _(kKinds[k][im->left[k] == 1 ? 0 : 1]));
    if (r > 0 && static_cast<size_t>(r) < sizeof text - len) len += static_cast<size_t>(r);
  }
  if (len == 0) return;
  char line[700];
  snprintf(line, sizeof line, _("left out, having no place in a record: %s"), text);
  say_problem(input, line);
}

// Reads FILE's records into im to be added to, unless FILE is not there
// yet. Returns false, having said why, when FILE is not a record file.
bool read_book(Import *im, const Options &opt) {
  RecordFile f;
  RecordError e;
  char err[512];
  if (!read_record_file(opt.output, kCapacity, true, &f, &e)) {
    if (e.problem == kProblemOpen && e.error_number == ENOENT) return true;  // made new
    // The book is written, not read from a pipe: no word of standard input.
    if (e.problem == kProblemNotRegular)
      snprintf(err, sizeof err, "%s", _("not a regular file"));
    else
      describe_problem(&e, err, sizeof err);
    say_problem(opt.output, err);
    return false;
  }
  if (!settle_record_file(&f, kCapacity, opt.encoding, kUtf8, false, &e)) {
    describe_problem(&e, err, sizeof err);
    say_problem(opt.output, err);
    free_record_file(&f);
    return false;
  }
  if (f.guess_close) {
    snprintf(err, sizeof err, _("the encoding is hard to tell; read as %s (-e says which it is)"),
             encoding_name(f.encoding));
    say_problem(opt.output, err);
  }
  // A book of ASCII alone is in every encoding: the contacts then come
  // in the one -e names or the console's, as the address book would save
  // them, and a hint may still name -e.
  bool not_ascii = false;
  for (size_t i = 0; i < f.count * kFieldCount && !not_ascii; i++)
    not_ascii = (f.fields[i] & kFieldNotAscii) != 0;
  if (not_ascii) {
    im->target = f.encoding;
    im->way.advise = false;
  }
  im->into = true;
  memcpy(im->records, f.bytes, f.count * kRecordSize);
  im->count = im->kept = f.count;
  free_record_file(&f);
  return true;
}

// Opens the regular file path to be read. Returns its descriptor, or -1
// with EISDIR, EINVAL (not a regular file) or the system's error in
// *error.
int open_input(const char *path, int *error) {
  int fd = platform_open_read(path, error);
  if (fd < 0) return -1;
  uint64_t size = 0;
  FileKind kind = platform_file_kind(fd, &size);
  if (kind == kFileRegular) return fd;
  *error = kind == kFileDirectory ? EISDIR : EINVAL;
  (void)platform_close(fd);  // only read from
  return -1;
}

// Writes the records to FILE, replacing it. False, having said why, when
// that fails.
bool write_book(const Import *im, const char *file) {
  Output o;
  if (!output_to_file(&o, file)) {
    say_problem(file, file_error_text(o.error));
    return false;
  }
  out_bytes(&o, im->records, im->count * kRecordSize);
  if (!output_close(&o)) {
    say_problem(file, file_error_text(o.error));
    return false;
  }
  return true;
}

int import_held(const Options &opt) {
  bool from_stdin = strcmp(opt.file, "-") == 0;
  const char *input = from_stdin ? _("standard input") : opt.file;
  Import *im = static_cast<Import *>(calloc(1, sizeof(Import)));
  if (im == nullptr) {
    say_problem(input, _("out of memory"));
    return 1;
  }
  im->where = input;
  im->skip = opt.skip;
  Charset charset;
  if (opt.charset != nullptr && charset_by_name(opt.charset, strlen(opt.charset), &charset))
    im->charset = &charset;
  im->way.fit = opt.fit;
  im->way.advise = true;
  switch (opt.encoding) {
    case kInputUtf8: im->target = kUtf8; break;
    case kInputGbk: im->target = kGbk; break;
    case kInputGb18030: im->target = kGb18030; break;
    case kInputAuto: im->target = platform_console_encoding(); break;
  }

  if (opt.from == kSourceVdir && from_stdin) {
    say_problem(nullptr, _("--from vdir reads a directory: name it"));
    free(im);
    return 2;
  }
  // FILE is held before it is read, as the address book holds it, and
  // read before the input: a FILE that cannot be added to costs no work.
  if (!hold_book(opt.output) || (!opt.replace && !read_book(im, opt))) {
    free(im);
    return 1;
  }

  if (opt.from == kSourceVdir) {
    read_card_dir(im, opt.file);
    im->where = input;
  } else if (opt.from == kSourceVcard) {
    // Streamed: a phone's export of gigabytes is read in the room of its
    // largest card.
    int error = 0;
    int fd = from_stdin ? 0 : open_input(opt.file, &error);
    bool ok = fd >= 0;
    if (ok) {
      im->entry = _("card");
      ContactSink sink = {take_contact, bad_entry, im};
      ok = read_vcards_from(fd, &sink, im->charset, &error);
      if (!from_stdin) (void)platform_close(fd);  // only read from
    }
    if (!ok) {
      say_cannot_read(input, error);
      free(im);
      return 1;
    }
  } else {
    WholeFile w = {nullptr, 0, 0};
    int error = 0;
    bool ok = from_stdin ? read_to_end(0, 65536, &w, &error) : read_whole_file(opt.file, &w, &error);
    if (!ok) {
      say_cannot_read(input, error);
      free(im);
      return 1;
    }
    read_bytes(im, opt.from, w.data != nullptr ? w.data : "", w.len);
    free_whole_file(&w);
  }

  int status = 0;
  if (!im->refused && im->bad > 0 && im->good == 0) {
    say_problem(input, _("no contact in it is without a fault; nothing written"));
    im->refused = true;
  }
  if (!im->refused) say_left_out(im, input);
  if (!im->refused && im->unfit > 0 && !im->skip) {
    char text[300];
    snprintf(text, sizeof text,
             _("nothing written: %zu contact%s cannot be held in a record file (--skip writes "
             "the others)"),
             im->unfit, im->unfit == 1 ? "" : "s");
    say_problem(input, text);
    im->refused = true;
  }
  if (im->refused) {
    status = 1;
  } else if (!im->into) {
    if (!write_book(im, opt.output)) status = 1;
  } else {
    // Into the book: written only when something is added to it.
    size_t added = im->count - im->kept;
    if (added > 0 && !write_book(im, opt.output)) {
      status = 1;
    } else {
      char text[200];
      snprintf(text, sizeof text, _("%zu added, %zu already there"), added, im->already);
      say_problem(opt.output, text);
    }
  }
  free(im);
  return status;
}

}  // namespace

int import_contacts(const Options &opt) {
  messages_hold();
  int status = import_held(opt);
  messages_release();
  return status;
}
