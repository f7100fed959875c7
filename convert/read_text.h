// Small pieces the readers of contacts share: words compared without
// regard to case, and values made UTF-8.
#ifndef ADDRESSBOOK_CONVERT_READ_TEXT_H
#define ADDRESSBOOK_CONVERT_READ_TEXT_H

#include <cstddef>

#include "encoding.h"

// True when the n bytes at s are the ASCII word w, case aside.
bool same_word_ci(const char *s, size_t n, const char *w);

// True when the n bytes at s start with the ASCII word w, case aside.
bool starts_with_ci(const char *s, size_t n, const char *w);

// The character sets a value may be declared in.
enum Charset {
  kCharsetUtf8,     // UTF-8
  kCharsetGbk,      // GB2312 or GBK (GBK holds GB2312)
  kCharsetGb18030,  // GB18030
  kCharsetLatin1,   // ISO-8859-1 or US-ASCII
  kCharsetUnknown,  // none of these
  kCharsetNone,     // not declared: UTF-8 when valid, else GB18030
};

// The charset the n bytes at name call for.
Charset charset_by_name(const char *name, size_t n);

// Converts the n bytes of s in charset cs to UTF-8 in out, which has
// room for size bytes, NUL-terminated. Returns the length, or -1 when s
// is not valid in cs (with neither reading for kCharsetNone) or the
// result does not fit.
long value_to_utf8(Charset cs, const char *s, size_t n, char *out, size_t size);

#endif  // ADDRESSBOOK_CONVERT_READ_TEXT_H
