// Sets of bytes as tables of 256 flags, made when the program is
// compiled: what the writers look for in a field (the bytes a format
// quotes or escapes) is found with one look-up a byte, and a field with
// none of them is copied out whole.
#ifndef ADDRESSBOOK_CONVERT_BYTE_SET_H
#define ADDRESSBOOK_CONVERT_BYTE_SET_H

#include <cstddef>

struct ByteSet {
  bool member[256];  // true for each byte value in the set
};

// The set of the NUL-terminated bytes, and with controls, every byte
// below 20 as well.
constexpr ByteSet byte_set(const char *bytes, bool controls = false) {
  ByteSet set = {};
  for (int c = 0; c < 0x20; c++) set.member[c] = controls;
  for (; *bytes != '\0'; bytes++) set.member[static_cast<unsigned char>(*bytes)] = true;
  return set;
}

// True when some byte of the n bytes at s is in set. Every byte is
// looked up, with no test between them, which for the few bytes of a
// field is quicker than stopping at the first.
inline bool any_byte_in(const ByteSet &set, const char *s, size_t n) {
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
