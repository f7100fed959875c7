// Reading, printing and comparing record fields.
#include "fields.h"

#include <string.h>

#include "console.h"

bool ask_field(Text prompt, char *field, size_t size) {
  char value[kKeySize];  // as wide as the widest field
  for (;;) {
    put_text(prompt);
    TokenResult r = read_token(value, size);
    if (r == kNoInput) return false;
    if (r == kToken) {
      memcpy(field, value, strlen(value) + 1);
      return true;
    }
    put_text(size == kPhoneSize ? kTooLong14 : kTooLong19);
  }
}

bool read_key(char *key) {
  TokenResult r = read_token(key, kKeySize);
  if (r == kTokenTooLong) key[0] = '\0';
  return r != kNoInput;
}

void put_field_line(Text label, const char *value) {
  put_text(label);
  put_field(value);
  put("\n");
}

bool field_equals(const char *field, const char *key) {
  return key[0] != '\0' && strcmp(field, key) == 0;
}
