// The text listing, CSV and JSON, and the loop over the records that
// every streamed format shares.
#include "write/formats.h"

#include <string.h>

#include "at_once.h"
#include "byte_set.h"
#include "convert_platform.h"
#include "platform.h"
#include "texts.h"
#include "visible.h"
#include "write/clean.h"

namespace {

// Field k of the record t, as it is.
inline void out_field(Output *o, const RecordText *t, int k) {
  out_bytes(o, t->field[k], t->length[k]);
}

// ---- Text: the listing of menu choice 2, in the file's target encoding ----

// A phrase of the listing, found once for the whole file.
struct Phrase {
  const char *text;  // in the target encoding
  size_t length;     // its bytes
};

// The listing's phrases in encoding e: the four labels, then the line
// that ends a record.
struct ListingPhrases {
  Phrase label[kFieldCount];  // the label before each field
  Phrase separator;           // after the record's last line
  Encoding encoding;          // the encoding of the listing
  bool visible;               // a terminal reads it: each field's control
                              // characters are shown (visible.h)
};

// A phrase of a literal, its length counted by the compiler.
#define PHRASE(s) {s, sizeof s - 1}

void listing_phrases(Encoding e, ListingPhrases *p) {
  static const Text kLabels[kFieldCount] = {kLabelName, kLabelPhone1, kLabelPhone2,
                                            kLabelEmail};
  for (int k = 0; k < kFieldCount; k++) {
    p->label[k].text = text_in(e, kLabels[k]);
    p->label[k].length = strlen(p->label[k].text);
  }
  p->separator.text = text_in(e, kListSeparator);
  p->separator.length = strlen(p->separator.text);
  p->encoding = e;
  p->visible = false;
}

void write_text(const RecordText *t, const ListingPhrases *p, Output *o) {
  for (int k = 0; k < kFieldCount; k++) {
    out_bytes(o, p->label[k].text, p->label[k].length);
    if (p->visible && has_controls(t->field[k], t->length[k], p->encoding)) {
      char shown[visible_room(kFieldTextRoom)];
      out_bytes(o, shown, make_visible(t->field[k], t->length[k], p->encoding, shown));
    } else {
      out_field(o, t, k);
    }
    out_bytes(o, "\n", 1);
  }
  out_bytes(o, p->separator.text, p->separator.length);
}

}  // namespace

// ---- CSV (RFC 4180), with a byte order mark ----

const char *const kColumnNames[kFieldCount] = {"Name", "Phone 1 - Value", "Phone 2 - Value",
                                               "E-mail 1 - Value"};

bool csv_guarded(const char *s, size_t n) {
  if (n == 0) return false;
  if (s[0] != '\0' && strchr("=@\t\r'", s[0]) != nullptr) return true;
  if (s[0] != '+' && s[0] != '-') return false;
  for (size_t i = 1; i < n; i++)
    if (!(s[i] >= '0' && s[i] <= '9') && (s[i] == '\0' || strchr(" -.()", s[i]) == nullptr))
      return true;
  return false;
}

