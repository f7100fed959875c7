// A card edited line by line: the lines this program keeps in a record
// are made anew, every other line is copied byte for byte.
#include "sync/card_edit.h"

#include <stdio.h>
#include <string.h>

#include "write/formats.h"

namespace {

// One content line of a card, folds and all.
struct Line {
  size_t start;  // its first byte
  size_t end;    // the byte after its last, before the line break
  size_t next;   // the first byte of the next line
};

// True when the n bytes at s hold word, ASCII case aside.
bool has_word(const char *s, size_t n, const char *word) {
  size_t w = strlen(word);
  for (size_t i = 0; i + w <= n; i++) {
    size_t k = 0;
    for (; k < w; k++) {
      char c = s[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[k]) break;
    }
    if (k == w) return true;
  }
  return false;
}

// The end of the physical line at at, and where the next one starts.
void physical(const char *s, size_t n, size_t at, size_t *end, size_t *next) {
  size_t p = at;
  while (p < n && s[p] != '\r' && s[p] != '\n') p++;
  *end = p;
  if (p < n && s[p] == '\r') p++;
  if (p < n && s[p] == '\n' && (p == *end || s[p - 1] == '\r')) p++;
  *next = p;
}

// Reads the content line at at: a line starting with a space or a tab
// goes on the one before, as does the line after a quoted-printable
// value's soft break.
bool next_line(const char *s, size_t n, size_t at, Line *l) {
  if (at >= n) return false;
  l->start = at;
  physical(s, n, at, &l->end, &l->next);
  for (;;) {
    bool soft = l->end > l->start && s[l->end - 1] == '=' &&
                has_word(s + l->start, l->end - l->start, "QUOTED-PRINTABLE");
    if (l->next >= n) break;
    if (s[l->next] != ' ' && s[l->next] != '\t' && !soft) break;
    physical(s, n, l->next, &l->end, &l->next);
  }
  return true;
}

// The property name of the line, group aside, in upper case, into name.
void line_name(const char *s, const Line *l, char *name, size_t room) {
  size_t len = 0;
  for (size_t p = l->start; p < l->end && s[p] != ';' && s[p] != ':'; p++) {
    char c = s[p];
    if (c == '.') {
      len = 0;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (len + 1 < room) name[len++] = c;
  }
  name[len] = '\0';
}

// The line's name and parameters and its colon, unfolded, into head
// (room for n); false when there is no colon or no room.
bool line_head(const char *s, const Line *l, char *head, size_t n) {
  size_t len = 0;
  bool quoted = false;
  for (size_t p = l->start; p < l->end; p++) {
    char c = s[p];
    if (c == '\r' || c == '\n') continue;
    if ((c == ' ' || c == '\t') && p > l->start && (s[p - 1] == '\n' || s[p - 1] == '\r'))
      continue;
    if (len + 2 >= n) return false;
    head[len++] = c;
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      head[len] = '\0';
      return true;
    }
  }
  return false;
}

// The lines of a card this program writes, by what they hold.
struct Fresh {
  Line fn;            // FN
  Line n;             // N, or none (start == end)
  Line phonetic[2];   // the phonetic names, or none
  size_t phonetics;   // how many
  Line tel[2];        // the lines of phone 1 and phone 2, each or none
  Line email;         // EMAIL, or none
};

void find_fresh(const char *s, size_t n, const RecordText *t, Fresh *f) {
  memset(f, 0, sizeof *f);
  Line l;
  int tel = t->length[kFieldPhone1] != 0 ? 0 : 1;
  for (size_t at = 0; next_line(s, n, at, &l); at = l.next) {
    char name[32];
    line_name(s, &l, name, sizeof name);
    if (strcmp(name, "FN") == 0) f->fn = l;
    if (strcmp(name, "N") == 0) f->n = l;
    if (strncmp(name, "X-PHONETIC-", 11) == 0 && f->phonetics < 2) f->phonetic[f->phonetics++] = l;
    if (strcmp(name, "TEL") == 0 && tel < 2) f->tel[tel++] = l;
    if (strcmp(name, "EMAIL") == 0) f->email = l;
  }
}

void copy_line(Output *o, const char *s, const Line *l) {
  out_bytes(o, s + l->start, l->next - l->start);
}

// Writes a fresh line, one with its own CR LF.
void fresh_line(Output *o, const char *s, const Line *l) {
  if (l->end > l->start) copy_line(o, s, l);
}

// Writes the line of the card s for value (a number or the e-mail): its
// own head kept unless it names a charset or an encoding the new value
// is not in; then the fresh card's line.
void value_line(Output *o, const char *s, const Line *l, const char *value, bool tel,
                const char *fresh, const Line *fl) {
  char head[512];
  if (line_head(s, l, head, sizeof head) && !has_word(head, strlen(head), "CHARSET") &&
      !has_word(head, strlen(head), "ENCODING")) {
    char v[kFieldTextRoom + 8];
    bool uri = tel && has_word(head, strlen(head), "VALUE=URI");
    snprintf(v, sizeof v, "%s%s", uri ? "tel:" : "", value);
    vcard_text_line(o, head, v);
    return;
  }
  fresh_line(o, fresh, fl);
}

}  // namespace

void fields_text(const char (*text)[kFieldTextRoom], RecordText *t) {
  for (int k = 0; k < kFieldCount; k++) {
    t->field[k] = text[k];
    t->length[k] = strlen(text[k]);
  }
}

