// The encoding guess: each reading in which every field is valid is
// scored by how likely its characters are in an address book, and the
// most likely wins.
//
// The score of a reading is a log-likelihood in nats, summed over every
// field of every record. It is counted in whole hundredths of a nat (all
// the weights below are), so that a sum is the same in whatever order
// and in however many parts it is added up. Each character is put in one class by its code
// point alone, whatever the reading, and is worth
//
//     ln(share of the class among the characters of fields)
//   - ln(number of characters in the class),
//
// that is, the log of the probability of that one character when the
// class is chosen with its share and the character evenly within it.
// Next to that come a few penalties for what real fields seldom do: a
// switch between Latin letters and hanzi, a Greek or Cyrillic letter
// alone, an accented letter with no ASCII letter beside it.
//
// Reading bytes in the wrong encoding rarely gives characters that are
// both common and in a sensible order. GBK hanzi read as UTF-8 give a
// character of a random script for each two bytes (Latin-1, IPA, Greek,
// Cyrillic, Armenian, Hebrew, Arabic...), or one rare hanzi of a
// supplementary plane for four bytes. UTF-8 hanzi read as GBK give half
// as many characters again, many of them outside GB2312; UTF-8 accented
// letters read as GBK give hanzi in the middle of Latin letters. The
// shares below are rough guesses at real address books; what matters is
// their order of magnitude, and tests/name_corpus.cc measures what they
// give.
//
// GBK and GB18030 read every two-byte sequence alike (GB18030 only lacks
// GBK's single byte 80, the euro sign), so they are one candidate: GBK
// when every field is valid GBK, else GB18030, which a file needs only
// for its four-byte sequences. Such a sequence is never valid UTF-8 (its
// second byte is a digit after a byte of 81 or more), so a file that
// needs GB18030 is never also UTF-8. The program writes GBK at both
// Chinese code pages, so a file valid in both is read as GBK, and is not
// called close: the two readings are the same text.
#include "guess.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "at_once.h"
#include "codec.h"
#include "gb_tables.h"
#include "records.h"
#include "scan.h"
#include "xinxi.h"

