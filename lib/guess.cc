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
#include "records.h"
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

// The score of one field of n bytes read in e, in *score; false when the
// field is not valid in e.
bool score_field(Encoding e, const unsigned char *s, size_t n, int *score) {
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
  *score = sum;
  return true;
}

// One field with a byte outside ASCII, read both ways. A field of ASCII
// alone is the same text in every reading, and adds the same to each
// score: it is never read.
struct FieldReading {
  bool utf8;       // valid UTF-8
  bool gbk;        // valid GBK
  bool gb18030;    // valid GB18030
  int utf8_score;  // its score as UTF-8, when valid
  int gb_score;    // its score as GBK when valid, else as GB18030 when
                   // valid: both read a field valid in both alike
};

void read_field(const unsigned char *s, size_t n, FieldReading *r) {
  r->utf8_score = r->gb_score = 0;
  r->utf8 = score_field(kUtf8, s, n, &r->utf8_score);
  r->gbk = score_field(kGbk, s, n, &r->gb_score);
  r->gb18030 = r->gbk ? valid_in(kGb18030, reinterpret_cast<const char *>(s), n)
                      : score_field(kGb18030, s, n, &r->gb_score);
}

// The first field of a kind found in a run of records.
struct FirstField {
  bool found;     // there is one
  size_t record;  // its record, counted from the start of the file
  int field;      // the field in it
};

void note_first(FirstField *f, size_t record, int field) {
  if (f->found) return;
  f->found = true;
  f->record = record;
  f->field = field;
}

// What the guess found in a run of records, put together with what it
// found in the runs before and after it in their order, as one look
// over them all would have found it.
struct GuessTally {
  bool non_ascii;        // some field has a byte outside ASCII
  FirstField not_utf8;   // the first field that is not valid UTF-8
  FirstField not_gbk;    // ... not valid GBK
  FirstField not_gb18030;  // ... not valid GB18030
  long long utf8_score;  // the UTF-8 reading's score, over the fields
                         // valid in it
  long long gb_score;    // the GBK or GB18030 reading's, likewise
  FirstField far_utf8;   // the first field valid both ways that reads
                         // kMixedMargin better as UTF-8
  FirstField far_gb;     // ... better as GBK or GB18030
};

