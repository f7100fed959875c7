// vCard 3.0 (RFC 2426) and 4.0 (RFC 6350): one card per record.
#include <stdio.h>
#include <string.h>

#include "byte_set.h"
#include "i18n.h"
#include "messages.h"
#include "names/parts.h"
#include "write/clean.h"
#include "write/formats.h"
#include "write/phone.h"
#include "write/sha1.h"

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

// Which characters a text value escapes with a backslash, besides the
// backslash itself and line breaks.
enum Escapes {
  kEscapeCommaSemicolon,  // vCard 3.0 everywhere, and N in 4.0
  kEscapeComma,           // vCard 4.0 but in N
};

// Room for a value escaped: every byte of a field may double.
const size_t kEscapedRoom = 2 * kFieldTextRoom;

// Escapes the n bytes of value s into out (2 * n bytes at least):
// backslash and comma (and semicolon, as esc says) escaped, a line break
// (LF, CR or CR LF) as \n. Returns the length.
size_t escape_value(const char *s, size_t n, Escapes esc, char *out) {
  size_t len = 0;
  for (const char *end = s + n; s != end; s++) {
    char c = *s;
    if (c == '\\' || c == ',' || (c == ';' && esc == kEscapeCommaSemicolon)) {
      out[len++] = '\\';
      out[len++] = c;
    } else if (c == '\n' || c == '\r') {
      out[len++] = '\\';
      out[len++] = 'n';
      if (c == '\r' && s + 1 != end && s[1] == '\n') s++;
    } else {
      out[len++] = c;
    }
  }
  return len;
}

// Writes head, then the escaped value v (n octets), folding the line
// (CR LF and a space) where it would pass the limit, never inside a
// UTF-8 character or an escape.
void folded_line(Output *o, const char *head, size_t head_len, const char *v, size_t n) {
  out_bytes(o, head, head_len);
  if (head_len + n <= kLineOctets) {  // the usual case: no fold
    out_bytes(o, v, n);
    out_bytes(o, "\r\n", 2);
    return;
  }
  size_t used = head_len;
  size_t i = 0;
  while (i < n) {
    size_t unit = 1;  // octets that stay together
    if (v[i] == '\\') {
      unit = 2;
    } else {
      while (i + unit < n && (static_cast<unsigned char>(v[i + unit]) & 0xc0) == 0x80) unit++;
    }
    if (used + unit > kLineOctets) {
      out_bytes(o, "\r\n ", 3);
      used = 1;
    }
    out_bytes(o, v + i, unit);
    used += unit;
    i += unit;
  }
  out_bytes(o, "\r\n", 2);
}

// The bytes escape_value changes, for each way of escaping.
constexpr ByteSet kEscapedCommaSemicolon = byte_set("\\,;\r\n");
constexpr ByteSet kEscapedComma = byte_set("\\,\r\n");

// Writes a property whose value is text: head as it is, the value
// (value_len bytes) escaped, then tail as it is.
void text_line(Output *o, const char *head, size_t head_len, const char *value,
               size_t value_len, Escapes esc, const char *tail = "", size_t tail_len = 0) {
  // The usual value needs neither an escape nor a fold: written as it is.
  const ByteSet &escaped = esc == kEscapeCommaSemicolon ? kEscapedCommaSemicolon : kEscapedComma;
  if (head_len + value_len + tail_len <= kLineOctets &&
      !any_byte_in(escaped, value, value_len)) {
    out_bytes(o, head, head_len);
    out_bytes(o, value, value_len);
    out_bytes(o, tail, tail_len);
    out_bytes(o, "\r\n", 2);
    return;
  }
  char v[kEscapedRoom + 8];  // a field's value is at most kFieldTextRoom bytes
  size_t n = escape_value(value, value_len, esc, v);
  memcpy(v + n, tail, tail_len);
  folded_line(o, head, head_len, v, n + tail_len);
}

// A literal's address and length, for the calls above.
#define LIT(s) s, sizeof s - 1

