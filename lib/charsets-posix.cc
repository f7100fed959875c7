// The platform layer on POSIX: the system's converter of character
// sets, iconv, for the charsets a card or the command line names that
// the program's own codec does not read.
#include <iconv.h>

#include "platform.h"

#ifdef ADDRESSBOOK_NO_SYSTEM_CHARSETS
// A fully static glibc build: iconv would need modules it cannot load.
bool platform_charset_known(const char *) { return false; }

long platform_charset_to_utf8(const char *, const char *, size_t, char *, size_t) { return -2; }
#else
bool platform_charset_known(const char *charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

long platform_charset_to_utf8(const char *charset, const char *s, size_t n, char *out,
                              size_t size) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char *in = const_cast<char *>(s);
  char *to = out;
  size_t in_left = n, out_left = size - 1;
  size_t r = iconv(cd, &in, &in_left, &to, &out_left);
  // The end of the input: a shift state (ISO-2022) goes back to its start.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &to, &out_left);
  if (iconv_close(cd) != 0) r = static_cast<size_t>(-1);
  if (r == static_cast<size_t>(-1) || in_left != 0) return -1;
  *to = '\0';
  return static_cast<long>(to - out);
}
#endif