namespace {

// The byte order mark, then the column names.
void write_csv_header(Output *o) {
  out_str(o, "\xef\xbb\xbf");
  for (int k = 0; k < kFieldCount; k++) {
    if (k > 0) out_bytes(o, ",", 1);
    out_str(o, kColumnNames[k]);
  }
  out_bytes(o, "\r\n", 2);
}

// The bytes that make a field quoted.
constexpr ByteSet kCsvQuoted = byte_set(",\"\r\n");

// The n bytes of s as a CSV field: as they are, or quoted with every
// quote doubled; an apostrophe before a cell a spreadsheet would run.
void csv_field(Output *o, const char *s, size_t n) {
  bool guarded = csv_guarded(s, n);
  if (!any_byte_in(kCsvQuoted, s, n)) {
    if (guarded) out_bytes(o, "'", 1);
    out_bytes(o, s, n);
    return;
  }
  out_bytes(o, guarded ? "\"'" : "\"", guarded ? 2 : 1);
  const char *end = s + n;
  for (const char *q; (q = static_cast<const char *>(memchr(s, '"', end - s))) != nullptr;
       s = q + 1) {
    out_bytes(o, s, static_cast<size_t>(q - s) + 1);  // up to the quote, with it
    out_bytes(o, "\"", 1);                             // which is doubled
  }
  out_bytes(o, s, static_cast<size_t>(end - s));
  out_bytes(o, "\"", 1);
}

void write_csv(const RecordText *t, Output *o) {
  for (int k = 0; k < kFieldCount; k++) {
    if (k > 0) out_bytes(o, ",", 1);
    csv_field(o, t->field[k], t->length[k]);
  }
  out_bytes(o, "\r\n", 2);
}

// ---- JSON (RFC 8259) ----

// The bytes a string escapes: the quote, the backslash and the controls.
constexpr ByteSet kJsonEscaped = byte_set("\"\\", true);

// The n bytes of s as a JSON string: each run of bytes that need no
// escape written at once, then the escape of the byte after it.
void json_string(Output *o, const char *s, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  out_bytes(o, "\"", 1);
  if (!any_byte_in(kJsonEscaped, s, n)) {  // the usual string: as it is
    out_bytes(o, s, n);
    out_bytes(o, "\"", 1);
    return;
  }
  const char *end = s + n;
  for (;;) {
    size_t run = bytes_outside(kJsonEscaped, s, static_cast<size_t>(end - s));
    out_bytes(o, s, run);
    s += run;
    if (s == end) break;
    unsigned char c = static_cast<unsigned char>(*s++);
    char buf[6] = {'\\', 0, 0, 0, 0, 0};
    size_t len = 2;
    switch (c) {
      case '"': buf[1] = '"'; break;
      case '\\': buf[1] = '\\'; break;
      case '\b': buf[1] = 'b'; break;
      case '\f': buf[1] = 'f'; break;
      case '\n': buf[1] = 'n'; break;
      case '\r': buf[1] = 'r'; break;
      case '\t': buf[1] = 't'; break;
      default:
        memcpy(buf + 1, "u00", 3);
        buf[4] = kHex[c >> 4];
        buf[5] = kHex[c & 15];
        len = 6;
    }
    out_bytes(o, buf, len);
  }
  out_bytes(o, "\"", 1);
}

void write_json(const RecordText *t, bool last, Output *o) {
  static const Phrase kKeys[kFieldCount] = {PHRASE("  {\"name\": "), PHRASE(", \"phone1\": "),
                                            PHRASE(", \"phone2\": "), PHRASE(", \"email\": ")};
  for (int k = 0; k < kFieldCount; k++) {
    out_bytes(o, kKeys[k].text, kKeys[k].length);
    json_string(o, t->field[k], t->length[k]);
  }
  if (last) {
    out_bytes(o, "}\n", 2);
  } else {
    out_bytes(o, "},\n", 3);
  }
}

// ---- The records, one after another or in slices at once ----

// Writes record i of f to o in fmt, with the listing's phrases p. With
// quiet, a card that would be warned about (a control character left
// out, or no card for a record with nothing in it) is not written, and
// the result is false.
bool write_record(const RecordFile *f, Format fmt, size_t i, const ListingPhrases *p,
                  bool quiet, Output *o) {
  RecordText t;
  record_text(f, i, &t);
  switch (fmt) {
    case kFormatText: write_text(&t, p, o); break;
    case kFormatVcard:
    case kFormatVcard4: {
      if (quiet && (!record_is_clean(&t) || record_is_empty(&t))) return false;
      char uid[kUidRoom];
      card_uid(&t, i, uid);
      write_vcard(o, &t, i, uid, fmt == kFormatVcard4 ? 4 : 3);
      break;
    }
    case kFormatCsv: write_csv(&t, o); break;
    case kFormatJson: write_json(&t, i + 1 == f->count, o); break;
    case kFormatXlsx:
    case kFormatVdir: break;  // not streamed: write_xlsx, write_vdir
  }
  return true;
}

// The most slices made at once, and about the bytes each comes to: enough
// to keep a few processors busy, few enough that the slices of a round
// stay small beside the input (2 MiB). The records in a slice follow
// from the bytes each of the round before came to, between the least and
// the most here; the first round's slices have kFirstSliceRecords.
const int kMostSlices = 4;
const size_t kSliceBytes = 512 * 1024;
const size_t kFirstSliceRecords = 2048;
const size_t kLeastSliceRecords = 256;
const size_t kMostSliceRecords = 65536;

// Some records made on a thread of their own, into memory.
struct Slice {
  const RecordFile *f;           // the file
  Format fmt;                    // the format
  const ListingPhrases *phrases;  // the listing's phrases
  size_t first;                  // the slice's first record
  size_t end;                    // the record after its last
  size_t done;                   // the record after the last written: end,
                                 // or a card to be warned about, which the
                                 // slice stopped at
  Output out;                    // what they came to
};

void write_slice(Slice *s) {
  // Made in a copy of the slice's result, given back at the end: the
  // slices lie side by side, and a result that other threads' slices
  // share a cache line with would be passed between processors at every
  // write.
  Output out = s->out;
  out.len = 0;
  size_t i = s->first;
  for (; i < s->end; i++)
    if (!write_record(s->f, s->fmt, i, s->phrases, true, &out)) break;
  s->done = i;
  s->out = out;
}

// A job of a round: a slice to make; or, the first job, the slices the
// round before made, to be written out.
struct RoundJob {
  Slice *make;        // the slice to make, or null
  Slice *made;        // the first slice to write out
  int made_count;     // how many
  Output *o;          // where they go
};

void do_round_job(void *p) {
  RoundJob *j = static_cast<RoundJob *>(p);
  if (j->make != nullptr) {
    write_slice(j->make);
    return;
  }
  for (int k = 0; k < j->made_count; k++) out_output(j->o, &j->made[k].out);
}

}  // namespace

