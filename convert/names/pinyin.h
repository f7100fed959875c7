// Pinyin for names: the Mandarin reading of each hanzi, a family name's
// as a surname is read, for the cards' phonetic names and the query.
#ifndef ADDRESSBOOK_CONVERT_PINYIN_H
#define ADDRESSBOOK_CONVERT_PINYIN_H

#include <cstddef>
#include <cstdint>

// The reading of code point cp without its tone, in lower case ("zhang",
// "lü"), or null when cp is no hanzi with a reading.
const char *hanzi_reading(uint32_t cp);

// True when cp is a CJK ideograph (with a reading or not).
bool is_hanzi(uint32_t cp);

// Room for the pinyin of a field: a hanzi's three bytes become at most
// six letters.
const size_t kPinyinRoom = 512;

// The pinyin of the n bytes of UTF-8 at s.
struct Pinyin {
  char text[kPinyinRoom];      // the syllables joined, in lower case; ASCII
                               // letters and digits kept as they are, the
                               // rest left out
  char initials[kPinyinRoom];  // the first letter of each syllable, and the
                               // letters and digits kept
  bool has_hanzi;              // a hanzi was read
};

// Reads the n bytes of UTF-8 at s into *p. With surname, s is a family
// name, read as surnames are (单 shan, 曾 zeng, 尉迟 yuchi).
void pinyin_of(const char *s, size_t n, bool surname, Pinyin *p);

// The length of the compound surname that the n bytes at s start with
// (欧阳, 司马, 尉迟), or 0.
size_t compound_surname_length(const char *s, size_t n);

#endif  // ADDRESSBOOK_CONVERT_PINYIN_H
