// vCard 3.0 (RFC 2426) and 4.0 (RFC 6350): one card per record.
#include <stdio.h>
#include <string.h>

#include "convert_platform.h"
#include "formats.h"

namespace {

// The namespace of this program's card UIDs, chosen once at random:
// 8bae7495-8faf-4335-89cc-fb84155d09e9. A card's UID is the version 5
// UUID, in it, of the record's number in the file (from 1, in decimal), a
// NUL, its name, a NUL and its first number, the fields in UTF-8. A NUL
// never occurs in a field, so no two records give the same bytes.
const unsigned char kUidNamespace[16] = {0x8b, 0xae, 0x74, 0x95, 0x8f, 0xaf, 0x43, 0x35,
                                         0x89, 0xcc, 0xfb, 0x84, 0x15, 0x5d, 0x09, 0xe9};

// A content line longer than this many octets is folded.
const size_t kLineOctets = 75;

// A content line as it is written.
struct Line {
  Output *o;    // where it goes
  size_t used;  // octets on the current physical line
};

// Appends n octets that must stay together on one physical line, folding
// first (CR LF and a space) when they would pass the limit.
void put_unit(Line *l, const char *s, size_t n) {
  if (l->used + n > kLineOctets) {
    out_str(l->o, "\r\n ");
    l->used = 1;
  }
  out_bytes(l->o, s, n);
  l->used += n;
}

void put_ascii(Line *l, const char *s) {
  for (; *s != '\0'; s++) put_unit(l, s, 1);
}

// Appends a text value: backslash, comma and semicolon escaped, a line
// break (LF, CR or CR LF, which no address book field holds but a file
// may) as \n, and each UTF-8 character and each escape kept whole.
void put_text_value(Line *l, const char *s) {
  while (*s != '\0') {
    if (*s == '\\' || *s == ',' || *s == ';') {
      char escaped[2] = {'\\', *s};
      put_unit(l, escaped, 2);
      s++;
    } else if (*s == '\n' || *s == '\r') {
      put_unit(l, "\\n", 2);
      s += s[0] == '\r' && s[1] == '\n' ? 2 : 1;
    } else {
      size_t n = 1;
      while ((s[n] & 0xc0) == 0x80) n++;  // the continuation bytes
      put_unit(l, s, n);
      s += n;
    }
  }
}

void end_line(Line *l) {
  out_str(l->o, "\r\n");
  l->used = 0;
}

}  // namespace

bool vcard_uid(const RecordFile *f, size_t i, char *buf) {
  const char *name = field_text(f, i, kFieldName);
  const char *phone = field_text(f, i, kFieldPhone1);
  char bytes[256];  // the number, the two fields and their NULs fit
  int n = snprintf(bytes, sizeof bytes, "%zu", i + 1);
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n) + 1;  // with the NUL after it
  size_t name_len = strlen(name) + 1, phone_len = strlen(phone);
  if (len + name_len + phone_len > sizeof bytes) return false;
  memcpy(bytes + len, name, name_len);
  memcpy(bytes + len + name_len, phone, phone_len);
  unsigned char u[16];
  if (!name_uuid(kUidNamespace, bytes, len + name_len + phone_len, u)) return false;
  snprintf(buf, 64,
           "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12],
           u[13], u[14], u[15]);
  return true;
}

namespace {

// The properties of one card, in the order written, for each version.
struct CardHeads {
  const char *version;  // the VERSION line
  const char *n;        // head of N, whose value is the name as family name
  const char *fn;       // head of FN
  bool fn_first;        // FN comes before N
  const char *tel1;     // head of the first number, the preferred one
  const char *tel2;     // head of the second number
  const char *email;    // head of EMAIL
};

const CardHeads kVcard3 = {"VERSION:3.0", "N;CHARSET=UTF-8:", "FN;CHARSET=UTF-8:", false,
                           "TEL;TYPE=VOICE,PREF:", "TEL;TYPE=VOICE:", "EMAIL;TYPE=INTERNET:"};
const CardHeads kVcard4 = {"VERSION:4.0", "N:", "FN:", true, "TEL;TYPE=voice;PREF=1:",
                           "TEL;TYPE=voice:", "EMAIL:"};

void name_line(Output *o, const char *head, const char *name) {
  Line l = {o, 0};
  put_ascii(&l, head);
  put_text_value(&l, name);
  put_ascii(&l, ";;;;");  // no given name, additional names, prefix or suffix
  end_line(&l);
}

}  // namespace

void vcard_text_line(Output *o, const char *head, const char *value) {
  Line l = {o, 0};
  put_ascii(&l, head);
  put_text_value(&l, value);
  end_line(&l);
}

bool write_vcard(const RecordFile *f, size_t i, int version, const char *prodid, Output *o) {
  const CardHeads &h = version == 4 ? kVcard4 : kVcard3;
  char uid[64];
  if (!vcard_uid(f, i, uid)) return false;
  const char *name = field_text(f, i, kFieldName);
  const char *phone2 = field_text(f, i, kFieldPhone2);
  out_str(o, "BEGIN:VCARD\r\n");
  out_str(o, h.version);
  out_str(o, "\r\n");
  if (prodid != nullptr) vcard_text_line(o, "PRODID:", prodid);
  vcard_text_line(o, "UID:", uid);
  if (h.fn_first) vcard_text_line(o, h.fn, name);
  name_line(o, h.n, name);
  if (!h.fn_first) vcard_text_line(o, h.fn, name);
  vcard_text_line(o, h.tel1, field_text(f, i, kFieldPhone1));
  if (phone2[0] != '\0') vcard_text_line(o, h.tel2, phone2);
  vcard_text_line(o, h.email, field_text(f, i, kFieldEmail));
  out_str(o, "END:VCARD\r\n");
  return true;
}

bool write_vcards(const RecordFile *f, int version, Output *o) {
  for (size_t i = 0; i < f->count; i++) {
    if (!write_vcard(f, i, version, nullptr, o)) return false;
    out_record_done(o);
  }
  return true;
}
