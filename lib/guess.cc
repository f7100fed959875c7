// A first guess: the first encoding, in the order UTF-8, GBK, GB18030,
// that reads every field. Weighing what each reading means comes next.
#include "guess.h"

#include <string.h>

#include "codec.h"
#include "records.h"
#include "xinxi.h"

namespace {

// True when every field of the count records at records is valid in e.
bool all_valid(const char *records, size_t count, Encoding e) {
  for (size_t i = 0; i < count; i++)
    for (int k = 0; k < kFieldCount; k++) {
      const char *s = records + i * kRecordSize + kFieldPlaces[k].offset;
      if (!valid_in(e, s, strlen(s))) return false;
    }
  return true;
}

}  // namespace

bool guess_encoding(const char *records, size_t count, EncodingGuess *g) {
  static const Encoding kOrder[] = {kUtf8, kGbk, kGb18030};
  g->close = false;
  for (Encoding e : kOrder)
    if (all_valid(records, count, e)) {
      g->encoding = e;
      return true;
    }
  return false;
}
