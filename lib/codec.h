// Characters in each encoding: decoding, encoding and converting whole
// field values. GBK and GB18030 come from one table built into the
// program (gb_tables.cc), the same on every system, whatever the C
// library's converter would say.
#ifndef ADDRESSBOOK_CODEC_H
#define ADDRESSBOOK_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "encoding.h"

// Decodes the character at the start of the n bytes at s (n >= 1) in
// encoding e. Returns its length in bytes (1 to 4) and puts its code
// point in *cp; returns 0 when the bytes there are no character of e (a
// byte or sequence e does not have, or one cut off by the end).
int decode_char(Encoding e, const unsigned char *s, size_t n, uint32_t *cp);

// Puts the bytes of code point cp in encoding e at out, which has room
// for 4. Returns their number, or 0 when e has no such character.
int encode_char(Encoding e, uint32_t cp, unsigned char *out);

// True when the n bytes at s are characters of e, each one whole.
bool valid_in(Encoding e, const char *s, size_t n);

// What convert_text returns when it fails.
const long kNotValid = -1;    // s is not valid in `from`
const long kCannotHold = -2;  // a character of s has no form in `to`
const long kTooLong = -3;     // the result does not fit in size - 1 bytes

// Converts the n bytes at s from encoding `from` to encoding `to` into
// dst, which has room for size bytes (size >= 1), and NUL-terminates the
// result. Returns its length, or kNotValid, kCannotHold or kTooLong; on
// a failure *bad_at (when bad_at is not null) is the offset in s of the
// character that failed. Never cuts or replaces a character.
long convert_text(Encoding from, Encoding to, const char *s, size_t n,
                  char *dst, size_t size, size_t *bad_at);

#endif  // ADDRESSBOOK_CODEC_H
