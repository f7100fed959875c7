// Control characters left out of fields.
#include "write/clean.h"

#include <stdio.h>
#include <string.h>

#include "byte_set.h"
#include "i18n.h"
#include "messages.h"

namespace {

// The control characters that are left out.
constexpr ByteSet kControls = byte_set("\x7f", true);

}  // namespace

// Goes by the lengths before cleaning, so a field holding just a control character makes the
// record not empty, though record_has_text is false for it.
bool record_is_empty(const RecordText *t) {
  for (int k = 0; k < kFieldCount; k++)
    if (t->length[k] != 0) return false;
  return true;
}

bool record_has_text(const RecordText *t) {
  for (int k = 0; k < kFieldCount; k++)
    for (size_t j = 0; j < t->length[k]; j++)
      if (!kControls.member[static_cast<unsigned char>(t->field[k][j])]) return true;
  return false;
}

bool record_is_clean(const RecordText *t) {
  for (int k = 0; k < kFieldCount; k++)
    if (any_byte_in(kControls, t->field[k], t->length[k])) return false;
  return true;
}

bool clean_field(const char *s, size_t length, char *out, size_t n) {
  bool dropped = false;
  size_t len = 0;
  for (const char *end = s + length; s != end; s++) {
    // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
    // negative and pass for controls below 0x20.
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7f) {
      dropped = true;
    } else if (len + 1 < n) {
      // One byte is kept back for the NUL: with n = 4, "abcde" gives "abc", and the cut alone does
      // not set dropped.
      out[len++] = *s;
    }
  }
  out[len] = '\0';
  return dropped;
}

void clean_record(const RecordText *t, size_t i, RecordText *clean) {
  for (int k = 0; k < kFieldCount; k++) {
    if (clean_field(t->field[k], t->length[k], clean->room[k], kFieldTextRoom)) {
      char what[96];
      snprintf(what, sizeof what, _("record %zu, %s: control characters left out"), i + 1,
               field_name(static_cast<Field>(k)));
      say_problem(nullptr, what);
    }
    clean->field[k] = clean->room[k];
    // strlen finds the whole cleaned length, since clean_field leaves out any NUL inside the
    // field.
    clean->length[k] = strlen(clean->room[k]);
  }
}
