// The vCard reader: versions 2.1, 3.0 and 4.0 as phones and programs
// write them, on bytes, in one pass. Only the values a record can hold
// are kept; a photo or any other long value is passed over, never held.
#include <stdio.h>
#include <string.h>

#include "i18n.h"
#include "read/readers.h"
#include "read/words.h"
#include "write/vdir.h"

namespace {

// Bytes of a content line kept, unfolded: a longer line is read to its
// end but only this much of it is held (a photo's is never needed).
const size_t kLineRoom = 8192;

// The input and where the reading is.
struct Scan {
  const char *s;  // the input
  size_t n;       // its bytes
  size_t at;      // the next physical line starts here
  size_t line;    // the number of the last physical line taken, from 1
};

// A content line, unfolded.
struct Logical {
  char text[kLineRoom];  // its bytes, as far as there is room
  size_t len;            // bytes in text
  bool over;             // the line was longer than text
  char last;             // the line's last byte, kept or not
  size_t line;           // the physical line it starts on
  size_t start;          // the offset in the input where it starts
  int qp;                // -1 not known yet, else 1 when its parameters
                         // say QUOTED-PRINTABLE
};

// Takes the physical line at sc->at: its bytes [*b, *e), its line end
// passed (CR LF, LF, CR, or the CR CR LF of iOS 5 and 6). False at the
// end of the input.
bool physical_line(Scan *sc, size_t *b, size_t *e) {
  if (sc->at >= sc->n) return false;
  size_t i = sc->at;
  while (i < sc->n && sc->s[i] != '\r' && sc->s[i] != '\n') i++;
  *b = sc->at;
  *e = i;
  if (i + 2 < sc->n && sc->s[i] == '\r' && sc->s[i + 1] == '\r' && sc->s[i + 2] == '\n') i++;
  if (i < sc->n && sc->s[i] == '\r') i++;
  if (i < sc->n && sc->s[i] == '\n' && (i == *e || sc->s[i - 1] == '\r')) i++;
  sc->at = i;
  sc->line++;
  return true;
}

void append(Logical *l, const char *s, size_t n) {
  if (n == 0) return;
  l->last = s[n - 1];
  size_t room = kLineRoom - l->len;
  if (n > room) {
    l->over = true;
    n = room;
  }
  memcpy(l->text + l->len, s, n);
  l->len += n;
}

// Where the name and parameters of a content line end: its first colon
// outside quotes, or len when there is none.
size_t head_end(const char *s, size_t len) {
  bool quoted = false;
  for (size_t i = 0; i < len; i++) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == ':' && !quoted) return i;
  }
  return len;
}

// True when the line's parameters (before its first colon) hold the word.
bool head_has(const Logical *l, const char *word) {
  size_t end = head_end(l->text, l->len), w = strlen(word);
  for (size_t i = 0; i + w <= end; i++)
    if (starts_with_ci(l->text + i, end - i, word)) return true;
  return false;
}

