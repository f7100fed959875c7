// Record listing: every record in slot order, five lines each.
#include "console.h"
#include "fields.h"
#include "operations.h"

void liulan(xinxi *table, int count) {
  for (int i = 0; i < count; i++) {
    const xinxi &r = table[i];
    put_field_line(kLabelName, r.xingming);
    put_field_line(kLabelPhone1, r.dianhua1);
    put_field_line(kLabelPhone2, r.dianhua2);
    put_field_line(kLabelEmail, r.youxiang);
    put_text(kListSeparator);
  }
}
