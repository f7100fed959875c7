// Control characters in caret notation.
//
// In GBK and GB18030 a byte below 0x20 or DEL is always a control: the
// second byte of a two-byte character is 0x40 or more and never 0x7F,
// the second and fourth of a four-byte one are digits. Only UTF-8 has
// controls beyond them, the C1 ones, as C2 80 to C2 9F; C2 is never a
// continuation byte there, so no earlier byte changes what it starts.
// In GBK the same two bytes are a character, and stay.
#include "visible.h"

namespace {

bool is_c0(unsigned char c) { return c < 0x20 || c == 0x7f; }

// True when s[i] starts a C1 control of UTF-8 (n bytes in all).
bool starts_c1(const char *s, size_t i, size_t n, Encoding e) {
  if (e != kUtf8 || i + 1 >= n) return false;
  unsigned char lead = static_cast<unsigned char>(s[i]);
  unsigned char next = static_cast<unsigned char>(s[i + 1]);
  return lead == 0xc2 && next >= 0x80 && next <= 0x9f;
}

// The character after the caret for a C0 control or DEL.
char caret_of(unsigned char c) { return static_cast<char>(c ^ 0x40); }

}  // namespace

bool has_controls(const char *s, size_t n, Encoding e) {
  for (size_t i = 0; i < n; i++)
    if (is_c0(static_cast<unsigned char>(s[i])) || starts_c1(s, i, n, e)) return true;
  return false;
}

size_t make_visible(const char *s, size_t n, Encoding e, char *out) {
  size_t len = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (is_c0(c)) {
      out[len++] = '^';
      out[len++] = caret_of(c);
    } else if (starts_c1(s, i, n, e)) {
      unsigned char control = static_cast<unsigned char>(s[++i]) - 0x80;
      out[len++] = 'M';
      out[len++] = '-';
      out[len++] = '^';
      out[len++] = caret_of(control);
    } else {
      out[len++] = s[i];
    }
  }
  return len;
}