void write_records(const RecordFile *f, Format fmt, Output *o) {
  write_records_in_slices(f, fmt, platform_processors(), o);
}

void write_records_in_slices(const RecordFile *f, Format fmt, int slices, Output *o) {
  if (fmt == kFormatCsv) write_csv_header(o);
  if (fmt == kFormatJson) out_str(o, f->count == 0 ? "[]\n" : "[\n");
  ListingPhrases phrases;
  listing_phrases(f->target, &phrases);
  phrases.visible = o->sink == kSinkStdout && platform_is_console(1);
  if (slices > kMostSlices) slices = kMostSlices;
  if (f->count >= 4 * kFirstSliceRecords && o->sink == kSinkStdout) widen_stdout_pipe();
  if (slices > 1 && f->count >= 4 * kFirstSliceRecords) {
    // Rounds of slices made at once, each while the calling thread
    // writes out the slices of the round before, in order. A slice that
    // stopped at a card to be warned about is finished on the calling
    // thread after its round, so that the warnings come in the records'
    // order.
    Slice set[2][kMostSlices];  // the slices of a round, and of the one before
    for (int r = 0; r < 2; r++)
      for (int k = 0; k < slices; k++) {
        set[r][k] = {f, fmt, &phrases, 0, 0, 0, Output()};
        output_to_memory(&set[r][k].out);
      }
    RoundJob jobs[1 + kMostSlices];
    int made = 0;                    // slices the round before made
    Slice *made_by_last = set[1];    // where, set[(round + 1) % 2]
    size_t per_slice = kFirstSliceRecords;
    for (size_t at = 0, round = 0; at < f->count; round++) {
      Slice *s = set[round % 2];
      jobs[0] = {nullptr, made_by_last, made, o};
      for (made = 0; made < slices && at < f->count; made++) {
        s[made].first = at;
        at = f->count - at > per_slice ? at + per_slice : f->count;
        s[made].end = at;
        jobs[1 + made] = {&s[made], nullptr, 0, o};
      }
      run_at_once(do_round_job, jobs, sizeof *jobs, 1 + made);
      size_t bytes = 0, records = 0;
      for (int k = 0; k < made; k++) {
        for (size_t i = s[k].done; i < s[k].end; i++)
          write_record(f, fmt, i, &phrases, false, &s[k].out);
        bytes += s[k].out.len;
        records += s[k].end - s[k].first;
      }
      made_by_last = s;
      per_slice = kSliceBytes / (bytes / records + 1);
      if (per_slice < kLeastSliceRecords) per_slice = kLeastSliceRecords;
      if (per_slice > kMostSliceRecords) per_slice = kMostSliceRecords;
    }
    // The last round's slices, written out once it is over.
    RoundJob last = {nullptr, made_by_last, made, o};
    do_round_job(&last);
    for (int r = 0; r < 2; r++)
      for (int k = 0; k < slices; k++) output_discard(&set[r][k].out);
  } else {
    for (size_t i = 0; i < f->count; i++) {
      write_record(f, fmt, i, &phrases, false, o);
      out_record_done(o);
    }
  }
  if (fmt == kFormatJson && f->count > 0) out_bytes(o, "]\n", 2);
}
