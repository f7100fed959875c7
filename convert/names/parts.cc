// A contact's name as family and given names, and their pinyin.
#include "names/parts.h"

#include <string.h>

#include "codec.h"

namespace {

// The code point at s (n bytes) into *cp; returns its length, 1 for a
// byte that starts no character.
size_t char_at(const char *s, size_t n, uint32_t *cp) {
  int l = decode_char(kUtf8, reinterpret_cast<const unsigned char *>(s), n, cp);
  if (l > 0) return static_cast<size_t>(l);
  *cp = 0xfffd;
  return 1;
}

// True for a letter of the Latin script, or what a Latin name holds
// beside its letters (a hyphen, an apostrophe, a dot).
bool is_latin(uint32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '-' || cp == '\'' ||
         cp == '.' || (cp >= 0xc0 && cp <= 0x24f && cp != 0xd7 && cp != 0xf7) ||
         (cp >= 0x1e00 && cp <= 0x1eff);
}

// Copies n bytes of s to out (kFieldTextRoom bytes), NUL-terminated.
void copy_part(const char *s, size_t n, char *out) {
  if (n >= kFieldTextRoom) n = kFieldTextRoom - 1;
  memcpy(out, s, n);
  out[n] = '\0';
}

// Puts the pinyin of part (family name or not) in out, capitalised; or
// nothing when there is none to give.
void phonetic(const char *part, bool surname, char out[kPinyinRoom]) {
  Pinyin p;
  pinyin_of(part, strlen(part), surname, &p);
  memcpy(out, p.text, strlen(p.text) + 1);
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
}

}  // namespace

void split_name(const char *name, size_t n, NameParts *p) {
  // Spaces before and after are no part of any name.
  while (n > 0 && name[0] == ' ') {
    name++;
    n--;
  }
  while (n > 0 && name[n - 1] == ' ') n--;
  p->family[0] = '\0';
  p->phonetic_family[0] = '\0';
  p->phonetic_given[0] = '\0';
  copy_part(name, n, p->given);
  if (n == 0) return;

  bool any_hanzi = false, all_latin = true, spaced = false;
  size_t last_space = 0;  // where the last run of spaces starts
  for (size_t at = 0; at < n;) {
    uint32_t cp;
    size_t l = char_at(name + at, n - at, &cp);
    if (is_hanzi(cp)) any_hanzi = true;
    if (cp == ' ') {
      if (at == 0 || name[at - 1] != ' ') last_space = at;
      spaced = true;
    } else if (!is_latin(cp)) {
      all_latin = false;
    }
    at += l;
  }

  uint32_t first;
  size_t first_len = char_at(name, n, &first);
  if (is_hanzi(first)) {
    size_t family_len = compound_surname_length(name, n);
    if (family_len == 0) family_len = first_len;
    size_t rest = family_len;
    while (rest < n && name[rest] == ' ') rest++;
    if (rest < n) {  // a family name alone is no split
      copy_part(name, family_len, p->family);
      copy_part(name + rest, n - rest, p->given);
    }
  } else if (all_latin && spaced) {
    size_t word = last_space;
    while (name[word] == ' ') word++;
    copy_part(name + word, n - word, p->family);
    copy_part(name, last_space, p->given);
  }
  if (!any_hanzi) return;
  if (p->family[0] != '\0') phonetic(p->family, true, p->phonetic_family);
  phonetic(p->given, false, p->phonetic_given);
}