// Puts the 16 bytes of u as hex digits at out, in the 8-4-4-4-12 form.
void uuid_text(const unsigned char u[16], char *out) {
  static const char kHex[] = "0123456789abcdef";
  size_t at = 0;
  for (int b = 0; b < 16; b++) {
    if (b == 4 || b == 6 || b == 8 || b == 10) out[at++] = '-';
    out[at++] = kHex[u[b] >> 4];
    out[at++] = kHex[u[b] & 15];
  }
  out[at] = '\0';
}

// The head of a TEL line.
struct TelHead {
  const char *text;  // the property name, its parameters and the colon
  size_t length;     // its bytes
};

// The heads of a card's lines, for each version.
struct CardHeads {
  const char *begin;            // BEGIN and VERSION, each with its CR LF
  size_t begin_len;
  const char *n;                // head of N
  size_t n_len;
  bool n_always;                // N is there even for no name (3.0 needs it)
  const char *fn;               // head of FN
  size_t fn_len;
  bool fn_first;                // FN comes before N
  TelHead tel[2][2];            // [first number?][mobile?]: head of TEL
  const char *email;            // head of EMAIL
  size_t email_len;
  Escapes esc;                  // what values other than N escape
};

// 3.0: no PREF, which abook drops a TEL with; a mobile is CELL, any
// other number has no type (voice by default).
const CardHeads kVcard3 = {LIT("BEGIN:VCARD\r\nVERSION:3.0\r\n"),
                           LIT("N;CHARSET=UTF-8:"),
                           true,
                           LIT("FN;CHARSET=UTF-8:"),
                           false,
                           {{{LIT("TEL:")}, {LIT("TEL;TYPE=CELL:")}},
                            {{LIT("TEL:")}, {LIT("TEL;TYPE=CELL:")}}},
                           LIT("EMAIL;TYPE=INTERNET:"),
                           kEscapeCommaSemicolon};
const CardHeads kVcard4 = {LIT("BEGIN:VCARD\r\nVERSION:4.0\r\n"),
                           LIT("N:"),
                           false,
                           LIT("FN:"),
                           true,
                           {{{LIT("TEL;TYPE=voice:")}, {LIT("TEL;TYPE=cell:")}},
                            {{LIT("TEL;TYPE=voice;PREF=1:")}, {LIT("TEL;TYPE=cell;PREF=1:")}}},
                           LIT("EMAIL:"),
                           kEscapeComma};

// The TEL line of field k of the record c, the first number or not.
void tel_line(Output *o, const CardHeads &h, bool first, const RecordText *c, Field k) {
  const TelHead &head = h.tel[first][is_mobile_number(c->field[k], c->length[k])];
  text_line(o, head.text, head.length, c->field[k], c->length[k], h.esc);
}

// Puts the decimal digits of v at out, which has room for 20. Returns
// how many there are.
size_t decimal(size_t v, char *out) {
  char reversed[20];
  size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t k = 0; k < n; k++) out[k] = reversed[n - 1 - k];
  return n;
}

}  // namespace

void card_uid(const RecordText *t, size_t i, char uid[kUidRoom]) {
  const char *name = t->field[kFieldName];
  const char *phone = t->field[kFieldPhone1];
  // The namespace, then the name: the number, the two fields and their NULs.
  unsigned char bytes[sizeof kUidNamespace + 2 * kFieldTextRoom + 24];
  memcpy(bytes, kUidNamespace, sizeof kUidNamespace);
  size_t len = sizeof kUidNamespace;
  len += decimal(i + 1, reinterpret_cast<char *>(bytes + len));
  bytes[len++] = '\0';
  size_t name_len = t->length[kFieldName] + 1, phone_len = t->length[kFieldPhone1];
  memcpy(bytes + len, name, name_len);
  memcpy(bytes + len + name_len, phone, phone_len);
  // A version 5 UUID (RFC 9562): the first 16 bytes of the SHA-1, with
  // the version and the variant set.
  unsigned char digest[20];
  sha1(bytes, len + name_len + phone_len, digest);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  memcpy(uid, "urn:uuid:", 9);
  uuid_text(digest, uid + 9);
}

