// Record modification: every record with a given name, entered again.
#include "book.h"
#include "console.h"
#include "fields.h"
#include "operations.h"

void xiugai(xinxi *table, int count) {
  put_text(kModifyPrompt);
  char key[kKeySize];  // read once; renaming a record does not change it
  if (!read_key(key)) return;
  bool found = false;
  for (int i = 0; i < count; i++) {
    xinxi *r = &table[i];
    if (!field_equals(r->xingming, key)) continue;
    found = true;
    book_changed();  // from the match on, whatever is typed
    put_text(kModifyHeader);
    if (!ask_field(kModifyName, r->xingming, kNameSize)) return;
    if (!ask_field(kModifyPhone1, r->dianhua1, kPhoneSize)) return;
    if (!ask_field(kModifyPhone2, r->dianhua2, kPhoneSize)) return;
    if (!ask_field(kLabelEmail, r->youxiang, kEmailSize)) return;
    put_text(kModified);
  }
  if (!found) put_text(kNoSuchPerson);
}