// True when the line at sc->at could go on a 2.1 base64 value: not
// blank, of base64's letters and blanks only.
bool base64_goes_on(const Scan *sc) {
  size_t i = sc->at;
  bool any = false;
  for (; i < sc->n && sc->s[i] != '\r' && sc->s[i] != '\n'; i++) {
    char c = sc->s[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t';
    if (!ok) return false;
    any |= c != ' ' && c != '\t';
  }
  return any;
}

bool is_quoted_printable(Logical *l) {
  if (l->qp < 0) {
    size_t end = head_end(l->text, l->len);
    l->qp = 0;
    for (size_t i = 0; i + 16 <= end; i++)
      if (starts_with_ci(l->text + i, end - i, "QUOTED-PRINTABLE")) l->qp = 1;
  }
  return l->qp == 1;
}

// Reads the next content line into *l: a line that starts with a space
// or a tab continues the one before, without that byte; a
// quoted-printable value ending in "=" goes on on the next line, as it
// stands; a base64 value of 2.1 (ENCODING=BASE64) goes on on the lines
// of base64 after it, indented or not, up to a blank line, which ends
// it. False at the end of the input.
bool next_logical(Scan *sc, Logical *l) {
  size_t b, e;
  if (!physical_line(sc, &b, &e)) return false;
  l->len = 0;
  l->over = false;
  l->last = '\0';
  l->line = sc->line;
  l->start = b;
  l->qp = -1;
  append(l, sc->s + b, e - b);
  bool base64 = head_has(l, "BASE64");
  while (sc->at < sc->n) {
    if (base64 && base64_goes_on(sc)) {
      physical_line(sc, &b, &e);
      append(l, sc->s + b, e - b);
      if (sc->at < sc->n && (sc->s[sc->at] == '\r' || sc->s[sc->at] == '\n'))
        physical_line(sc, &b, &e);  // the blank line that ends it
      else
        continue;
      break;
    }
    if (l->last == '=' && (l->len > 0 || l->over) && is_quoted_printable(l)) {
      if (!l->over) l->len--;
      physical_line(sc, &b, &e);
      l->last = '\0';
      append(l, sc->s + b, e - b);
    } else if (sc->s[sc->at] == ' ' || sc->s[sc->at] == '\t') {
      physical_line(sc, &b, &e);
      append(l, sc->s + b + 1, e - b - 1);
    } else {
      break;
    }
  }
  return true;
}

// A content line taken apart: [group.]NAME;PARAMETERS:VALUE.
struct Property {
  const char *name;   // without its group
  size_t name_len;
  const char *value;  // as it stands
  size_t value_len;
  bool qp;            // ENCODING=QUOTED-PRINTABLE, or bare
  bool base64;        // ENCODING=B or BASE64, or bare
  unsigned rank;      // PREF (bare, in TYPE, or PREF=N): 1 or N; else 0
  Charset charset;    // CHARSET=, kCharsetNone when not given
  bool charset_named; // CHARSET= was given
  bool charset_bad;   // ... with a name too long to be one
  char charset_name[48];  // ... as the card gives it (cut to fit)
};

// Takes one parameter value or list item: without its quotes.
void unquote(const char **s, size_t *n) {
  if (*n >= 2 && (*s)[0] == '"' && (*s)[*n - 1] == '"') {
    (*s)++;
    *n -= 2;
  }
}

// A type or a bare parameter.
void take_word(Property *p, const char *w, size_t n) {
  unquote(&w, &n);
  if (same_word_ci(w, n, "PREF")) p->rank = 1;
  if (same_word_ci(w, n, "QUOTED-PRINTABLE")) p->qp = true;
  if (same_word_ci(w, n, "BASE64") || same_word_ci(w, n, "B")) p->base64 = true;
}

void take_parameter(Property *p, const char *s, size_t n) {
  const char *eq = static_cast<const char *>(memchr(s, '=', n));
  if (eq == nullptr) {
    take_word(p, s, n);
    return;
  }
  size_t key_len = static_cast<size_t>(eq - s);
  const char *v = eq + 1;
  size_t v_len = n - key_len - 1;
  if (same_word_ci(s, key_len, "TYPE")) {
    // A list, quoted as a whole or not: each item a word.
    unquote(&v, &v_len);
    while (v_len > 0) {
      const char *comma = static_cast<const char *>(memchr(v, ',', v_len));
      size_t item = comma != nullptr ? static_cast<size_t>(comma - v) : v_len;
      take_word(p, v, item);
      v += item;
      v_len -= item;
      if (v_len > 0) v++, v_len--;
    }
  } else if (same_word_ci(s, key_len, "ENCODING")) {
    take_word(p, v, v_len);
  } else if (same_word_ci(s, key_len, "CHARSET")) {
    unquote(&v, &v_len);
    p->charset_named = true;
    p->charset_bad = !charset_by_name(v, v_len, &p->charset);
    size_t shown = v_len < sizeof p->charset_name ? v_len : sizeof p->charset_name - 1;
    memcpy(p->charset_name, v, shown);
    p->charset_name[shown] = '\0';
  } else if (same_word_ci(s, key_len, "PREF")) {
    unquote(&v, &v_len);
    unsigned rank = 0;
    for (size_t i = 0; i < v_len && v[i] >= '0' && v[i] <= '9' && rank < 1000; i++)
      rank = rank * 10 + static_cast<unsigned>(v[i] - '0');
    p->rank = rank > 0 ? rank : 1;
  }
}

// Takes the line apart. False when it has no colon.
bool parse_property(const Logical *l, Property *p) {
  size_t end = head_end(l->text, l->len);
  if (end == l->len) return false;
  memset(p, 0, sizeof *p);
  p->charset = undeclared_charset();
  const char *s = l->text;
  size_t name_end = 0;
  while (name_end < end && s[name_end] != ';') name_end++;
  // The group is all up to the name's last dot.
  size_t name_start = name_end;
  while (name_start > 0 && s[name_start - 1] != '.') name_start--;
  p->name = s + name_start;
  p->name_len = name_end - name_start;
  bool quoted = false;
  size_t at = name_end;
  while (at < end) {
    size_t from = ++at;  // past the semicolon
    while (at < end && (quoted || s[at] != ';')) {
      if (s[at] == '"') quoted = !quoted;
      at++;
    }
    take_parameter(p, s + from, at - from);
  }
  p->value = s + end + 1;
  p->value_len = l->len - end - 1;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes =XX in the n bytes of s into out (room for n). An "=" not
// followed by two hex digits stays as it is.
size_t decode_quoted_printable(const char *s, size_t n, char *out) {
  size_t len = 0;
  for (size_t i = 0; i < n; i++) {
    int hi = -1, lo = -1;
    if (s[i] == '=' && i + 2 < n) {
      hi = hex_value(s[i + 1]);
      lo = hex_value(s[i + 2]);
    }
    if (hi >= 0 && lo >= 0) {
      out[len++] = static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out[len++] = s[i];
    }
  }
  return len;
}

// Undoes the backslash escapes of 3.0 and 4.0 in the n bytes of s into
// out (room for n): \n and \N a line break, \, \; \\ and \: the byte; a
// backslash before anything else stays.
size_t unescape(const char *s, size_t n, char *out) {
  size_t len = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '\\' && i + 1 < n) {
      char c = s[i + 1];
      if (c == 'n' || c == 'N') {
        out[len++] = '\n';
        i++;
        continue;
      }
      if (c == ',' || c == ';' || c == '\\' || c == ':') {
        out[len++] = c;
        i++;
        continue;
      }
    }
    out[len++] = s[i];
  }
  return len;
}

