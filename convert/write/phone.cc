// Mobile numbers told from the rest.
#include "write/phone.h"

#include <string.h>

namespace {

// True when the n bytes of s are a mobile number of 11 digits,
// 1[3-9].........
bool eleven_digit_mobile(const char *s, size_t n) {
  if (n != 11 || s[0] != '1' || s[1] < '3' || s[1] > '9') return false;
  for (size_t i = 2; i < 11; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

bool is_mobile_number(const char *number, size_t n) {
  static const char *const kPrefixes[] = {"+86", "0086", "86"};
  if (eleven_digit_mobile(number, n)) return true;
  for (const char *p : kPrefixes) {
    size_t m = strlen(p);
    if (n >= m && memcmp(number, p, m) == 0 && eleven_digit_mobile(number + m, n - m))
      return true;
  }
  return false;
}
