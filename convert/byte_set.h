// Sets of bytes as tables of 256 flags, made when the program is
// compiled: what the writers look for in a field (the bytes a format
// quotes or escapes) is found with a first look eight bytes at a time
// (lib/scan.h) and one look-up a byte where that is not enough, and a
// field with none of them is copied out whole.
#ifndef ADDRESSBOOK_CONVERT_BYTE_SET_H
#define ADDRESSBOOK_CONVERT_BYTE_SET_H

#include <cstddef>
#include <cstdint>

#include "scan.h"

// Where the first look, eight bytes at a time, stops: only the bytes
// below 30 of a set are told apart from their neighbours by a single
// bound; the rest are named.
const unsigned char kLowBytes = 0x30;
const int kNamedMost = 2;

struct ByteSet {
  bool member[256];               // true for each byte value in the set
  unsigned char below;            // every member under 30 is below this
  unsigned char named[kNamedMost];  // the members from 30 up; where there
                                    // are fewer, the first again (or 0)
};

// The set of the NUL-terminated bytes (one at least), and with controls,
// every byte below 20 as well. A set with more than kNamedMost members
// from 30 up is still right, but its first look stops at any ASCII.
constexpr ByteSet byte_set(const char *bytes, bool controls = false) {
  ByteSet set = {};
  for (int c = 0; c < 0x20; c++) set.member[c] = controls;
  for (; *bytes != '\0'; bytes++) set.member[static_cast<unsigned char>(*bytes)] = true;
  int named = 0;
  bool too_many = false;  // some member from 30 up has no name
  for (int c = 0; c < 256; c++) {
    if (!set.member[c]) continue;
    if (c < kLowBytes) {
      set.below = static_cast<unsigned char>(c + 1);
    } else if (named < kNamedMost) {
      set.named[named++] = static_cast<unsigned char>(c);
    } else {
      too_many = true;
    }
  }
  // The names not used repeat the first (a member of 30 or more), or
  // else name 0, which no field has before its end.
  for (int k = named; k < kNamedMost; k++) set.named[k] = set.named[0];
  if (too_many) set.below = 0x80;
  return set;
}

// Marks the bytes of v that may be in set: those below set.below and the
// named ones. Only whether there is a mark is used.
inline uint64_t maybe_in(const ByteSet &set, uint64_t v) {
  uint64_t marks = (v - kEveryByte01 * set.below) & ~v & kEveryByte80;
  for (int k = 0; k < kNamedMost; k++) marks |= zero_bytes(v ^ (kEveryByte01 * set.named[k]));
  return marks;
}

// True when some byte of the n bytes at s is in set. A field of eight
// bytes or more is first looked at eight bytes at a time (the last eight
// overlapping the ones before) for what may be in the set: the usual
// field has nothing of the kind and is done. Otherwise every byte is
// looked up, with no test between them, which for the few bytes of a
// field is quicker than stopping at the first.
inline bool any_byte_in(const ByteSet &set, const char *s, size_t n) {
  if (n >= 8) {
    uint64_t marks = maybe_in(set, load_word(s + n - 8));
    for (size_t i = 0; i + 8 < n; i += 8) marks |= maybe_in(set, load_word(s + i));
    if (marks == 0) return false;
  }
  bool found = false;
  for (size_t i = 0; i < n; i++) found |= set.member[static_cast<unsigned char>(s[i])];
  return found;
}

// How many of the n bytes at s, from the first, are not in set.
inline size_t bytes_outside(const ByteSet &set, const char *s, size_t n) {
  size_t i = 0;
  while (i < n && !set.member[static_cast<unsigned char>(s[i])]) i++;
  return i;
}

#endif  // ADDRESSBOOK_CONVERT_BYTE_SET_H