namespace {

// The most characters a field can have: one a byte.
const size_t kMaxChars = 20;

// What a character is, for plausibility.
enum CharClass {
  kAsciiLetter,    // A-Z, a-z
  kDigit,          // 0-9
  kAsciiMark,      // the other printable ASCII: @ . - _ + and so on
  kAccented,       // a Latin letter with a diacritic: é ü ñ ç ø ł ş ř ß
  kRareLetter,     // Latin Extended-B, IPA, modifiers, combining marks,
                   // archaic Greek and Cyrillic
  kGreekCyrillic,  // the letters of modern Greek and Russian
  kHanzi,          // a hanzi of GB2312, either level
  kGbSymbol,       // the rest of GB2312: punctuation, full-width forms,
                   // kana, bopomofo, box drawing (rows A1-A9)
  kRareHanzi,      // a hanzi of the BMP outside GB2312: the rest of GBK,
                   // extension A, compatibility ideographs
  kFarHanzi,       // a hanzi of the supplementary planes: extensions B-H
  kHangul,         // a Korean syllable
  kEmoji,          // pictographs and dingbats
  kOther,          // other scripts (Armenian, Hebrew, Arabic, Thai...)
                   // and symbols outside GB2312 (³ ¤ € ...)
  kJunk,           // controls, private use, non-characters, code points
                   // of planes nobody has filled
  kClassCount,
};

// Which classes a switch is counted between.
enum Kind {
  kLatinKind,     // ASCII and accented letters
  kHanKind,       // hanzi of every sort
  kAlphabetKind,  // Greek and Cyrillic
  kHangulKind,    // Korean
  kNeutralKind,   // digits and ASCII marks, at home beside anything
  kSymbolKind,    // symbols, emoji, other scripts, junk
  kKindCount,
};

// What a character of one class is worth.
struct ClassWeight {
  int nats;  // ln(share) - ln(size): the log-probability of one
             // character of the class, in hundredths of a nat
  Kind kind;  // for the switch penalties
};

// The share of a class is the part of all the characters in fields that
// it is guessed to have, over address books in both encodings (the
// shares add up to about 1); the size is about how many characters it
// has. Per character, a GB2312 hanzi and an accented letter are about
// equally likely, so that whichever reading has fewer characters, or
// fewer rare ones, wins.
const ClassWeight kWeights[kClassCount] = {
    {-515, kLatinKind},     // ASCII letter: ln 0.3 - ln 52
    {-581, kNeutralKind},   // digit: ln 0.03 - ln 10
    {-697, kNeutralKind},   // ASCII mark: ln 0.03 - ln 32
    {-966, kLatinKind},     // accented letter: ln 0.03 - ln 470
    {-1380, kLatinKind},    // rare letter: ln 0.0005 - ln 500
    {-974, kAlphabetKind},  // Greek or Cyrillic letter: ln 0.01 - ln 170
    {-933, kHanKind},       // GB2312 hanzi: ln 0.6 - ln 6763
    {-1250, kSymbolKind},   // GB2312 symbol: ln 0.002 - ln 540
    {-1530, kHanKind},      // rare hanzi: ln 0.005 - ln 21300
    {-2280, kHanKind},      // far hanzi: ln 0.00001 - ln 80000
    {-1460, kHangulKind},   // Hangul syllable: ln 0.005 - ln 11172
    {-1420, kSymbolKind},   // emoji: ln 0.002 - ln 3000
    {-1800, kSymbolKind},   // other: ln 0.001 - ln 65000
    {-3000, kSymbolKind},   // junk: next to never, whatever its size
};

// Taken off (in hundredths of a nat, as every weight here) when the
// letters of a field change script, hanzi following Latin letters or
// Cyrillic following hanzi, whether or not a digit or a mark stands
// between them: such a name is about 400 times (e^6) less likely than
// the same letters each in a name of its own script.
const int kScriptSwitch = -600;

// Nats taken off for a digit, mark or symbol beside a character of
// another kind, or a symbol beside a letter: a little, for a name with
// a digit or a dot in it is unusual but not strange.
const int kBesideMark = -100;

// Nats taken off a letter that none of its alphabet keeps company in
// the field: an accented letter in a field without ASCII letters, a
// Greek or Cyrillic letter without another. "É.Durand" and "Åsa" are
// names; an "é" or a "Ж" alone, or "éü", is what GBK hanzi read as
// UTF-8 look like.
const int kLonePenalty = -600;

// Two readings whose scores are less than this many nats apart are
// close: the better is less than about 20 times (e^3) as likely. A
// single hanzi that would read as a lone accented letter is clear by
// some 6 nats; two Cyrillic letters against two hanzi are within 1.
const int kCloseMargin = 300;

// When only one reading has every field valid, a field that another
// encoding reads clearly better, by as much as keeps a verdict from
// being close, is taken for a field of that other encoding: the file
// mixes the two, and neither reading is right. Two hanzi of UTF-8 read
// as GBK are three characters, worse by 9 nats at the least; José read
// as GBK is Jos茅, worse by 5.7. A GBK hanzi of GB2312 never reads
// better as UTF-8 but beside ASCII letters.
const int kMixedMargin = kCloseMargin;

// Latin letters with diacritics that names use.
bool is_accented(uint32_t cp) {
  if (cp >= 0xc0 && cp <= 0xff) return cp != 0xd7 && cp != 0xf7;  // not × ÷
  if (cp >= 0x100 && cp <= 0x17f) return true;   // Latin Extended-A
  if (cp >= 0x1cd && cp <= 0x1dc) return true;   // pinyin ǎ ǐ ǒ ǔ ǖ ǘ ǚ ǜ
  if (cp >= 0x218 && cp <= 0x21b) return true;   // Romanian ș ț
  if (cp >= 0x1e00 && cp <= 0x1eff) return true; // Vietnamese and others
  return false;
}

// The letters of modern Greek (tonos included) and of the Cyrillic of
// Russian, Ukrainian and their neighbours.
bool is_greek_cyrillic(uint32_t cp) {
  if (cp == 0x386 || (cp >= 0x388 && cp <= 0x38a) || cp == 0x38c) return true;
  if (cp >= 0x38e && cp <= 0x3ce) return cp != 0x3a2;
  return cp >= 0x400 && cp <= 0x45f;
}

// The two GBK bytes of cp in *lead and *trail when its trail byte is
// one of GB2312's (A1-FE), or false; the callers look at the row.
bool gb2312_bytes(uint32_t cp, unsigned *lead, unsigned *trail) {
  unsigned char b[4];
  if (encode_char(kGbk, cp, b) != 2) return false;
  if (b[1] < 0xa1 || b[1] > 0xfe) return false;
  *lead = b[0];
  *trail = b[1];
  return true;
}

// Letters of a script, between which a switch is counted.
bool is_letter_kind(Kind k) {
  return k == kLatinKind || k == kHanKind || k == kAlphabetKind || k == kHangulKind;
}

CharClass classify(uint32_t cp) {
  if (cp < 0x80) {
    if ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') return kAsciiLetter;
    if (cp >= '0' && cp <= '9') return kDigit;
    if (cp > 0x20 && cp < 0x7f) return kAsciiMark;
    return kJunk;  // C0 controls, space, DEL
  }
  if (cp < 0xa0) return kJunk;  // C1 controls
  if (is_accented(cp)) return kAccented;
  if (is_greek_cyrillic(cp)) return kGreekCyrillic;
  // Latin Extended-B, IPA, modifiers, combining marks, and the Greek
  // and Cyrillic not taken above, up to Armenian at 0530.
  if (cp >= 0x180 && cp <= 0x52f) return kRareLetter;
  if (cp >= kGb2312HanziFirst && cp < kGb2312HanziEnd) {
    uint32_t bit = cp - kGb2312HanziFirst;
    return (kGb2312Hanzi[bit / 8] >> (bit % 8)) & 1 ? kHanzi : kRareHanzi;
  }
  if ((cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff)) return kRareHanzi;
  if (cp >= 0x20000 && cp <= 0x323af) return kFarHanzi;
  if (cp >= 0xac00 && cp <= 0xd7a3) return kHangul;
  if ((cp >= 0x1f000 && cp <= 0x1faff) || (cp >= 0x2600 && cp <= 0x27bf)) return kEmoji;
  if ((cp >= 0xe000 && cp <= 0xf8ff) || (cp >= 0xfdd0 && cp <= 0xfdef) ||
      (cp & 0xfffe) == 0xfffe || cp > 0x323af)
    return kJunk;
  if (cp >= 0x2000 && cp < 0x10000) {
    // Latin-1's symbols, which GB2312 has some of, are left to kOther:
    // they are what two bytes of GBK read as UTF-8 give.
    unsigned lead, trail;
    if (gb2312_bytes(cp, &lead, &trail) && lead >= 0xa1 && lead <= 0xa9) return kGbSymbol;
  }
  return kOther;
}

// The score of a field whose characters are of the count classes cls.
int score_classes(const unsigned char *cls, size_t count) {
  // What keeps company with an accented letter is an ASCII letter
  // anywhere in the field; with a Greek or Cyrillic letter, another one.
  size_t ascii_letters = 0, alphabet_letters = 0;
  for (size_t k = 0; k < count; k++) {
    ascii_letters += cls[k] == kAsciiLetter;
    alphabet_letters += cls[k] == kGreekCyrillic;
  }
  int sum = 0;
  // The kind of the last letter seen, across digits and marks.
  Kind last_letter = kKindCount;
  for (size_t k = 0; k < count; k++) {
    Kind kind = kWeights[cls[k]].kind;
    sum += kWeights[cls[k]].nats;
    if (k > 0) {
      Kind before = kWeights[cls[k - 1]].kind;
      if (before != kind && !(is_letter_kind(before) && is_letter_kind(kind)))
        sum += kBesideMark;
    }
    if (is_letter_kind(kind)) {
      if (last_letter != kKindCount && last_letter != kind) sum += kScriptSwitch;
      last_letter = kind;
    }
    if ((cls[k] == kAccented && ascii_letters == 0) ||
        (cls[k] == kGreekCyrillic && alphabet_letters == 1))
      sum += kLonePenalty;
  }
  return sum;
}

// The score of one field of n bytes read in e, in *score; false when the
// field is not valid in e.
bool score_field(Encoding e, const unsigned char *s, size_t n, int *score) {
  unsigned char cls[kMaxChars] = {};  // all set before read; some compilers cannot tell
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    int len = decode_char(e, s + i, n - i, &cp);
    if (len == 0) return false;
    cls[count++] = static_cast<unsigned char>(classify(cp));
    i += static_cast<size_t>(len);
  }
  *score = score_classes(cls, count);
  return true;
}