void tally_field(const FieldReading &r, size_t record, int field, GuessTally *t) {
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

// Adds the tally of the run after t's to t.
void add_tally(GuessTally *t, const GuessTally &next) {
  t->non_ascii = t->non_ascii || next.non_ascii;
  const FirstField *from[] = {&next.not_utf8, &next.not_gbk, &next.not_gb18030, &next.far_utf8,
                              &next.far_gb};
  FirstField *to[] = {&t->not_utf8, &t->not_gbk, &t->not_gb18030, &t->far_utf8, &t->far_gb};
  for (size_t k = 0; k < sizeof to / sizeof to[0]; k++)
    if (from[k]->found) note_first(to[k], from[k]->record, from[k]->field);
  t->utf8_score += next.utf8_score;
  t->gb_score += next.gb_score;
}

// The verdict on a whole file from its tally; false when no encoding
// reads every field.
bool verdict(const GuessTally &t, EncodingGuess *g) {
  bool utf8 = !t.not_utf8.found;
  bool gb = !t.not_gbk.found || !t.not_gb18030.found;
  memset(g, 0, sizeof *g);
  if (!utf8 && !gb) return false;
  g->encoding = kUtf8;
  if (!t.non_ascii) return true;  // all ASCII: every reading is the same text
  Encoding gb_encoding = t.not_gbk.found ? kGb18030 : kGbk;
  if (!utf8 || !gb) {
    // One reading only: unless some field reads far better the other way.
    g->encoding = utf8 ? kUtf8 : gb_encoding;
    const FirstField &far = utf8 ? t.far_gb : t.far_utf8;
    if (far.found) {
      g->mixed = true;
      g->better = utf8 ? kGbk : kUtf8;
      g->better_record = far.record;
      g->better_field = far.field;
      const FirstField &invalid = utf8 ? t.not_gbk : t.not_utf8;
      g->invalid_record = invalid.record;
      g->invalid_field = invalid.field;
    }
    return true;
  }
  // A tie, next to impossible, goes to UTF-8 and is close anyway.
  long long apart = t.utf8_score - t.gb_score;
  g->encoding = apart >= 0 ? kUtf8 : gb_encoding;
  g->close = (apart < 0 ? -apart : apart) < kCloseMargin;
  return true;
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

// A field read before, kept for the next field with the same bytes: in a
// large file the same names come again and again.
struct KnownField {
  unsigned char length;          // the field's bytes, 0 for none yet
  char bytes[kMaxChars];         // them
  FieldReading reading;          // what they read as
};

// How many fields are kept (a power of two), each in the place its
// bytes' hash gives; and the records a run must have for them to be
// kept at all, so that a small file takes no memory for them.
const int kKnownBits = 12;
const size_t kKnownFields = size_t(1) << kKnownBits;
const size_t kKnownFrom = 16384;

// FNV-1a, 32 bits, of the n bytes at s: where the field is kept.
size_t known_place(const char *s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
  return h >> (32 - kKnownBits);
}

// A run of records of a file whose fields' lengths the check noted.
struct GuessRun {
  const char *records;          // the file's first record
  const unsigned char *noted;   // as RecordFile::fields: for each field
                                // its length, with kFieldNotAscii added
                                // when a byte of it is not ASCII
  size_t first;                 // the run's first record
  size_t end;                   // the record after its last
  GuessTally tally;             // what the guess found in it
};

void guess_run(void *p) {
  GuessRun *run = static_cast<GuessRun *>(p);
  GuessTally t;
  memset(&t, 0, sizeof t);
  KnownField *known = nullptr;
  if (run->end - run->first >= kKnownFrom)
    known = static_cast<KnownField *>(calloc(kKnownFields, sizeof *known));
  for (size_t i = run->first; i < run->end; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      unsigned char noted = run->noted[i * kFieldCount + k];
      if ((noted & kFieldNotAscii) == 0) continue;
      size_t n = noted & ~kFieldNotAscii;
      const char *s = run->records + i * kRecordSize + kFieldPlaces[k].offset;
      FieldReading r;
      if (known == nullptr || n > kMaxChars) {
        read_field(reinterpret_cast<const unsigned char *>(s), n, &r);
      } else {
        KnownField *kf = &known[known_place(s, n)];
        if (kf->length != n || memcmp(kf->bytes, s, n) != 0) {
          read_field(reinterpret_cast<const unsigned char *>(s), n, &kf->reading);
          kf->length = static_cast<unsigned char>(n);
          memcpy(kf->bytes, s, n);
        }
        r = kf->reading;
      }
      tally_field(r, i, k, &t);
    }
  }
  free(known);
  run->tally = t;
}

}  // namespace

bool guess_encoding(const char *records, size_t count, EncodingGuess *g) {
  GuessTally t;
  memset(&t, 0, sizeof t);
  for (size_t i = 0; i < count; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      const char *s = records + i * kRecordSize + kFieldPlaces[k].offset;
      size_t n = field_length(s, kFieldPlaces[k].width);
      if (!has_non_ascii(s, n)) continue;
      FieldReading r;
      read_field(reinterpret_cast<const unsigned char *>(s), n, &r);
      tally_field(r, i, k, &t);
    }
  }
  return verdict(t, g);
}

bool guess_noted_encoding(const char *records, size_t count, const unsigned char *noted,
                          int parts, EncodingGuess *g) {
  GuessRun run[kMostAtOnce];
  if (parts < 1) parts = 1;
  if (parts > kMostAtOnce) parts = kMostAtOnce;
  for (int k = 0; k < parts; k++)
    run[k] = {records, noted, count * k / parts, count * (k + 1) / parts, GuessTally()};
  run_at_once(guess_run, run, sizeof *run, parts);
  for (int k = 1; k < parts; k++) add_tally(&run[0].tally, run[k].tally);
  return verdict(run[0].tally, g);
}
