// Copies of a few bytes, made where they are needed rather than by a
// call: a million contacts named on standard error are tens of millions
// of copies of a few bytes each, for which a call of memcpy is most of
// the cost.
#ifndef ADDRESSBOOK_CONVERT_COPY_BYTES_H
#define ADDRESSBOOK_CONVERT_COPY_BYTES_H

#include <cstddef>
#include <cstring>

// Copies the n bytes at from to to, which do not overlap.
inline void copy_bytes(char *to, const char *from, size_t n) {
  if (n > 32) {
    memcpy(to, from, n);
    return;
  }
  for (size_t i = 0; i < n; i++) to[i] = from[i];
}

#endif  // ADDRESSBOOK_CONVERT_COPY_BYTES_H