void vcard_text_line(Output *o, const char *head, const char *value) {
  char v[4096];
  size_t n = strlen(value);
  if (2 * n + 1 > sizeof v) return;  // no field comes near
  n = escape_value(value, n, kEscapeCommaSemicolon, v);
  folded_line(o, head, strlen(head), v, n);
}

// Writes N: the family and given names of p, escaped as N's parts are,
// and no additional names, prefix or suffix.
void n_line(Output *o, const CardHeads &h, const NameParts *p) {
  if (p->family[0] == '\0' && p->given[0] == '\0') {
    out_bytes(o, LIT("N:;;;;\r\n"));
    return;
  }
  char v[2 * kEscapedRoom + 8];
  size_t n = escape_value(p->family, strnlen(p->family, sizeof p->family), kEscapeCommaSemicolon, v);
  v[n++] = ';';
  n += escape_value(p->given, strnlen(p->given, sizeof p->given), kEscapeCommaSemicolon, v + n);
  memcpy(v + n, ";;;", 3);
  folded_line(o, h.n, h.n_len, v, n + 3);
}

// Writes the phonetic names of p that it has, as phones read them to
// sort and file the card.
void phonetic_lines(Output *o, const NameParts *p) {
  if (p->phonetic_family[0] != '\0')
    text_line(o, LIT("X-PHONETIC-LAST-NAME:"), p->phonetic_family, strlen(p->phonetic_family),
              kEscapeCommaSemicolon);
  if (p->phonetic_given[0] != '\0')
    text_line(o, LIT("X-PHONETIC-FIRST-NAME:"), p->phonetic_given, strlen(p->phonetic_given),
              kEscapeCommaSemicolon);
}

bool write_vcard(Output *o, const RecordText *t, size_t i, const char *uid, int version,
                 const char *prodid) {
  const CardHeads &h = version == 4 ? kVcard4 : kVcard3;
  // The fields as they are, unless some control character is to go.
  RecordText cleaned;
  const RecordText *c = t;
  if (!record_is_clean(t)) {
    clean_record(t, i, &cleaned);
    c = &cleaned;
  }
  if (record_is_empty(c)) {
    char what[96];
    snprintf(what, sizeof what, _("record %zu: every field is empty; it has no card"), i + 1);
    say_problem(nullptr, what);
    return false;
  }
  // The card's name: the contact's, else the first number, else the
  // e-mail, so that no card goes without one.
  Field shown = kFieldName;
  while (c->length[shown] == 0) shown = static_cast<Field>(shown + 1);
  const char *fn = c->field[shown];
  size_t fn_len = c->length[shown];
  NameParts parts;
  split_name(c->field[kFieldName], c->length[kFieldName], &parts);
  bool named = c->length[kFieldName] != 0;

  out_bytes(o, h.begin, h.begin_len);
  if (prodid != nullptr) vcard_text_line(o, "PRODID:", prodid);
  out_bytes(o, "UID:", 4);
  out_bytes(o, uid, kUidRoom - 1);
  out_bytes(o, "\r\n", 2);
  if (h.fn_first) text_line(o, h.fn, h.fn_len, fn, fn_len, h.esc);
  if (named || h.n_always) n_line(o, h, &parts);
  if (!h.fn_first) text_line(o, h.fn, h.fn_len, fn, fn_len, h.esc);
  phonetic_lines(o, &parts);
  // No property for an empty field; the first number there is, is the
  // first.
  if (c->length[kFieldPhone1] != 0) tel_line(o, h, true, c, kFieldPhone1);
  if (c->length[kFieldPhone2] != 0)
    tel_line(o, h, c->length[kFieldPhone1] == 0, c, kFieldPhone2);
  if (c->length[kFieldEmail] != 0)
    text_line(o, h.email, h.email_len, c->field[kFieldEmail], c->length[kFieldEmail], h.esc);
  out_bytes(o, "END:VCARD\r\n", 11);
  return true;
}
