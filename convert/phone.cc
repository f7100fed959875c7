// Mobile numbers told from the rest.
#include "phone.h"

#include <string.h>

namespace {

// True when s is exactly a mobile number of 11 digits, 1[3-9].........
bool eleven_digit_mobile(const char *s) {
  if (s[0] != '1' || s[1] < '3' || s[1] > '9') return false;
  for (int i = 2; i < 11; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return s[11] == '\0';
}

}  // namespace

bool is_mobile_number(const char *number) {
  static const char *const kPrefixes[] = {"+86", "0086", "86"};
  if (eleven_digit_mobile(number)) return true;
  for (const char *p : kPrefixes) {
    size_t n = strlen(p);
    if (strncmp(number, p, n) == 0 && eleven_digit_mobile(number + n)) return true;
  }
  return false;
}