void read_field(const unsigned char *s, size_t n, FieldReading *r) {
  r->utf8_score = r->gb_score = 0;
  r->utf8 = score_field(kUtf8, s, n, &r->utf8_score);
  r->gbk = score_field(kGbk, s, n, &r->gb_score);
  r->gb18030 = r->gbk ? valid_in(kGb18030, reinterpret_cast<const char *>(s), n)
                      : score_field(kGb18030, s, n, &r->gb_score);
}

// ---- The same reading, by tables ----
//
// Most of read_field's time goes to decoding each character and putting
// it in its class, twice over. The tables below give a character's class
// at once: for each code point of the BMP, and for each pair of bytes
// that GBK and GB18030 read alike, as two-byte sequences of the same
// code point. Each entry is made the first time it is needed, from
// classify and decode_char themselves, so that the two readings cannot
// differ; the threads of one check may make the same entry at once, and
// write the same value. What the tables cannot say (a byte 80, which only
// GBK reads, a second byte that may begin GB18030's four-byte sequences,
// a byte FF) is left to read_field.

// The entries: the class plus one, 0 before it is made.
const unsigned char kNotMade = 0;
// A pair's entry when neither reads it as a character (its first byte
// then begins nothing valid in either), and when read_field must say.
const unsigned char kPairInvalid = kClassCount + 1;
const unsigned char kPairSlow = kClassCount + 2;

