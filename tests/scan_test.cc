// The word-at-a-time scans of scan.h against a byte-by-byte look, on
// fields of every width from 8 to 20, each in a buffer of its own width
// alone, so that a read past it is seen (under ASan).
#include "scan.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The field's length and its run of ASCII, a byte at a time.
size_t slow_length(const std::vector<char> &s) {
  size_t n = 0;
  while (n < s.size() && s[n] != '\0') n++;
  return n;
}

size_t slow_ascii(const std::vector<char> &s, size_t n) {
  size_t i = 0;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) i++;
  return i;
}

// Every place of the NUL (or none), with every place of one byte outside
// ASCII (or none) before or after it, among ASCII filler; and behind the
// NUL, bytes that a careless mark would take for the first of their kind.
TEST(Scan, FindsTheNulAndTheFirstByteOutsideAscii) {
  const unsigned char highs[] = {0x80, 0x81, 0xfe, 0xff};
  const char fillers[] = {'\x01', 'a', '\x7f'};
  const unsigned char behind[] = {0x00, 0x01, 0x80, 0xff};
  size_t failures = 0;
  for (size_t width = 8; width <= 20; width++)
    for (size_t nul = 0; nul <= width; nul++)
      for (size_t high = 0; high <= width; high++)
        for (unsigned char h : highs)
          for (char fill : fillers)
            for (unsigned char after : behind) {
              std::vector<char> s(width, fill);
              for (size_t i = nul + 1; i < width; i++) s[i] = static_cast<char>(after);
              if (high < width) s[high] = static_cast<char>(h);
              if (nul < width) s[nul] = '\0';
              size_t want = slow_length(s);
              size_t want_ascii = slow_ascii(s, want);
              size_t ascii = 99;
              size_t got = bounded_length_ascii(s.data(), width, &ascii);
              if ((got != want || ascii != want_ascii || bounded_length(s.data(), width) != want) &&
                  failures++ < 10)
                ADD_FAILURE() << "width " << width << ", NUL at " << nul << ", " << int(h)
                              << " at " << high << ", filler " << int(fill) << ", "
                              << int(after) << " behind: length " << got << " (" << want
                              << "), ASCII " << ascii << " (" << want_ascii << ")";
            }
}

}  // namespace