void card_uid_of(const char *s, size_t len, char *uid, size_t n) {
  uid[0] = '\0';
  Line l;
  for (size_t at = 0; next_line(s, len, at, &l); at = l.next) {
    char name[16];
    line_name(s, &l, name, sizeof name);
    if (strcmp(name, "END") == 0) return;
    if (strcmp(name, "UID") != 0) continue;
    const char *colon = static_cast<const char *>(memchr(s + l.start, ':', l.end - l.start));
    if (colon == nullptr) return;
    size_t v = static_cast<size_t>(s + l.end - colon - 1);
    if (v >= n) return;
    memcpy(uid, colon + 1, v);
    uid[v] = '\0';
    return;
  }
}

bool edit_card(const char *old, size_t n, const RecordText *t, size_t i, const bool *changed,
               const size_t *from, Output *o) {
  Line l;
  int version = 3;
  size_t after_tel = 0, after_email = 0;  // where the line after the last TEL, EMAIL starts
  for (size_t at = 0; next_line(old, n, at, &l); at = l.next) {
    char name[16];
    line_name(old, &l, name, sizeof name);
    if (strcmp(name, "VERSION") == 0 && has_word(old + l.start, l.end - l.start, ":4.0"))
      version = 4;
    if (strcmp(name, "TEL") == 0) after_tel = l.next;
    if (strcmp(name, "EMAIL") == 0) after_email = l.next;
    if (strcmp(name, "END") == 0) break;
  }
  char uid[kUidRoom] = "";
  Output fresh;
  output_to_memory(&fresh);
  card_uid(t, i, uid);  // only for the fresh card's lines: the UID line is the old one's
  if (!write_vcard(&fresh, t, i, uid, version)) {
    output_discard(&fresh);
    return false;
  }
  const char *fs = fresh.data;
  Fresh f;
  find_fresh(fs, fresh.len, t, &f);
  // A number or an e-mail FILE filled in whose card has no line for it:
  // a line of its own after the card's last of its kind, or before END.
  bool add[kFieldCount] = {};
  for (int k = kFieldPhone1; k < kFieldCount; k++)
    add[k] = changed[k] && from[k] == 0 && t->length[k] != 0;
  bool fn_done = false, n_done = false;
  size_t at = 0;
  for (; next_line(old, n, at, &l); at = l.next) {
    char name[32];
    line_name(old, &l, name, sizeof name);
    bool keep = (strcmp(name, "FN") == 0 || strcmp(name, "N") == 0 ||
                 strncmp(name, "X-PHONETIC-", 11) == 0) && !changed[kFieldName];
    if (keep) {
      // A name FILE did not change: the lines stay as the card has them.
      if (strcmp(name, "FN") == 0) fn_done = true;
      if (strcmp(name, "N") == 0) n_done = true;
      copy_line(o, old, &l);
      continue;
    }
    bool tel = strcmp(name, "TEL") == 0, email = strcmp(name, "EMAIL") == 0;
    if (strcmp(name, "END") == 0) {
      if (!fn_done && changed[kFieldName]) fresh_line(o, fs, &f.fn);
      if (!n_done && changed[kFieldName]) {
        fresh_line(o, fs, &f.n);
        for (size_t k = 0; k < f.phonetics; k++) fresh_line(o, fs, &f.phonetic[k]);
      }
      if (add[kFieldPhone1]) fresh_line(o, fs, &f.tel[0]);
      if (add[kFieldPhone2]) fresh_line(o, fs, &f.tel[1]);
      if (add[kFieldEmail]) fresh_line(o, fs, &f.email);
      copy_line(o, old, &l);
      at = l.next;
      break;
    }
    if (strcmp(name, "FN") == 0) {
      if (!fn_done) fresh_line(o, fs, &f.fn);
      fn_done = true;
    } else if (strcmp(name, "N") == 0) {
      if (!n_done) {
        fresh_line(o, fs, &f.n);
        for (size_t k = 0; k < f.phonetics; k++) fresh_line(o, fs, &f.phonetic[k]);
      }
      n_done = true;
    } else if (strcmp(name, "X-PHONETIC-FIRST-NAME") == 0 ||
               strcmp(name, "X-PHONETIC-LAST-NAME") == 0) {
      // made anew with N
    } else if (tel || email) {
      // The line a field came from is that field's: rewritten when FILE
      // changed it, gone when FILE emptied it; any other stays.
      int k = -1;
      for (int j = kFieldPhone1; j < kFieldCount; j++)
        if (from[j] == l.start + 1 && (j == kFieldEmail) == email) k = j;
      if (k < 0 || !changed[k])
        copy_line(o, old, &l);
      else if (t->length[k] != 0)
        value_line(o, old, &l, t->field[k], tel, fs,
                   k == kFieldEmail ? &f.email : &f.tel[k == kFieldPhone1 ? 0 : 1]);
      if (tel && l.next == after_tel) {
        if (add[kFieldPhone1]) fresh_line(o, fs, &f.tel[0]);
        if (add[kFieldPhone2]) fresh_line(o, fs, &f.tel[1]);
        add[kFieldPhone1] = add[kFieldPhone2] = false;
      }
      if (email && l.next == after_email) {
        if (add[kFieldEmail]) fresh_line(o, fs, &f.email);
        add[kFieldEmail] = false;
      }
    } else {
      copy_line(o, old, &l);
    }
  }
  if (at < n) out_bytes(o, old + at, n - at);
  output_discard(&fresh);
  return true;
}
