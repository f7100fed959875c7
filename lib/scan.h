// Scanning the short byte strings of fields eight bytes at a time: the
// length of a field up to its NUL, and the run of ASCII at the start of
// some bytes, or of a field, found with its length.
//
// Each group of eight bytes is put together as one little-endian word,
// whatever the machine (the compilers make that one load where the
// machine is little-endian), so that the first byte in memory is always
// the lowest in the word. A mark is then set in the top bit of each byte
// of a kind, and the lowest mark is the first such byte. Nothing is read
// outside the bytes asked about: a last group of fewer than eight is
// read as the eight bytes that end there, which overlap bytes already
// looked at and found not of the kind.
#ifndef ADDRESSBOOK_SCAN_H
#define ADDRESSBOOK_SCAN_H

#include <stddef.h>
#include <stdint.h>

// Every byte of a word 01, and every byte 80.
const uint64_t kEveryByte01 = 0x0101010101010101u;
const uint64_t kEveryByte80 = 0x8080808080808080u;

// The eight bytes at s as a little-endian word.
inline uint64_t load_word(const char *s) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
         static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24 |
         static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
         static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

// Marks the zero bytes of v. A byte that is not zero borrows nothing, and
// ~v keeps out a byte of 80 or more, so the lowest mark is exact; a byte
// above a zero one may be marked wrongly, which does not matter.
inline uint64_t zero_bytes(uint64_t v) { return (v - kEveryByte01) & ~v & kEveryByte80; }

// Marks the bytes of v that are not ASCII (80 or more).
inline uint64_t high_bytes(uint64_t v) { return v & kEveryByte80; }

// The place in its word of the lowest marked byte; marks is not 0. Each
// half is counted on its own: on a 32-bit machine a count over all 64
// bits is a call into libgcc_s, which the address book does not link.
inline size_t first_marked(uint64_t marks) {
  uint32_t low = static_cast<uint32_t>(marks);
  if (low != 0) return static_cast<size_t>(__builtin_ctz(low)) / 8;
  return 4 + static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(marks >> 32))) / 8;
}

// The place of the first byte of the n bytes at s (n >= 8) that mark
// marks, or n when there is none.
inline size_t first_of_kind(uint64_t (*mark)(uint64_t), const char *s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t marks = mark(load_word(s + i));
    if (marks != 0) return i + first_marked(marks);
  }
  if (i < n) {
    uint64_t marks = mark(load_word(s + n - 8));
    if (marks != 0) return n - 8 + first_marked(marks);
  }
  return n;
}

// The length of the string at s up to its NUL, looked for in its first
// width bytes only (width >= 8); width when there is none there.
inline size_t bounded_length(const char *s, size_t width) {
  return first_of_kind(zero_bytes, s, width);
}

// Marks the bytes of v that are zero or not ASCII: zero_bytes(v) |
// high_bytes(v), which comes to ((v - 01..01) | v) & 80..80. The lowest
// mark is exact, as in zero_bytes: below it no byte borrows, and a byte
// from 01 to 7F less one is still below 80.
inline uint64_t zero_or_high_bytes(uint64_t v) { return ((v - kEveryByte01) | v) & kEveryByte80; }

// bounded_length, and in *ascii how many bytes of the string, from the
// first, are ASCII (its length when all are). A string of ASCII alone,
// as most fields are, is looked at once for both; where some byte is not
// ASCII, the words are looked at again for the NUL.
inline size_t bounded_length_ascii(const char *s, size_t width, size_t *ascii) {
  size_t at = first_of_kind(zero_or_high_bytes, s, width);
  *ascii = at;
  if (at == width || s[at] == '\0') return at;
  return bounded_length(s, width);
}

// How many of the n bytes at s, from the first, are ASCII (below 80).
inline size_t ascii_length(const char *s, size_t n) {
  if (n >= 8) return first_of_kind(high_bytes, s, n);
  size_t i = 0;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) i++;
  return i;
}

#endif  // ADDRESSBOOK_SCAN_H