// What the card's last content line was, for a line after it that
// cannot be read.
enum Last {
  kLastHeld,     // one a record may hold, or none yet
  kLastLeft,     // one a record never holds, counted among what is left out
  kLastIgnored,  // one a record never holds and that is not counted
};

// The card being read.
struct Card {
  bool open;          // between BEGIN and END
  bool bad;           // told about: the rest of it is passed over
  int ours;           // this program's card (its PRODID), whose values are
                      // kept as they are: 1 or 0; -1 until a value asks
  size_t start;       // the offset of its BEGIN:VCARD in the input
  int version;        // 21, 30 or 40; 30 until VERSION says
  size_t number;      // cards begun so far, this one included
  size_t nested;      // depth inside a 2.1 AGENT's card, passed over
  bool after_agent;   // the last line was a 2.1 AGENT whose card follows
  Last last;          // what the last content line was
  Contact contact;    // what it holds so far
};

// What read_vcards works with.
struct Reading {
  Scan scan;
  Logical line;
  Card card;
  const ContactSink *sink;
  const Charset *given;  // --charset: what undeclared values are in; or null
  bool stopped;        // a sink said to stop
  bool junk;           // the last line outside a card was not blank
  char why[160];       // a message made for a card's fault
  char value[kLineRoom];          // a value decoded
  char utf8[3 * kLineRoom + 1];   // ... in UTF-8
  char plain[3 * kLineRoom + 1];  // ... unescaped
};

