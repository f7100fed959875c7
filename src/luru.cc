// Record entry: the question-and-answer dialogue that fills a new slot.
#include "console.h"
#include "fields.h"
#include "operations.h"

void luru(xinxi *table, int index) {
  xinxi *r = &table[index];
  if (!ask_field(kEnterName, r->xingming, kNameSize)) return;
  if (!ask_field(kEnterPhone1, r->dianhua1, kPhoneSize)) return;
  put_text(kAskPhone2);
  int answer;
  if (!read_int(&answer)) return;
  if (answer == 1) {
    if (!ask_field(kEnterPhone2, r->dianhua2, kPhoneSize)) return;
  } else if (answer != 2) {
    put_text(kSkipPhone2);  // the second number stays empty, as for 2
  }
  ask_field(kEnterEmail, r->youxiang, kEmailSize);
}
