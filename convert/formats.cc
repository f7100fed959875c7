// The text listing, CSV and JSON, and the loop over the records that
// every streamed format shares.
#include "formats.h"

#include <string.h>

#include "texts.h"

namespace {

// ---- Text: the listing of menu choice 2, in the file's target encoding ----

void write_text(const RecordText *t, Encoding e, Output *o) {
  static const Text kLabels[kFieldCount] = {kLabelName, kLabelPhone1, kLabelPhone2,
                                            kLabelEmail};
  for (int k = 0; k < kFieldCount; k++) {
    out_str(o, text_in(e, kLabels[k]));
    out_str(o, t->field[k]);
    out_bytes(o, "\n", 1);
  }
  out_str(o, text_in(e, kListSeparator));
}

}  // namespace

// ---- CSV (RFC 4180), with a byte order mark ----

const char *const kColumnNames[kFieldCount] = {"Name", "Phone 1 - Value", "Phone 2 - Value",
                                               "E-mail 1 - Value"};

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

void csv_field(Output *o, const char *s) {
  size_t n = strlen(s);
  if (strpbrk(s, ",\"\r\n") == nullptr) {
    out_bytes(o, s, n);
    return;
  }
  out_bytes(o, "\"", 1);
  for (const char *q; (q = strchr(s, '"')) != nullptr; s = q + 1) {
    out_bytes(o, s, static_cast<size_t>(q - s) + 1);  // up to the quote, with it
    out_bytes(o, "\"", 1);                             // which is doubled
  }
  out_str(o, s);
  out_bytes(o, "\"", 1);
}

void write_csv(const RecordText *t, Output *o) {
  for (int k = 0; k < kFieldCount; k++) {
    if (k > 0) out_bytes(o, ",", 1);
    csv_field(o, t->field[k]);
  }
  out_bytes(o, "\r\n", 2);
}

// ---- JSON (RFC 8259) ----

void json_string(Output *o, const char *s) {
  static const char kHex[] = "0123456789abcdef";
  out_bytes(o, "\"", 1);
  const char *run = s;  // bytes that need no escape, not yet written
  for (; *s != '\0'; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_bytes(o, run, static_cast<size_t>(s - run));
    run = s + 1;
    char buf[6] = {'\\', 0, 0, 0, 0, 0};
    size_t n = 2;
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
        n = 6;
    }
    out_bytes(o, buf, n);
  }
  out_bytes(o, run, static_cast<size_t>(s - run));
  out_bytes(o, "\"", 1);
}

void write_json(const RecordText *t, bool last, Output *o) {
  static const char *const kKeys[kFieldCount] = {"  {\"name\": ", ", \"phone1\": ",
                                                 ", \"phone2\": ", ", \"email\": "};
  for (int k = 0; k < kFieldCount; k++) {
    out_str(o, kKeys[k]);
    json_string(o, t->field[k]);
  }
  out_str(o, last ? "}\n" : "},\n");
}

}  // namespace

bool write_records(const RecordFile *f, Format fmt, Output *o) {
  if (fmt == kFormatCsv) write_csv_header(o);
  if (fmt == kFormatJson) out_str(o, f->count == 0 ? "[]\n" : "[\n");
  RecordText t;
  for (size_t i = 0; i < f->count; i++) {
    record_text(f, i, &t);
    switch (fmt) {
      case kFormatText: write_text(&t, f->target, o); break;
      case kFormatVcard:
      case kFormatVcard4:
        if (!write_vcard(o, &t, i, fmt == kFormatVcard4 ? 4 : 3)) return false;
        break;
      case kFormatCsv: write_csv(&t, o); break;
      case kFormatJson: write_json(&t, i + 1 == f->count, o); break;
      case kFormatXlsx:
      case kFormatVdir: break;  // not streamed: write_xlsx, write_vdir
    }
    out_record_done(o);
  }
  if (fmt == kFormatJson && f->count > 0) out_bytes(o, "]\n", 2);
  return true;
}
