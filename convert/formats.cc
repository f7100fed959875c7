// The text listing, CSV and JSON.
#include "formats.h"

#include <stdio.h>
#include <string.h>

#include "texts.h"

const char *const kColumnNames[kFieldCount] = {"Name", "Phone 1 - Value", "Phone 2 - Value",
                                               "E-mail 1 - Value"};

namespace {

// ---- Text: the listing of menu choice 2, in UTF-8 ----

void write_text(const RecordFile *f, Output *o) {
  static const Text kLabels[kFieldCount] = {kLabelName, kLabelPhone1, kLabelPhone2,
                                            kLabelEmail};
  for (size_t i = 0; i < f->count; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      out_str(o, text_in(kUtf8, kLabels[k]));
      out_str(o, field_text(f, i, static_cast<Field>(k)));
      out_str(o, "\n");
    }
    out_str(o, text_in(kUtf8, kListSeparator));
    out_record_done(o);
  }
}

// ---- CSV (RFC 4180), with a byte order mark ----

void csv_field(Output *o, const char *s) {
  if (strpbrk(s, ",\"\r\n") == nullptr) {
    out_str(o, s);
    return;
  }
  out_str(o, "\"");
  for (; *s != '\0'; s++) {
    if (*s == '"') out_str(o, "\"");  // a quote is doubled
    out_bytes(o, s, 1);
  }
  out_str(o, "\"");
}

void write_csv(const RecordFile *f, Output *o) {
  out_str(o, "\xef\xbb\xbf");  // the byte order mark
  for (int k = 0; k < kFieldCount; k++) {
    if (k > 0) out_str(o, ",");
    out_str(o, kColumnNames[k]);
  }
  out_str(o, "\r\n");
  for (size_t i = 0; i < f->count; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      if (k > 0) out_str(o, ",");
      csv_field(o, field_text(f, i, static_cast<Field>(k)));
    }
    out_str(o, "\r\n");
    out_record_done(o);
  }
}

// ---- JSON (RFC 8259) ----

void json_string(Output *o, const char *s) {
  out_str(o, "\"");
  for (; *s != '\0'; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    const char *escape = nullptr;  // the short form, where JSON has one
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
    }
    char buf[8];
    if (escape == nullptr && c < 0x20) {
      snprintf(buf, sizeof buf, "\\u%04x", c);
      escape = buf;
    }
    if (escape != nullptr)
      out_str(o, escape);
    else
      out_bytes(o, s, 1);
  }
  out_str(o, "\"");
}

void write_json(const RecordFile *f, Output *o) {
  static const char *const kKeys[kFieldCount] = {"{\"name\": ", ", \"phone1\": ",
                                                 ", \"phone2\": ", ", \"email\": "};
  if (f->count == 0) {
    out_str(o, "[]\n");
    return;
  }
  out_str(o, "[\n");
  for (size_t i = 0; i < f->count; i++) {
    out_str(o, "  ");
    for (int k = 0; k < kFieldCount; k++) {
      out_str(o, kKeys[k]);
      json_string(o, field_text(f, i, static_cast<Field>(k)));
    }
    out_str(o, i + 1 < f->count ? "},\n" : "}\n");
    out_record_done(o);
  }
  out_str(o, "]\n");
}

}  // namespace

bool write_records(const RecordFile *f, Format fmt, Output *o) {
  switch (fmt) {
    case kFormatText: write_text(f, o); break;
    case kFormatVcard: return write_vcards(f, 3, o);
    case kFormatVcard4: return write_vcards(f, 4, o);
    case kFormatCsv: write_csv(f, o); break;
    case kFormatJson: write_json(f, o); break;
    case kFormatXlsx:
    case kFormatVdir: break;  // not a stream: their own writers make them
  }
  return true;
}
