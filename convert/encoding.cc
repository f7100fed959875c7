// UTF-8 checked here; GBK shaped here and decoded by the system.
#include "encoding.h"

#include "convert_platform.h"

bool is_utf8(const char *s, size_t n) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    // Bytes in this character, the smallest code point that needs them,
    // and the code point as its bytes come in.
    size_t len;
    unsigned long least, cp;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      least = 0x80;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      least = 0x800;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      least = 0x10000;
      cp = c & 0x07;
    } else {
      return false;  // a continuation byte first, or a byte UTF-8 never uses
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xc0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3f);
    }
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

long decode_gbk(const char *s, size_t n, char *dst) {
  // The shape is checked here, so that every system agrees on it: ASCII,
  // or a lead byte 81-FE with a trail byte 40-7E or 80-FE. Which of those
  // pairs are characters the system's converter knows.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n; i++) {
    if (p[i] < 0x80) continue;
    if (p[i] == 0x80 || p[i] == 0xff || i + 1 == n) return -1;
    i++;
    if (p[i] < 0x40 || p[i] == 0x7f || p[i] == 0xff) return -1;
  }
  return gbk_to_utf8(s, n, dst, kDecodedSize);
}
