// The two encodings a record file's fields may be in: telling whether a
// field is in one, and GBK to UTF-8.
#ifndef ADDRESSBOOK_CONVERT_ENCODING_H
#define ADDRESSBOOK_CONVERT_ENCODING_H

#include <cstddef>

// Room for any field decoded to UTF-8: a GBK byte becomes at most three.
const size_t kDecodedSize = 64;

// True when the n bytes at s are well-formed UTF-8: no overlong form, no
// surrogate, nothing past U+10FFFF, no character cut off at the end.
bool is_utf8(const char *s, size_t n);

// Decodes the n bytes at s, which must be GBK made of ASCII and two-byte
// characters only, into UTF-8 at dst (kDecodedSize bytes), NUL-terminated.
// Returns the length of the result, or -1 when s is not such GBK.
long decode_gbk(const char *s, size_t n, char *dst);

#endif  // ADDRESSBOOK_CONVERT_ENCODING_H