unsigned char bmp_entries[0x10000];       // by code point
unsigned char pair_entries[0x7f][0x100];  // by first byte - 80, second byte

inline unsigned char load_entry(const unsigned char *e) {
  return __atomic_load_n(e, __ATOMIC_RELAXED);
}

inline void store_entry(unsigned char *e, unsigned char v) {
  __atomic_store_n(e, v, __ATOMIC_RELAXED);
}

inline unsigned char bmp_class(uint32_t cp) {
  unsigned char e = load_entry(&bmp_entries[cp]);
  if (e == kNotMade) {
    e = static_cast<unsigned char>(classify(cp) + 1);
    store_entry(&bmp_entries[cp], e);
  }
  return static_cast<unsigned char>(e - 1);
}

__attribute__((noinline)) unsigned char make_pair_entry(unsigned lead, unsigned trail) {
  unsigned char e;
  if (trail >= '0' && trail <= '9') {
    e = kPairSlow;  // perhaps the start of a four-byte sequence
  } else {
    const unsigned char b[2] = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
    uint32_t gbk, gb18030;
    int gbk_len = decode_char(kGbk, b, 2, &gbk), gb18030_len = decode_char(kGb18030, b, 2, &gb18030);
    if (gbk_len == 0 && gb18030_len == 0)
      e = kPairInvalid;
    else if (gbk_len == 2 && gb18030_len == 2 && gbk == gb18030)
      e = static_cast<unsigned char>(classify(gbk) + 1);
    else
      e = kPairSlow;
  }
  store_entry(&pair_entries[lead - 0x80][trail], e);
  return e;
}

inline unsigned char pair_entry(unsigned lead, unsigned trail) {
  unsigned char e = load_entry(&pair_entries[lead - 0x80][trail]);
  return e != kNotMade ? e : make_pair_entry(lead, trail);
}

