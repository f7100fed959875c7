// Scanning the short byte strings of fields eight bytes at a time: the
// length of a field up to its NUL, and the run of ASCII at the start of
// some bytes. Each group of eight is copied into a uint64_t (never read
// in place, so alignment does not matter) and only asked whether some
// byte of it is of a kind, which is the same question whatever the
// machine's byte order; which byte it is, is then found one byte at a
// time.
#ifndef ADDRESSBOOK_SCAN_H
#define ADDRESSBOOK_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Every byte of a word 01, and every byte 80.
const uint64_t kEveryByte01 = 0x0101010101010101u;
const uint64_t kEveryByte80 = 0x8080808080808080u;

// The eight bytes at s as one word.
inline uint64_t load_word(const char *s) {
  uint64_t v;
  memcpy(&v, s, sizeof v);
  return v;
}

// True when some byte of v is zero. A byte below 80 that is not zero
// never borrows, and a byte of 80 or more is kept out by ~v, so only a
// zero byte (or one that a zero byte before it borrowed from) sets its
// top bit: the answer is exact, though not where.
inline bool has_zero_byte(uint64_t v) { return ((v - kEveryByte01) & ~v & kEveryByte80) != 0; }

// The length of the string at s up to its NUL, looked for in its first
// width bytes only; width when there is none there.
inline size_t bounded_length(const char *s, size_t width) {
  size_t i = 0;
  while (i + 8 <= width && !has_zero_byte(load_word(s + i))) i += 8;
  while (i < width && s[i] != '\0') i++;
  return i;
}

// How many of the n bytes at s, from the first, are ASCII (below 80).
inline size_t ascii_length(const char *s, size_t n) {
  size_t i = 0;
  while (i + 8 <= n && (load_word(s + i) & kEveryByte80) == 0) i += 8;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) i++;
  return i;
}

#endif  // ADDRESSBOOK_SCAN_H