void say_bad(Reading *r, size_t place, size_t line, const char *why, bool whole = false) {
  if (!r->sink->bad(r->sink->ctx, place, line, why, whole)) r->stopped = true;
}

// The card is faulty: told once, the rest passed over.
void card_bad(Reading *r, size_t line, const char *why) {
  if (r->card.bad) return;
  r->card.bad = true;
  say_bad(r, r->card.number, line, why);
}

// Which property a line is, among those that matter here.
enum Known { kKnownFn, kKnownN, kKnownTel, kKnownEmail, kKnownIgnored, kKnownLeft };

Known known(const Property *p, LeftKind *kind) {
  const char *n = p->name;
  size_t len = p->name_len;
  if (same_word_ci(n, len, "FN")) return kKnownFn;
  if (same_word_ci(n, len, "N")) return kKnownN;
  if (same_word_ci(n, len, "TEL")) return kKnownTel;
  if (same_word_ci(n, len, "EMAIL")) return kKnownEmail;
  static const char *const kIgnored[] = {"VERSION", "PRODID", "UID",  "REV",   "KIND",
                                         "SOURCE",  "NAME",   "LABEL", "CLIENTPIDMAP",
                                         "SORT-STRING", "CATEGORIES", "PROFILE", "XML"};
  for (const char *w : kIgnored)
    if (same_word_ci(n, len, w)) return kKnownIgnored;
  if (starts_with_ci(n, len, "X-") || len == 0) return kKnownIgnored;
  *kind = kLeftOther;
  if (same_word_ci(n, len, "ADR")) *kind = kLeftAddress;
  if (same_word_ci(n, len, "PHOTO")) *kind = kLeftPhoto;
  if (same_word_ci(n, len, "NOTE")) *kind = kLeftNote;
  if (same_word_ci(n, len, "BDAY")) *kind = kLeftBirthday;
  return kKnownLeft;
}

// The value of p as text in UTF-8, in r->utf8: decoded, converted, and
// (with unescaped) its escapes undone, in r->plain. Returns the bytes
// and where, or false, having said why, when it cannot be read.
bool text_value(Reading *r, const Property *p, const char **out, size_t *len) {
  const char *v = p->value;
  size_t n = p->value_len;
  if (p->qp) {
    n = decode_quoted_printable(v, n, r->value);
    v = r->value;
  }
  const Charset *cs = !p->charset_named && r->given != nullptr ? r->given : &p->charset;
  long u = p->charset_bad ? kValueNoCharset : value_to_utf8(cs, v, n, r->utf8, sizeof r->utf8);
  if (u == kValueNoCharset && p->charset_named) {
    snprintf(r->why, sizeof r->why, _("CHARSET=%s: a charset this system cannot convert"),
             p->charset_name);
    card_bad(r, r->line.line, r->why);
    return false;
  }
  if (u == kValueUnclear) {
    card_bad(r, r->line.line,
             N_("8-bit text that reads both as Latin (Windows-1252) and as Chinese (GB18030): "
                "--charset ENC says what the input is"));
    return false;
  }
  if (u < 0) {
    card_bad(r, r->line.line,
             cs->kind == kCharsetNone
                 ? N_("a value neither UTF-8 nor GB18030 nor Windows-1252: --charset ENC says "
                      "what the input is")
                 : N_("a value not valid in its charset"));
    return false;
  }
  *out = r->utf8;
  *len = static_cast<size_t>(u);
  return true;
}