// Makes every page of the tables present and writable, without changing
// an entry: done on the thread that starts the runs, so that their
// threads do not each wait for the same pages.
void touch_tables() {
  const size_t kPage = 4096;
  for (size_t i = 0; i < sizeof bmp_entries; i += kPage)
    __atomic_fetch_or(&bmp_entries[i], static_cast<unsigned char>(0), __ATOMIC_RELAXED);
  unsigned char *pairs = &pair_entries[0][0];
  for (size_t i = 0; i < sizeof pair_entries; i += kPage)
    __atomic_fetch_or(&pairs[i], static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

// The classes of the field read as UTF-8, in cls and *count; false when
// it is not valid UTF-8. A hanzi's three bytes are taken here, by
// Unicode's table of well-formed sequences (E0 A0-BF, ED 80-9F, the rest
// 80-BF, then 80-BF); anything else by decode_char.
bool utf8_classes(const unsigned char *s, size_t n, unsigned char *cls, size_t *count,
                  bool *digits) {
  size_t c = 0;
  bool digit = false;
  for (size_t i = 0; i < n;) {
    unsigned b = s[i];
    uint32_t cp;
    if (b < 0x80) {
      digit = digit || (b >= '0' && b <= '9');
      cls[c++] = bmp_class(b);
      i++;
      continue;
    }
    if ((b & 0xf0) == 0xe0 && n - i >= 3 && s[i + 1] >= (b == 0xe0 ? 0xa0 : 0x80) &&
        s[i + 1] <= (b == 0xed ? 0x9f : 0xbf) && (s[i + 2] & 0xc0) == 0x80) {
      cp = (b & 0x0fu) << 12 | (s[i + 1] & 0x3fu) << 6 | (s[i + 2] & 0x3fu);
      cls[c++] = bmp_class(cp);
      i += 3;
      continue;
    }
    int len = decode_char(kUtf8, s + i, n - i, &cp);
    if (len == 0) return false;
    cls[c++] = cp < 0x10000 ? bmp_class(cp) : static_cast<unsigned char>(classify(cp));
    i += static_cast<size_t>(len);
  }
  *count = c;
  *digits = digit;
  return true;
}

// What the tables say of a field read as GBK and GB18030.
enum GbTables {
  kGbBoth,     // valid in both, alike: its classes are in cls
  kGbNeither,  // valid in neither
  kGbAsk,      // the tables cannot say
};

GbTables gb_classes(const unsigned char *s, size_t n, unsigned char *cls, size_t *count) {
  size_t c = 0;
  for (size_t i = 0; i < n;) {
    unsigned b = s[i];
    if (b < 0x80) {
      cls[c++] = bmp_class(b);
      i++;
      continue;
    }
    if (b == 0x80 || b == 0xff) return kGbAsk;
    if (i + 1 == n) return kGbNeither;  // a first byte with nothing after it
    unsigned char e = pair_entry(b, s[i + 1]);
    if (e == kPairInvalid) return kGbNeither;
    if (e == kPairSlow) return kGbAsk;
    cls[c++] = static_cast<unsigned char>(e - 1);
    i += 2;
  }
  *count = c;
  return kGbBoth;
}

// read_field by the tables.
void read_field_fast(const unsigned char *s, size_t n, FieldReading *r) {
  unsigned char cls[kMaxChars];
  size_t count;
  bool digits;
  r->utf8_score = r->gb_score = 0;
  r->utf8 = utf8_classes(s, n, cls, &count, &digits);
  if (r->utf8) r->utf8_score = score_classes(cls, count);
  switch (gb_classes(s, n, cls, &count)) {
    case kGbBoth:
      r->gbk = r->gb18030 = true;
      r->gb_score = score_classes(cls, count);
      return;
    case kGbNeither:
      r->gbk = r->gb18030 = false;
      return;
    case kGbAsk:
      break;
  }
  r->gbk = score_field(kGbk, s, n, &r->gb_score);
  r->gb18030 = r->gbk ? valid_in(kGb18030, reinterpret_cast<const char *>(s), n)
                      : score_field(kGb18030, s, n, &r->gb_score);
}

// Whether the field is valid GBK and valid GB18030, by the tables where
// they can say.
void gb_valid(const char *s, size_t n, bool *gbk, bool *gb18030) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  size_t i = 0;
  while (i < n) {
    unsigned b = u[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    if (b == 0x80 || b == 0xff) break;  // the tables cannot say
    unsigned char e = i + 1 == n ? kPairInvalid  // a first byte with nothing after it
                                 : pair_entry(b, u[i + 1]);
    if (e == kPairInvalid) {
      *gbk = *gb18030 = false;
      return;
    }
    if (e == kPairSlow) break;
    i += 2;
  }
  if (i >= n) {
    *gbk = *gb18030 = true;
    return;
  }
  *gbk = valid_in(kGbk, s, n);
  *gb18030 = valid_in(kGb18030, s, n);
}

// Whether the field is valid UTF-8, by Unicode's table of well-formed
// sequences: a first byte C2-DF, E0-EF or F0-F4 and as many more; the
// second 80-BF, but A0-BF after E0, 80-9F after ED, 90-BF after F0 and
// 80-8F after F4; the others 80-BF. valid_in's answer, without its call.
inline bool is_utf8(const char *s, size_t n) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n;) {
    unsigned b = u[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    if (b < 0xc2 || b > 0xf4) return false;
    size_t len = b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    if (n - i < len) return false;
    unsigned next = u[i + 1];
    unsigned low = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
    unsigned high = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
    if (next < low || next > high) return false;
    for (size_t k = 2; k < len; k++)
      if ((u[i + k] & 0xc0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The most a field valid as UTF-8 can score as GBK or GB18030, in *most;
// false when this cannot say (a digit, which may begin GB18030's
// four-byte sequences; a byte 80 or FF, which GBK reads alone; a byte
// that begins a pair at the end). Read that way, a byte of ASCII stands
// alone but after an odd run of other bytes, where it ends the pair the
// run's last byte begins; the others go in pairs. A byte that stands
// alone is worth what it is worth in the UTF-8 reading, with the
// penalty beside another that stands alone; a pair at best a GB2312
// hanzi's, and every penalty beside one only takes away.
bool gb_score_at_most(const unsigned char *s, size_t n, long *most) {
  long sum = 0;
  int before = -1;  // the class of the byte before, when it stands alone
  for (size_t i = 0; i < n;) {
    unsigned b = s[i];
    if (b < 0x80) {
      if (b >= '0' && b <= '9') return false;
      int c = bmp_class(b);
      Kind kind = kWeights[c].kind;
      sum += kWeights[c].nats;
      if (before >= 0) {
        Kind was = kWeights[before].kind;
        if (was != kind && !(is_letter_kind(was) && is_letter_kind(kind))) sum += kBesideMark;
      }
      before = c;
      i++;
      continue;
    }
    size_t j = i;
    while (j < n && s[j] >= 0x80) {
      if (s[j] == 0x80 || s[j] == 0xff) return false;
      j++;
    }
    size_t run = j - i;
    sum += static_cast<long>((run + 1) / 2) * kWeights[kHanzi].nats;
    if (run % 2 == 1) {
      if (j == n) return false;  // a pair begun at the end: no reading
      j++;                       // the byte of ASCII that ends it
    }
    before = -1;
    i = j;
  }
  *most = sum;
  return true;
}

// The score of a field of UTF-8 made of hanzi alone (U+4E00-U+9FA5,
// three bytes each), in *score; false when it is anything else. All
// are letters of one kind: no penalty, the class's weight for each.
inline bool utf8_hanzi_score(const unsigned char *s, size_t n, long *score) {
  if (n % 3 != 0) return false;
  long sum = 0;
  for (size_t i = 0; i < n; i += 3) {
    unsigned b = s[i];
    if (b < 0xe4 || b > 0xe9 || (s[i + 1] & 0xc0) != 0x80 || (s[i + 2] & 0xc0) != 0x80)
      return false;
    uint32_t cp = (b & 0x0fu) << 12 | (s[i + 1] & 0x3fu) << 6 | (s[i + 2] & 0x3fu);
    if (cp < kGb2312HanziFirst || cp >= kGb2312HanziEnd) return false;
    uint32_t bit = cp - kGb2312HanziFirst;
    sum += (kGb2312Hanzi[bit / 8] >> (bit % 8)) & 1 ? kWeights[kHanzi].nats
                                                    : kWeights[kRareHanzi].nats;
  }
  *score = sum;
  return true;
}

void note_first(FirstField *f, size_t record, int field) {
  if (f->found) return;
  f->found = true;
  f->record = record;
  f->field = field;
}

inline void tally_field(const FieldReading &r, size_t record, int field, GuessTally *t) {
  t->non_ascii = true;
  if (!r.utf8) note_first(&t->not_utf8, record, field);
  if (!r.gbk) note_first(&t->not_gbk, record, field);
  if (!r.gb18030) note_first(&t->not_gb18030, record, field);
  if (r.utf8) t->utf8_score += r.utf8_score;
  bool gb = r.gbk || r.gb18030;
  if (gb) t->gb_score += r.gb_score;
  if (!r.utf8 || !gb) return;
  if (r.utf8_score - r.gb_score >= kMixedMargin) note_first(&t->far_utf8, record, field);
  if (r.gb_score - r.utf8_score >= kMixedMargin) note_first(&t->far_gb, record, field);
}

// The length of the field at f of the given width: up to its NUL, or the
// whole width if it has none.
size_t field_length(const char *f, size_t width) {
  const void *nul = memchr(f, '\0', width);
  return nul ? static_cast<size_t>(static_cast<const char *>(nul) - f) : width;
}

bool has_non_ascii(const char *s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
  return false;
}

// How many fields a run remembers (a power of two), in sets of
// kKnownWays, each field in the set its bytes' hash gives; and the
// records a run must have for them to be remembered at all, so that a
// small file takes no memory for them.
const int kKnownSetBits = 9;
const size_t kKnownWays = 8;
const size_t kKnownFields = kKnownWays << kKnownSetBits;
const size_t kKnownFrom = 16384;

// The n bytes at s (n at most 24) in w as KnownField::words holds them:
// the bytes in order, zero after them. Fields of eight bytes and more are
// read a word at a time, the last word the one that ends with the field,
// moved down past the bytes the word before has.
void field_words(const char *s, size_t n, uint64_t *w) {
  w[0] = w[1] = w[2] = 0;
  if (n < 8) {
    for (size_t i = 0; i < n; i++)
      w[0] |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return;
  }
  w[0] = load_word(s);
  if (n <= 8) return;
  if (n <= 16) {
    w[1] = load_word(s + n - 8) >> (8 * (16 - n));
    return;
  }
  w[1] = load_word(s + 8);
  w[2] = load_word(s + n - 8) >> (8 * (24 - n));
}

// The set a field is kept in, from its bytes as KnownField::words holds
// them, and its length.
size_t known_set(const uint64_t *w, size_t n) {
  uint64_t h = w[0] * 0x9e3779b97f4a7c15u ^ w[1] * 0xc2b2ae3d27d4eb4fu ^
               (w[2] + n) * 0x165667b19e3779f9u;
  return static_cast<size_t>(h >> (64 - kKnownSetBits));
}

}  // namespace

void guess_begin(GuessTally *t, size_t records) {
  memset(t, 0, sizeof *t);
  // Without the memory, every field is read afresh: slower, the same.
  // Its pages are all touched here, on the thread that starts the runs,
  // rather than one by one later on a thread of its own, where each
  // would hold up the other threads' reading of the file.
  if (records >= kKnownFrom) {
    t->known = static_cast<KnownField *>(malloc(kKnownFields * sizeof *t->known));
    // The compiler would make malloc and memset one calloc, whose fresh
    // pages are then first written on the threads: the barrier keeps the
    // memset, and the writing, here.
    if (t->known != nullptr) {
      __asm__ __volatile__("" : : "r"(t->known) : "memory");
      memset(t->known, 0, kKnownFields * sizeof *t->known);
    }
    touch_tables();
  }
}

namespace {

// Weighs a field in full: what it reads as, each way, and how well; with
// fast, by the tables (the one-pass guess reads by the codec alone, and
// the tests hold the two to each other).
void weigh_field(GuessTally *t, const char *s, size_t n, size_t record, int field, bool fast) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (t->known == nullptr || n > sizeof t->known->words) {
    FieldReading r;
    if (fast)
      read_field_fast(u, n, &r);
    else
      read_field(u, n, &r);
    tally_field(r, record, field, t);
    return;
  }
  uint64_t w[3];
  field_words(s, n, w);
  KnownField *set = t->known + known_set(w, n) * kKnownWays;
  KnownField *kf = set;
  for (size_t way = 0; way < kKnownWays; way++, kf++)
    if (kf->length == n && kf->words[0] == w[0] && kf->words[1] == w[1] && kf->words[2] == w[2]) {
      tally_field(kf->reading, record, field, t);
      return;
    }
  // Not known: it takes the place of the set's oldest, the ways being
  // filled in turn.
  kf = &set[set[0].next_way];
  set[0].next_way = static_cast<unsigned char>((set[0].next_way + 1) % kKnownWays);
  if (fast)
    read_field_fast(u, n, &kf->reading);
  else
    read_field(u, n, &kf->reading);
  kf->length = static_cast<unsigned char>(n);
  memcpy(kf->words, w, sizeof w);
  tally_field(kf->reading, record, field, t);
}

// A field of a run that GBK and GB18030 cannot read (guess_field).
__attribute__((noinline)) void weigh_past_gb(GuessTally *t, const char *s, size_t n,
                                            size_t record, int field) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (t->far_gb.found) {
    if (!is_utf8(s, n)) note_first(&t->not_utf8, record, field);
    return;
  }
  // Without a digit, no reading as GBK or GB18030 has a four-byte
  // sequence, and each of its characters, of one byte or two, is worth
  // kWeights[kHanzi] / 2 a byte at the most (an ASCII letter -515, a
  // character of two bytes -933 at best, the penalties only take
  // away): that reading scores -466.5 n at the most. A UTF-8 score
  // above that, less the margin, can never be beaten by it.
  long utf8_score;
  bool digits = false;
  if (!utf8_hanzi_score(u, n, &utf8_score)) {
    unsigned char cls[kMaxChars];
    size_t count;
    if (!utf8_classes(u, n, cls, &count, &digits)) {
      note_first(&t->not_utf8, record, field);
      return;
    }
    utf8_score = score_classes(cls, count);
  }
  if (!digits && 2 * utf8_score + static_cast<long>(-kWeights[kHanzi].nats) *
                                      static_cast<long>(n) >
                     -2L * kMixedMargin)
    return;
  // Closer: the bytes of ASCII that stand alone in the other reading
  // weighed as they are.
  long gb_most;
  if (gb_score_at_most(u, n, &gb_most) && utf8_score - gb_most > -kMixedMargin) return;
  FieldReading r;
  read_field_fast(u, n, &r);
  tally_field(r, record, field, t);
}

// A field of a run that UTF-8 cannot read (guess_field).
__attribute__((noinline)) void weigh_past_utf8(GuessTally *t, const char *s, size_t n,
                                              size_t record, int field) {
  bool utf8 = !t->far_utf8.found && is_utf8(s, n);
  bool gbk, gb18030;
  gb_valid(s, n, &gbk, &gb18030);
  if (!gbk) note_first(&t->not_gbk, record, field);
  if (!gb18030) note_first(&t->not_gb18030, record, field);
  // Valid both ways, while no field was found that reads far better as
  // UTF-8: weighed in full.
  if (utf8 && (gbk || gb18030)) {
    FieldReading r;
    read_field_fast(reinterpret_cast<const unsigned char *>(s), n, &r);
    tally_field(r, record, field, t);
  }
}

}  // namespace

// Out of line: the check's loop over a record's fields is unrolled, and a
// copy of this in each would add half the check's code for little gain.
__attribute__((noinline)) void guess_field(GuessTally *t, const char *s, size_t n, size_t record,
                                          int field) {
  // Once a field of the run is not valid UTF-8, or valid in neither GB
  // encoding, that side reads no file the run is part of, and the scores
  // are never weighed (guess_verdict weighs them only when both sides
  // read every field); nor is what reads far better on the side still in
  // (that would say the file mixes the two, but the side out reads no
  // field the run is part of). What is left to find is which encodings
  // the fields are not valid in, and the first field that reads far
  // better on the side that is out; once that is found, only validity.
  // A side is out only once some field was weighed, so non_ascii is set.
  bool utf8_out = t->not_utf8.found;
  bool gb_out = t->not_gbk.found && t->not_gb18030.found;
  if (utf8_out && gb_out) return;  // no encoding reads the file: all is noted
  if (gb_out) {
    weigh_past_gb(t, s, n, record, field);
  } else if (utf8_out) {
    weigh_past_utf8(t, s, n, record, field);
  } else {
    weigh_field(t, s, n, record, field, true);
  }
}

void guess_reading(const char *s, size_t n, bool by_tables, FieldReading *r) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (by_tables)
    read_field_fast(u, n, r);
  else
    read_field(u, n, r);
}

void guess_forget(GuessTally *t) {
  free(t->known);
  t->known = nullptr;
}

void guess_add(GuessTally *t, const GuessTally *next) {
  t->non_ascii = t->non_ascii || next->non_ascii;
  const FirstField *from[] = {&next->not_utf8, &next->not_gbk, &next->not_gb18030,
                              &next->far_utf8, &next->far_gb};
  FirstField *to[] = {&t->not_utf8, &t->not_gbk, &t->not_gb18030, &t->far_utf8, &t->far_gb};
  for (size_t k = 0; k < sizeof to / sizeof to[0]; k++)
    if (from[k]->found) note_first(to[k], from[k]->record, from[k]->field);
  t->utf8_score += next->utf8_score;
  t->gb_score += next->gb_score;
}

bool guess_encoding(const char *records, size_t count, EncodingGuess *g) {
  GuessTally t;
  guess_begin(&t, 0);
  for (size_t i = 0; i < count; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      const char *s = records + i * kRecordSize + kFieldPlaces[k].offset;
      size_t n = field_length(s, kFieldPlaces[k].width);
      if (has_non_ascii(s, n)) weigh_field(&t, s, n, i, k, false);
    }
  }
  return guess_verdict(&t, g);
}

