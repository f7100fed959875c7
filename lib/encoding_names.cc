// The encodings by name.
#include "encoding_names.h"

#include <string.h>

namespace {

// A name and what it stands for.
struct Name {
  const char *folded;     // upper case, without '-' and '_'
  InputEncoding meaning;  // the encoding it names
};

// Every name either program accepts, folded as fold() folds.
const Name kNames[] = {
    {"AUTO", kInputAuto},       {"UTF8", kInputUtf8},       {"GBK", kInputGbk},
    {"CP936", kInputGbk},       {"936", kInputGbk},         {"WINDOWS936", kInputGbk},
    {"MS936", kInputGbk},       {"GB2312", kInputGbk},      {"EUCCN", kInputGbk},
    {"GB18030", kInputGb18030},
};

// Folds name into out (size bytes) in upper case without '-' and '_', so
// that "utf-8", "UTF8" and "Utf_8" are one. Returns false when it does
// not fit, which no name in the table would.
bool fold(const char *name, char *out, size_t size) {
  size_t n = 0;
  for (const char *p = name; *p != '\0'; p++) {
    char c = *p;
    if (c == '-' || c == '_') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (n + 1 >= size) return false;
    out[n++] = c;
  }
  out[n] = '\0';
  return true;
}

}  // namespace

bool encoding_by_name(const char *name, InputEncoding *e) {
  char folded[16];
  if (!fold(name, folded, sizeof folded)) return false;
  for (const Name &n : kNames)
    if (strcmp(folded, n.folded) == 0) {
      *e = n.meaning;
      return true;
    }
  return false;
}

const char *encoding_name(Encoding e) {
  switch (e) {
    case kGbk: return "GBK";
    case kGb18030: return "GB18030";
    case kUtf8: break;
  }
  return "UTF-8";
}

Encoding encoding_of_codeset(const char *codeset) {
  InputEncoding e;
  if (!encoding_by_name(codeset, &e)) return kUtf8;
  if (e == kInputGbk) return kGbk;
  if (e == kInputGb18030) return kGb18030;
  return kUtf8;
}