// True when the card being read is this program's, looked at the first
// time a value asks.
bool card_ours(Reading *r) {
  if (r->card.ours < 0) {
    size_t head = r->scan.n - r->card.start;
    r->card.ours = card_is_ours(r->scan.s + r->card.start,
                                head < kCardHeadRoom ? head : kCardHeadRoom);
  }
  return r->card.ours == 1;
}

// The value with its escapes undone, as the card's version has them,
// and, unless the card is this program's, without the blanks at either
// end.
void plain_value(Reading *r, const char *s, size_t n, Value *v) {
  if (r->card.version != 21) {
    n = unescape(s, n, r->plain);
    s = r->plain;
  }
  bool blank_ends = n > 0 && (s[0] == ' ' || s[0] == '\t' || s[n - 1] == ' ' || s[n - 1] == '\t');
  if (blank_ends && !card_ours(r)) trim_blanks(&s, &n);
  set_value(v, s, n);
}

void take_property(Reading *r, const Property *p) {
  LeftKind kind;
  Known k = known(p, &kind);
  Contact *c = &r->card.contact;
  if (k == kKnownIgnored) {
    r->card.last = kLastIgnored;
    return;
  }
  if (k == kKnownLeft) {
    c->left[kind]++;
    r->card.last = kLastLeft;
    if (r->card.version == 21 && same_word_ci(p->name, p->name_len, "AGENT")) {
      const char *v = p->value;
      size_t n = p->value_len;
      trim_blanks(&v, &n);
      r->card.after_agent = n == 0;
    }
    return;
  }
  r->card.last = kLastHeld;
  if (r->line.over) {
    // Far too long for any field; what it is does not matter.
    Value *v = k == kKnownFn ? &c->full_name : k == kKnownN ? &c->family : nullptr;
    if (v != nullptr) {
      v->cut = true;
    } else {
      // A value that is all there is of a number or an address, cut.
      char s[kValueRoom];
      memset(s, 'x', sizeof s);
      if (k == kKnownTel) contact_add_phone(c, s, sizeof s, p->rank);
      if (k == kKnownEmail) contact_add_email(c, s, sizeof s, p->rank);
    }
    return;
  }
  const char *s;
  size_t n;
  if (!text_value(r, p, &s, &n)) return;
  Value v;
  size_t from = r->line.start + 1;
  switch (k) {
    case kKnownFn:
      if (c->full_name.length == 0 && !c->full_name.cut) plain_value(r, s, n, &c->full_name);
      break;
    case kKnownN: {
      // family;given;additional;prefixes;suffixes, split before the
      // escapes are undone.
      const char *end = s + n, *part = s;
      for (int k2 = 0; k2 < 2 && part <= end; k2++) {
        const char *q = part;
        while (q < end && *q != ';') q += (*q == '\\' && r->card.version != 21 && q + 1 < end) ? 2 : 1;
        plain_value(r, part, static_cast<size_t>(q - part), k2 == 0 ? &c->family : &c->given);
        part = q + 1;
      }
      break;
    }
    case kKnownTel:
      // A value cut is too long as it is: s is as long, and longer.
      plain_value(r, s, n, &v);
      if (v.cut)
        contact_add_phone(c, s, n, p->rank, from);
      else if (starts_with_ci(v.text, v.length, "tel:"))
        contact_add_phone(c, v.text + 4, v.length - 4, p->rank, from);
      else
        contact_add_phone(c, v.text, v.length, p->rank, from);
      break;
    case kKnownEmail:
      plain_value(r, s, n, &v);
      if (v.cut)
        contact_add_email(c, s, n, p->rank, from);
      else
        contact_add_email(c, v.text, v.length, p->rank, from);
      break;
    default: break;
  }
}

void begin_card(Reading *r) {
  r->card.open = true;
  r->card.bad = false;
  r->card.nested = 0;
  r->card.after_agent = false;
  r->card.last = kLastHeld;
  r->card.ours = -1;
  r->card.start = r->line.start;
  r->card.version = 30;
  r->card.number++;
  contact_start(&r->card.contact, r->card.number, r->line.line);
}

