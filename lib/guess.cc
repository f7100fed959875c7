// The encoding guess: each reading in which every field is valid is
// scored by how likely its characters are in an address book, and the
// most likely wins.
//
// The score of a reading is a log-likelihood in nats, summed over every
// field of every record. Each character is put in one class by its code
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
#include <string.h>

#include "codec.h"

namespace {

// One record's fields: where each starts and how many bytes it has,
// its NUL included.
struct FieldPlace {
  size_t offset;  // from the start of the record
  size_t width;   // bytes, the terminating NUL within them
};

const size_t kRecordSize = 70;
const FieldPlace kFields[] = {
    {0, 20},   // name
    {20, 15},  // telephone 1
    {35, 15},  // telephone 2, may be empty
    {50, 20},  // e-mail
};
const size_t kFieldCount = sizeof kFields / sizeof kFields[0];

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
  double nats;  // ln(share) - ln(size): the log-probability of one
                // character of the class
  Kind kind;    // for the switch penalties
};

// The share of a class is the part of all the characters in fields that
// it is guessed to have, over address books in both encodings (the
// shares add up to about 1); the size is about how many characters it
// has. Per character, a GB2312 hanzi and an accented letter are about
// equally likely, so that whichever reading has fewer characters, or
// fewer rare ones, wins.
const ClassWeight kWeights[kClassCount] = {
    {-5.15, kLatinKind},     // ASCII letter: ln 0.3 - ln 52
    {-5.81, kNeutralKind},   // digit: ln 0.03 - ln 10
    {-6.97, kNeutralKind},   // ASCII mark: ln 0.03 - ln 32
    {-9.66, kLatinKind},     // accented letter: ln 0.03 - ln 470
    {-13.8, kLatinKind},     // rare letter: ln 0.0005 - ln 500
    {-9.74, kAlphabetKind},  // Greek or Cyrillic letter: ln 0.01 - ln 170
    {-9.33, kHanKind},       // GB2312 hanzi: ln 0.6 - ln 6763
    {-12.5, kSymbolKind},    // GB2312 symbol: ln 0.002 - ln 540
    {-15.3, kHanKind},       // rare hanzi: ln 0.005 - ln 21300
    {-22.8, kHanKind},       // far hanzi: ln 0.00001 - ln 80000
    {-14.6, kHangulKind},    // Hangul syllable: ln 0.005 - ln 11172
    {-14.2, kSymbolKind},    // emoji: ln 0.002 - ln 3000
    {-18.0, kSymbolKind},    // other: ln 0.001 - ln 65000
    {-30.0, kSymbolKind},    // junk: next to never, whatever its size
};

// Nats taken off when the letters of a field change script, hanzi
// following Latin letters or Cyrillic following hanzi, whether or not a
// digit or a mark stands between them: such a name is about 400 times
// (e^6) less likely than the same letters each in a name of its own
// script.
const double kScriptSwitch = -6.0;

// Nats taken off for a digit, mark or symbol beside a character of
// another kind, or a symbol beside a letter: a little, for a name with
// a digit or a dot in it is unusual but not strange.
const double kBesideMark = -1.0;

// Nats taken off a letter that none of its alphabet keeps company in
// the field: an accented letter in a field without ASCII letters, a
// Greek or Cyrillic letter without another. "É.Durand" and "Åsa" are
// names; an "é" or a "Ж" alone, or "éü", is what GBK hanzi read as
// UTF-8 look like.
const double kLonePenalty = -6.0;

// Two readings whose scores are less than this many nats apart are
// close: the better is less than about 20 times (e^3) as likely. A
// single hanzi that would read as a lone accented letter is clear by
// some 6 nats; two Cyrillic letters against two hanzi are within 1.
const double kCloseMargin = 3.0;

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
  if (cp >= 0x4e00 && cp <= 0x9fff) {
    unsigned lead, trail;
    if (gb2312_bytes(cp, &lead, &trail) && lead >= 0xb0 && lead <= 0xf7 &&
        !(lead == 0xd7 && trail > 0xf9))
      return kHanzi;
    return kRareHanzi;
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

// The score of one field of n bytes read in e, added to *score; false
// when the field is not valid in e.
bool score_field(Encoding e, const unsigned char *s, size_t n, double *score) {
  CharClass cls[kMaxChars];
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    int len = decode_char(e, s + i, n - i, &cp);
    if (len == 0) return false;
    cls[count++] = classify(cp);
    i += static_cast<size_t>(len);
  }
  // What keeps company with an accented letter is an ASCII letter
  // anywhere in the field; with a Greek or Cyrillic letter, another one.
  size_t ascii_letters = 0, alphabet_letters = 0;
  for (size_t k = 0; k < count; k++) {
    ascii_letters += cls[k] == kAsciiLetter;
    alphabet_letters += cls[k] == kGreekCyrillic;
  }
  double sum = 0;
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
  *score += sum;
  return true;
}

// The length of the field at f of the given width: up to its NUL, or the
// whole width if it has none.
size_t field_length(const char *f, size_t width) {
  const void *nul = memchr(f, '\0', width);
  return nul ? static_cast<size_t>(static_cast<const char *>(nul) - f) : width;
}

// The score of every field of every record read in e, in *score; false
// when some field is not valid in e.
bool score_reading(Encoding e, const char *records, size_t count, double *score) {
  *score = 0;
  for (size_t r = 0; r < count; r++) {
    for (size_t f = 0; f < kFieldCount; f++) {
      const char *field = records + r * kRecordSize + kFields[f].offset;
      size_t n = field_length(field, kFields[f].width);
      if (!score_field(e, reinterpret_cast<const unsigned char *>(field), n, score))
        return false;
    }
  }
  return true;
}

// True when some field has a byte outside ASCII, so that the readings
// differ at all.
bool has_non_ascii(const char *records, size_t count) {
  for (size_t r = 0; r < count; r++) {
    for (size_t f = 0; f < kFieldCount; f++) {
      const char *field = records + r * kRecordSize + kFields[f].offset;
      size_t n = field_length(field, kFields[f].width);
      for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(field[i]) >= 0x80) return true;
    }
  }
  return false;
}

}  // namespace

bool guess_encoding(const char *records, size_t count, EncodingGuess *g) {
  double utf8_score, gb_score;
  bool utf8 = score_reading(kUtf8, records, count, &utf8_score);
  Encoding gb = kGbk;
  bool gb_valid = score_reading(kGbk, records, count, &gb_score);
  if (!gb_valid) {
    gb = kGb18030;
    gb_valid = score_reading(kGb18030, records, count, &gb_score);
  }
  if (!utf8 && !gb_valid) return false;
  g->close = false;
  if (!gb_valid) {
    g->encoding = kUtf8;
  } else if (!utf8) {
    g->encoding = gb;
  } else if (!has_non_ascii(records, count)) {
    // All ASCII: every reading is the same text.
    g->encoding = kUtf8;
  } else {
    // A tie, next to impossible, goes to UTF-8 and is close anyway.
    g->encoding = utf8_score >= gb_score ? kUtf8 : gb;
    double apart = utf8_score - gb_score;
    g->close = (apart < 0 ? -apart : apart) < kCloseMargin;
  }
  return true;
}
