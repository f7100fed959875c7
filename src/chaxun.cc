// Record search: the first record whose chosen field equals a key.
#include "console.h"
#include "fields.h"
#include "operations.h"

namespace {

// True when record r matches key for search kind 1, 2 or 3.
bool matches(const xinxi &r, int kind, const char *key) {
  switch (kind) {
    case 1:
      return field_equals(r.xingming, key);
    case 2:
      return field_equals(r.dianhua1, key) || field_equals(r.dianhua2, key);
    default:
      return field_equals(r.youxiang, key);
  }
}

}  // namespace

void chaxun(xinxi *table, int count) {
  put_text(kSearchKind);
  int kind;
  if (!read_int(&kind)) return;
  switch (kind) {
    case 1: put_text(kSearchName); break;
    case 2: put_text(kSearchPhone); break;
    case 3: put_text(kSearchEmail); break;
    default: put_text(kSearchKindBad); return;
  }
  char key[kKeySize];
  if (!read_key(key)) return;
  for (int i = 0; i < count; i++) {
    const xinxi &r = table[i];
    if (!matches(r, kind, key)) continue;
    put_field(r.xingming);
    put("\n");
    put_field_line(kLabelPhone1, r.dianhua1);
    put_field_line(kLabelPhone2, r.dianhua2);
    put_field_line(kLabelEmail, r.youxiang);
    put_text(kFoundSeparator);
    return;
  }
}