bool guess_verdict(const GuessTally *t, EncodingGuess *g) {
  bool utf8 = !t->not_utf8.found;
  bool gb = !t->not_gbk.found || !t->not_gb18030.found;
  memset(g, 0, sizeof *g);
  if (!utf8 && !gb) return false;
  g->encoding = kUtf8;
  if (!t->non_ascii) return true;  // all ASCII: every reading is the same text
  Encoding gb_encoding = t->not_gbk.found ? kGb18030 : kGbk;
  if (!utf8 || !gb) {
    // One reading only: unless some field reads far better the other way.
    g->encoding = utf8 ? kUtf8 : gb_encoding;
    const FirstField &far = utf8 ? t->far_gb : t->far_utf8;
    if (far.found) {
      g->mixed = true;
      g->better = utf8 ? kGbk : kUtf8;
      g->better_record = far.record;
      g->better_field = far.field;
      const FirstField &invalid = utf8 ? t->not_gbk : t->not_utf8;
      g->invalid_record = invalid.record;
      g->invalid_field = invalid.field;
    }
    return true;
  }
  // A tie, next to impossible, goes to UTF-8 and is close anyway.
  long long apart = t->utf8_score - t->gb_score;
  g->encoding = apart >= 0 ? kUtf8 : gb_encoding;
  g->close = (apart < 0 ? -apart : apart) < kCloseMargin;
  return true;
}
