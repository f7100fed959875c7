// The JSON reader (RFC 8259, in UTF-8): an array of objects, each a
// contact with the keys name, phone1, phone2 and email, as this program
// writes them. Other keys are passed over; nesting is bounded.
#include <string.h>

#include "codec.h"
#include "i18n.h"
#include "read/readers.h"

namespace {

// The deepest nesting passed over inside a contact.
const int kMostDepth = 64;

// One Json is passed by pointer through the whole reading. at only moves forward, so there is no
// going back: a function that returns true leaves at just past what it took. line is counted in
// skip_space alone, and why stays null until the first failure.
struct Json {
  const char *s;     // the input
  size_t n;          // its bytes
  size_t at;         // where the reading is
  size_t line;       // the line of at, from 1
  const char *why;   // what was wrong, once something was
  size_t why_line;   // where
};

bool fail(Json *j, const char *why) {
  // Only the first failure is kept, with its line. Returning false lets a caller write return
  // fail(...) and pass the failure straight up to read_json, which reports it once.
  if (j->why == nullptr) {
    j->why = why;
    j->why_line = j->line;
  }
  return false;
}

// The one place that counts lines. That is enough, since a raw line feed is refused inside a
// string and can otherwise stand only between tokens.
void skip_space(Json *j) {
  while (j->at < j->n) {
    char c = j->s[j->at];
    if (c == '\n') {
      j->line++;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return;
    }
    j->at++;
  }
}

// The next byte after white space, or 0 at the end.
char peek(Json *j) {
  skip_space(j);
  return j->at < j->n ? j->s[j->at] : '\0';
}

void add_bytes(Value *v, const char *s, size_t n) {
  if (v == nullptr) return;
  // The test is >= so that a byte is left for the closing NUL. A character that does not fit is
  // dropped whole, never split, and cut stays set even if a shorter one after it still fits.
  if (v->length + n >= kValueRoom) {
    v->cut = true;
    return;
  }
  memcpy(v->text + v->length, s, n);
  v->length += n;
  v->text[v->length] = '\0';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits after \u, at j->at.
bool hex4(Json *j, uint32_t *cp) {
  // at is never past n here, so the subtraction cannot wrap.
  if (j->n - j->at < 4) return fail(j, N_("a \\u escape cut short"));
  *cp = 0;
  for (int k = 0; k < 4; k++) {
    int d = hex_digit(j->s[j->at + static_cast<size_t>(k)]);
    if (d < 0) return fail(j, N_("a \\u escape without four hex digits"));
    *cp = *cp << 4 | static_cast<uint32_t>(d);
  }
  j->at += 4;
  return true;
}

// A string at j->at (its opening quote), into v when v is not null.
bool read_string(Json *j, Value *v) {
  if (v != nullptr) {
    v->length = 0;
    v->cut = false;
    v->text[0] = '\0';
  }
  j->at++;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(j->s);
  for (;;) {
    if (j->at >= j->n) return fail(j, N_("a string without its closing quote"));
    unsigned char c = u[j->at];
    if (c == '"') {
      j->at++;
      return true;
    }
    // This refuses a raw line break too; it has to be written as \n.
    if (c < 0x20) return fail(j, N_("a control character inside a string"));
    if (c >= 0x80) {
      uint32_t cp;
      // The character is decoded only to check it and learn its length; its bytes are then copied
      // as they stand.
      int len = decode_char(kUtf8, u + j->at, j->n - j->at, &cp);
      if (len == 0) return fail(j, N_("bytes not valid UTF-8"));
      add_bytes(v, j->s + j->at, static_cast<size_t>(len));
      j->at += static_cast<size_t>(len);
      continue;
    }
    if (c != '\\') {
      add_bytes(v, j->s + j->at++, 1);
      continue;
    }
    if (++j->at >= j->n) return fail(j, N_("a string without its closing quote"));
    char e = j->s[j->at++];
    static const char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
    // strchr also finds the NUL that ends kFrom, so a NUL byte in the input must be kept from it.
    // The two tables run in parallel: n is at index 5 in kFrom, and the line feed at index 5 in
    // kTo.
    const char *known = e != '\0' ? strchr(kFrom, e) : nullptr;
    if (known != nullptr) {
      add_bytes(v, &kTo[known - kFrom], 1);
      continue;
    }
    if (e != 'u') return fail(j, N_("an unknown escape in a string"));
    uint32_t cp;
    if (!hex4(j, &cp)) return false;
    if (cp >= 0xdc00 && cp <= 0xdfff) return fail(j, N_("a lone surrogate in a string"));
    if (cp >= 0xd800 && cp <= 0xdbff) {
      uint32_t low;
      if (j->n - j->at < 2 || j->s[j->at] != '\\' || j->s[j->at + 1] != 'u')
        return fail(j, N_("a lone surrogate in a string"));
      j->at += 2;
      if (!hex4(j, &low)) return false;
      if (low < 0xdc00 || low > 0xdfff) return fail(j, N_("a lone surrogate in a string"));
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    unsigned char out[4];
    int len = encode_char(kUtf8, cp, out);
    add_bytes(v, reinterpret_cast<const char *>(out), static_cast<size_t>(len));
  }
}

// Declared ahead because skip_container and skip_value call each other.
bool skip_value(Json *j, int depth);

// The rest of an array or an object, its opening bracket at j->at.
bool skip_container(Json *j, int depth) {
  // Bounds the recursion, and so the stack an input can use. A member's value starts at depth 2,
  // so 62 brackets open at once pass and the 63rd is refused.
  if (depth >= kMostDepth) return fail(j, N_("nested too deep"));
  bool object = j->s[j->at++] == '{';
  char close = object ? '}' : ']';
  // Empty is looked for only here, before the loop. After a comma a value or key must follow, so
  // [1,] fails.
  if (peek(j) == close) {
    j->at++;
    return true;
  }
  for (;;) {
    if (object) {
      if (peek(j) != '"') return fail(j, N_("an object's key is not a string"));
      if (!read_string(j, nullptr)) return false;
      if (peek(j) != ':') return fail(j, N_("no colon after an object's key"));
      j->at++;
    }
    if (!skip_value(j, depth + 1)) return false;
    // At the end of the input peek gives 0, which is neither the bracket nor a comma, so a
    // container cut short fails below.
    char c = peek(j);
    j->at++;
    if (c == close) return true;
    if (c != ',') return fail(j, object ? N_("no comma or } after a value")
                                            : N_("no comma or ] after a value"));
  }
}

bool skip_word(Json *j, const char *w) {
  size_t len = strlen(w);
  if (j->n - j->at < len || memcmp(j->s + j->at, w, len) != 0) return fail(j, N_("not JSON"));
  j->at += len;
  return true;
}

bool skip_value(Json *j, int depth) {
  char c = peek(j);
  if (c == '"') return read_string(j, nullptr);
  if (c == '{' || c == '[') return skip_container(j, depth);
  if (c == 't') return skip_word(j, "true");
  if (c == 'f') return skip_word(j, "false");
  if (c == 'n') return skip_word(j, "null");
  if (c == '-' || (c >= '0' && c <= '9')) {
    size_t from = j->at;
    // As above, strchr would match a NUL byte, hence the last test.
    while (j->at < j->n && strchr("+-.eE0123456789", j->s[j->at]) != nullptr && j->s[j->at] != '\0')
      j->at++;
    return j->at > from;
  }
  // peek gives 0 both at the end and for a NUL byte; at tells the two apart.
  return fail(j, j->at >= j->n ? N_("the input ends inside a value") : N_("not a JSON value"));
}

// An element of the array, at j->at: a contact, or why it is none.
bool read_element(Json *j, Contact *c, const char **wrong) {
  *wrong = nullptr;
  if (peek(j) != '{') {
    *wrong = N_("not an object");
    // The element is still passed over whole, so that the ones after it can be read.
    return skip_value(j, 1);
  }
  j->at++;
  if (peek(j) == '}') {
    j->at++;
    return true;
  }
  static const char *const kKeys[] = {"name", "phone1", "phone2", "email"};
  for (;;) {
    if (peek(j) != '"') return fail(j, N_("an object's key is not a string"));
    Value key;
    if (!read_string(j, &key)) return false;
    if (peek(j) != ':') return fail(j, N_("no colon after an object's key"));
    j->at++;
    // Stays -1 for a key that is not known, or one too long to hold, whose value is then passed
    // over.
    int which = -1;
    for (int k = 0; k < 4; k++)
      if (!key.cut && key.length == strlen(kKeys[k]) && memcmp(key.text, kKeys[k], key.length) == 0)
        which = k;
    char v = peek(j);
    if (which >= 0 && v == '"') {
      Value value;
      if (!read_string(j, &value)) return false;
      // A value cut is handed on as one too long: all its room.
      size_t len = value.cut ? kValueRoom : value.length;
      if (which == 0)
        c->full_name = value;
      else if (which == 3)
        contact_add_email(c, value.text, len, 0);
      else
        contact_add_phone(c, value.text, len, 0);
    } else {
      // null leaves the field empty. Other types set *wrong but do not stop the reading: true with
      // *wrong set costs this contact alone, while false ends the whole input.
      if (which >= 0 && v != 'n')
        *wrong = N_("a name, number or e-mail address that is not a string");
      if (!skip_value(j, 2)) return false;
    }
    char after = peek(j);
    j->at++;
    if (after == '}') return true;
    if (after != ',') return fail(j, N_("no comma or } after a value"));
  }
}

}  // namespace

void read_json(const char *s, size_t n, const ContactSink *sink) {
  Json j = {s, n, 0, 1, nullptr, 0};
  if (n >= 3 && memcmp(s, "\xef\xbb\xbf", 3) == 0) j.at = 3;
  if (peek(&j) != '[') {
    sink->bad(sink->ctx, 0, j.line, N_("not a JSON array of contacts"), true);
    return;
  }
  j.at++;
  size_t place = 0;
  bool first = true;
  for (;;) {
    char c = peek(&j);
    // An empty array ends here. After a comma, ] falls through to read_element, which fails on it.
    if (c == ']' && first) {
      j.at++;
      break;
    }
    // Faulty elements count too: in [1, {}] the object is at place 2.
    place++;
    Contact contact;
    contact_start(&contact, place, j.line);
    const char *wrong;
    // False means why is set; the report is made after the loop.
    if (!read_element(&j, &contact, &wrong)) break;
    if (wrong != nullptr) {
      // A sink that says stop gets no further call, not even for the input as a whole.
      if (!sink->bad(sink->ctx, place, contact.line, wrong, false)) return;
    } else if (!sink->take(sink->ctx, &contact)) {
      return;
    }
    first = false;
    c = peek(&j);
    j.at++;
    if (c == ']') break;
    if (c != ',') {
      fail(&j, N_("no comma or ] after a contact"));
      break;
    }
  }
  if (j.why == nullptr && peek(&j) != '\0') fail(&j, N_("more after the array's end"));
  // By now the sink may have taken contacts from before the fault; whole being true tells it that
  // the input gives none.
  if (j.why != nullptr) sink->bad(sink->ctx, 0, j.why_line, j.why, true);
}
