// The contacts that match a word, one a line for a mail client.
#include "query.h"

#include <stdio.h>
#include <string.h>

#include "codec.h"
#include "i18n.h"
#include "names/parts.h"
#include "names/pinyin.h"
#include "write/clean.h"

namespace {

// ASCII letters in lower case, in place; other bytes as they are.
void lower_ascii(char *s) {
  for (; *s != '\0'; s++)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

// True when word is within the n bytes of s, Latin letters in any case.
bool within(const char *s, size_t n, const char *word) {
  char lowered[kPinyinRoom];
  if (n >= sizeof lowered) n = sizeof lowered - 1;
  memcpy(lowered, s, n);
  lowered[n] = '\0';
  lower_ascii(lowered);
  return strstr(lowered, word) != nullptr;
}

// Copies s to out (room bytes) with every "ü" written as the letter
// `as`, the way it is typed.
void typed(const char *s, char as, char *out, size_t room) {
  size_t len = 0;
  for (; *s != '\0' && len + 1 < room; s++) {
    if (static_cast<unsigned char>(s[0]) == 0xc3 && static_cast<unsigned char>(s[1]) == 0xbc) {
      out[len++] = as;
      s++;
    } else {
      out[len++] = *s;
    }
  }
  out[len] = '\0';
}

// True when word is within pinyin text (ü typed as v or u, or as it is).
bool within_pinyin(const char *text, const char *word) {
  char t[kPinyinRoom];
  if (strstr(text, word) != nullptr) return true;
  typed(text, 'v', t, sizeof t);
  if (strstr(t, word) != nullptr) return true;
  typed(text, 'u', t, sizeof t);
  return strstr(t, word) != nullptr;
}

// Appends s to out (room kPinyinRoom), which holds *len bytes.
void join(char *out, size_t *len, const char *s) {
  size_t n = strlen(s);
  if (*len + n >= kPinyinRoom) n = kPinyinRoom - 1 - *len;
  memcpy(out + *len, s, n);
  *len += n;
  out[*len] = '\0';
}

// Writes the n bytes of line (UTF-8) to o in encoding e; a line the
// encoding cannot hold goes as it is.
void out_line(Output *o, const char *line, size_t n, Encoding e) {
  if (e == kUtf8) {
    out_bytes(o, line, n);
    return;
  }
  char converted[1024];
  long len = convert_text(kUtf8, e, line, n, converted, sizeof converted, nullptr);
  if (len < 0) {
    out_bytes(o, line, n);
  } else {
    out_bytes(o, converted, static_cast<size_t>(len));
  }
}

}  // namespace

bool contact_matches(const RecordText *t, const char *word) {
  char w[kPinyinRoom];
  snprintf(w, sizeof w, "%s", word);
  lower_ascii(w);
  for (int k = 0; k < kFieldCount; k++)
    if (within(t->field[k], t->length[k], w)) return true;
  // The name's pinyin as its family and given names are read.
  NameParts parts;
  split_name(t->field[kFieldName], t->length[kFieldName], &parts);
  Pinyin family, given;
  pinyin_of(parts.family, strlen(parts.family), true, &family);
  pinyin_of(parts.given, strlen(parts.given), false, &given);
  if (!family.has_hanzi && !given.has_hanzi) return false;
  char text[kPinyinRoom] = "", initials[kPinyinRoom] = "";
  size_t text_len = 0, initials_len = 0;
  join(text, &text_len, family.text);
  join(text, &text_len, given.text);
  join(initials, &initials_len, family.initials);
  join(initials, &initials_len, given.initials);
  lower_ascii(text);
  lower_ascii(initials);
  return within_pinyin(text, w) || within_pinyin(initials, w);
}

size_t write_query(const RecordFile *f, const char *word, Encoding out, Output *o) {
  Output lines;
  output_to_memory(&lines);
  size_t found = 0;
  for (size_t i = 0; i < f->count; i++) {
    RecordText t;
    record_text(f, i, &t);
    if (t.length[kFieldEmail] == 0 || !contact_matches(&t, word)) continue;
    // A tab or a line break in a field would break the line apart.
    char field[kFieldCount][kFieldTextRoom];
    for (int k = 0; k < kFieldCount; k++) clean_field(t.field[k], t.length[k], field[k], kFieldTextRoom);
    char line[4 * kFieldTextRoom];
    int n = snprintf(line, sizeof line, "%s\t%s\t%s\n", field[kFieldEmail], field[kFieldName],
                     field[kFieldPhone1][0] != '\0' ? field[kFieldPhone1] : field[kFieldPhone2]);
    out_line(&lines, line, static_cast<size_t>(n), out);
    found++;
  }
  // mutt shows the first line as a message, and aerc passes over it: it
  // holds no address.
  char head[64];
  int n = snprintf(head, sizeof head, "addressbook-convert: %zu %s\n", found,
                   found == 1 ? _("contact matches") : _("contacts match"));
  out_bytes(o, head, static_cast<size_t>(n));
  out_output(o, &lines);
  output_discard(&lines);
  return found;
}
