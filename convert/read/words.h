// Small pieces the readers of contacts share: words compared without
// regard to case, the input's own encoding (a byte order mark, UTF-16),
// and values made UTF-8 from the charset they are in.
#ifndef ADDRESSBOOK_CONVERT_READ_TEXT_H
#define ADDRESSBOOK_CONVERT_READ_TEXT_H

#include <cstddef>

#include "encoding.h"

// True when the n bytes at s are the ASCII word w, case aside.
bool same_word_ci(const char *s, size_t n, const char *w);

// True when the n bytes at s start with the ASCII word w, case aside.
bool starts_with_ci(const char *s, size_t n, const char *w);

// The n bytes at *s without the spaces and tabs at either end.
void trim_blanks(const char **s, size_t *n);

// The kinds of character set a value may be in.
enum CharsetKind {
  kCharsetUtf8,         // UTF-8
  kCharsetGbk,          // GB2312 or GBK (GBK holds GB2312): the program's table
  kCharsetGb18030,      // GB18030: the program's table
  kCharsetLatin1,       // ISO-8859-1 or US-ASCII
  kCharsetWindows1252,  // Windows-1252 (the program's own table)
  kCharsetSystem,       // any other: the system's converter, by name
  kCharsetNone,         // not declared: UTF-8 when valid, else weighed
};

// A character set as a card or --charset names it.
struct Charset {
  CharsetKind kind;  // what converts it
  char name[48];     // kCharsetSystem: the name the system's converter is
                     // given (Shift_JIS is given as CP932); else empty
};

// What value_to_utf8 returns when it fails.
const long kValueNotValid = -1;   // the bytes are not valid in the charset
const long kValueNoCharset = -2;  // the system cannot convert the charset
const long kValueUnclear = -3;    // undeclared: Latin or Chinese, not clear which

// The charset the n bytes at name call for. False when the name is too
// long to be one.
bool charset_by_name(const char *name, size_t n, Charset *cs);

// The charset of text not declared: kCharsetNone.
Charset undeclared_charset();

// True when the system converts the charset cs (always for the
// program's own).
bool charset_known(const Charset *cs);

// How 8-bit text that is not UTF-8 reads: pieces of it (cut at bytes
// below '0', as names and words are) whose bytes above 0x7F are each
// alone or in a pair that is no GB2312 hanzi, all Windows-1252 letters,
// beside an ASCII letter, read as Latin; any other piece with such a
// byte reads as something else (Chinese, most likely).
struct LatinWeight {
  size_t latin;       // pieces that read as Latin
  size_t other;       // pieces with 8-bit bytes that do not
  size_t other_line;  // the line of the first of those, from 1 (0: none)
  size_t latin_line;  // the line of the first Latin piece (0: none)
};
void weigh_latin(const char *s, size_t n, LatinWeight *w);

// Converts the n bytes of s in charset cs to UTF-8 in out, which has
// room for size bytes, NUL-terminated. Returns the length, or
// kValueNotValid (also when the result does not fit), kValueNoCharset
// or, for kCharsetNone, kValueUnclear.
long value_to_utf8(const Charset *cs, const char *s, size_t n, char *out, size_t size);

// The input as UTF-8 (or 8-bit) text for a reader: after a UTF-8 byte
// order mark, or converted from UTF-16 (little- or big-endian, told by
// its byte order mark or, without one, by the NULs of its first
// characters).
struct InputText {
  const char *s;  // the text
  size_t n;       // its bytes
  char *owned;    // malloc'ed, when converted; else null
  bool utf16;     // it was UTF-16
  bool bom;       // a UTF-8 byte order mark was taken off
};

// Makes *t of the n bytes at s. False when UTF-16 is not valid (*bad_line
// is the line where) or memory runs out (*bad_line 0).
bool input_text(const char *s, size_t n, InputText *t, size_t *bad_line);

// Frees what input_text made.
void input_text_free(InputText *t);

#endif  // ADDRESSBOOK_CONVERT_READ_TEXT_H