// True when p is NAME:VALUE, case and blanks around either aside.
bool is_word_line(const Property *p, const char *name, const char *value) {
  const char *n = p->name, *v = p->value;
  size_t n_len = p->name_len, v_len = p->value_len;
  trim_blanks(&n, &n_len);
  trim_blanks(&v, &v_len);
  return same_word_ci(n, n_len, name) && same_word_ci(v, v_len, value);
}

void read_line(Reading *r) {
  Logical *l = &r->line;
  if (l->len == 0 && !l->over) return;  // blank lines are nothing
  Property p;
  bool parsed = parse_property(l, &p);
  if (!r->card.open) {
    if (parsed && is_word_line(&p, "BEGIN", "VCARD")) {
      begin_card(r);
      r->junk = false;
    } else if (!r->junk) {
      r->junk = true;
      say_bad(r, 0, l->line, N_("not a vCard: a line outside BEGIN:VCARD and END:VCARD"));
    }
    return;
  }
  bool after_agent = r->card.after_agent;
  r->card.after_agent = false;
  if (r->card.nested > 0) {
    // Inside an AGENT's card: passed over, counted with the AGENT.
    if (parsed && is_word_line(&p, "BEGIN", "VCARD")) r->card.nested++;
    if (parsed && is_word_line(&p, "END", "VCARD")) r->card.nested--;
    return;
  }
  if (parsed && is_word_line(&p, "BEGIN", "VCARD")) {
    if (after_agent) {
      r->card.nested = 1;
      return;
    }
    card_bad(r, r->card.contact.line, N_("card without its END:VCARD"));
    if (!r->stopped) begin_card(r);
    return;
  }
  if (parsed && is_word_line(&p, "END", "VCARD")) {
    r->card.open = false;
    if (!r->card.bad && !r->sink->take(r->sink->ctx, &r->card.contact)) r->stopped = true;
    return;
  }
  if (r->card.bad) return;
  if (!parsed) {
    // Part of a value a record never holds (a photo's base64 that lost
    // its indent): that value alone is lost, and counted.
    if (r->card.last == kLastLeft) return;
    if (r->card.last == kLastIgnored) {
      r->card.contact.left[kLeftOther]++;
      r->card.last = kLastLeft;
      return;
    }
    card_bad(r, l->line, l->over ? N_("a line too long") : N_("not a vCard line: no colon"));
    return;
  }
  if (same_word_ci(p.name, p.name_len, "VERSION")) {
    const char *v = p.value;
    size_t n = p.value_len;
    trim_blanks(&v, &n);
    if (same_word_ci(v, n, "2.1")) r->card.version = 21;
    if (same_word_ci(v, n, "4.0")) r->card.version = 40;
    r->card.last = kLastHeld;
    return;
  }
  take_property(r, &p);
}

}  // namespace

void read_vcards(const char *s, size_t n, const ContactSink *sink, const Charset *charset) {
  InputText text;
  size_t bad_line;
  if (!input_text(s, n, &text, &bad_line)) {
    sink->bad(sink->ctx, 0, bad_line,
              bad_line == 0 ? N_("out of memory") : N_("not valid UTF-16"), true);
    return;
  }
  static Reading r;  // large: kept off the stack
  memset(&r.card, 0, sizeof r.card);
  r.scan = {text.s, text.n, 0, 0};
  r.sink = sink;
  r.given = charset;
  r.stopped = false;
  r.junk = false;
  while (!r.stopped && next_logical(&r.scan, &r.line)) read_line(&r);
  if (!r.stopped && r.card.open) card_bad(&r, r.card.contact.line, N_("card without its END:VCARD"));
  // An empty file (or one of blank lines) is no contact, and no fault.
  input_text_free(&text);
}
