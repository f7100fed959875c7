#include "name_corpus.h"

#include <string.h>

#include "codec.h"
#include "guess.h"

uint64_t next_random(Rng *rng) {
  uint64_t z = (rng->state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint32_t random_below(Rng *rng, uint32_t n) {
  return static_cast<uint32_t>((next_random(rng) >> 32) * n >> 32);
}

std::vector<uint32_t> gb2312_hanzi() {
  std::vector<uint32_t> out;
  for (unsigned lead = 0xb0; lead <= 0xf7; lead++) {
    for (unsigned trail = 0xa1; trail <= 0xfe; trail++) {
      if (lead == 0xd7 && trail > 0xf9) break;  // the end of level 1
      unsigned char b[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      uint32_t cp;
      if (decode_char(kGbk, b, 2, &cp) == 2) out.push_back(cp);
    }
  }
  return out;
}

std::vector<uint32_t> random_chinese_name(Rng *rng, const std::vector<uint32_t> &hanzi) {
  size_t length = random_below(rng, 4) == 0 ? 1 : 2 + random_below(rng, 3);
  std::vector<uint32_t> name;
  for (size_t i = 0; i < length; i++)
    name.push_back(hanzi[random_below(rng, static_cast<uint32_t>(hanzi.size()))]);
  return name;
}

namespace {

// A letter of the European names: its small and capital forms in UTF-8.
struct Letter {
  const char *small;    // as it is inside a word
  const char *capital;  // at the start of a word; null if never there
};

const Letter kPlainVowels[] = {{"a", "A"}, {"e", "E"}, {"i", "I"},
                               {"o", "O"}, {"u", "U"}, {"y", "Y"}};
const Letter kAccentedVowels[] = {
    {"á", "Á"}, {"é", "É"}, {"í", "Í"}, {"ó", "Ó"}, {"ú", "Ú"}, {"à", "À"},
    {"è", "È"}, {"ü", "Ü"}, {"ö", "Ö"}, {"ä", "Ä"}, {"å", "Å"}, {"ø", "Ø"},
    {"ê", "Ê"}, {"ô", "Ô"}, {"ã", "Ã"}, {"ı", nullptr}, {"ą", nullptr},
    {"ę", nullptr}};
const Letter kPlainConsonants[] = {
    {"b", "B"},  {"c", "C"},  {"d", "D"},   {"f", "F"},  {"g", "G"},
    {"h", "H"},  {"j", "J"},  {"k", "K"},   {"l", "L"},  {"m", "M"},
    {"n", "N"},  {"p", "P"},  {"r", "R"},   {"s", "S"},  {"t", "T"},
    {"v", "V"},  {"w", "W"},  {"z", "Z"},   {"ch", "Ch"}, {"sz", "Sz"},
    {"sch", "Sch"}, {"th", "Th"}, {"ll", nullptr}, {"tt", nullptr}};
const Letter kAccentedConsonants[] = {
    {"ñ", "Ñ"}, {"ç", "Ç"}, {"ł", "Ł"}, {"ş", "Ş"}, {"ř", "Ř"}, {"ž", "Ž"},
    {"š", "Š"}, {"č", "Č"}, {"ś", "Ś"}, {"ß", nullptr}, {"ğ", nullptr}};

template <size_t N>
const Letter &pick(Rng *rng, const Letter (&letters)[N], bool at_start) {
  for (;;) {
    const Letter &l = letters[random_below(rng, N)];
    if (!at_start || l.capital) return l;
  }
}

// One letter: accented a fifth of the time.
const Letter &pick_letter(Rng *rng, bool vowel, bool at_start) {
  bool accented = random_below(rng, 5) == 0;
  if (vowel) return accented ? pick(rng, kAccentedVowels, at_start) : pick(rng, kPlainVowels, at_start);
  return accented ? pick(rng, kAccentedConsonants, at_start)
                  : pick(rng, kPlainConsonants, at_start);
}

void append_letter(std::string *word, const Letter &l, bool at_start) {
  *word += at_start ? l.capital : l.small;
}

// One to three syllables, each an optional onset, a vowel and an
// optional coda.
std::string random_syllables(Rng *rng) {
  std::string word;
  size_t syllables = 1 + random_below(rng, 3);
  for (size_t s = 0; s < syllables; s++) {
    if (s > 0 || random_below(rng, 5) != 0) {
      bool start = word.empty();
      append_letter(&word, pick_letter(rng, false, start), start);
    }
    bool start = word.empty();
    append_letter(&word, pick_letter(rng, true, start), start);
    if (random_below(rng, 3) == 0) append_letter(&word, pick_letter(rng, false, false), false);
  }
  return word;
}

bool has_non_ascii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

bool has_ascii_letter(const std::string &s) {
  for (unsigned char c : s)
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return false;
}

// Characters in UTF-8 text: the bytes that are no continuation byte.
size_t characters(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// A word of two letters at least, one of them ASCII, as in the names of
// every language that writes with these letters.
std::string random_word(Rng *rng) {
  for (;;) {
    std::string word = random_syllables(rng);
    if (characters(word) >= 2 && has_ascii_letter(word)) return word;
  }
}

}  // namespace

std::string random_latin_name(Rng *rng) {
  for (;;) {
    std::string name;
    switch (random_below(rng, 10)) {
      case 0: case 1: case 2: case 3:
        name = random_word(rng);  // a given or a family name alone
        break;
      case 4: case 5: case 6:
        name = random_word(rng) + random_word(rng);  // JoséGarcía
        break;
      case 7: case 8:
        name = random_word(rng) + "-" + random_word(rng);  // Jean-Loïc
        break;
      default: {
        // An initial and a family name: J.Müller, or Ø.Berg.
        std::string initial;
        append_letter(&initial, pick_letter(rng, random_below(rng, 2) == 0, true), true);
        name = initial + "." + random_word(rng);
        break;
      }
    }
    if (name.size() <= 19 && has_non_ascii(name)) return name;
  }
}

bool encode_text(Encoding e, const std::vector<uint32_t> &text, std::string *out) {
  out->clear();
  for (uint32_t cp : text) {
    unsigned char b[4];
    int n = encode_char(e, cp, b);
    if (n == 0) return false;
    out->append(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
  }
  return true;
}

namespace {

void random_digits(Rng *rng, char *out, size_t count) {
  for (size_t i = 0; i < count; i++) out[i] = static_cast<char>('0' + random_below(rng, 10));
}

}  // namespace

void make_record(Rng *rng, const std::string &name, char record[70]) {
  memset(record, 0, 70);
  memcpy(record, name.data(), name.size());
  random_digits(rng, record + 20, 5 + random_below(rng, 10));
  if (random_below(rng, 2)) random_digits(rng, record + 35, 5 + random_below(rng, 10));
  static const char *const kDomains[] = {"qq.com", "163.com", "mail.cn", "web.de", "sina.cn"};
  char *mail = record + 50;
  size_t local = 3 + random_below(rng, 7);
  for (size_t i = 0; i < local; i++) {
    uint32_t k = random_below(rng, 36);
    mail[i] = static_cast<char>(k < 26 ? 'a' + k : '0' + (k - 26));
  }
  mail[local] = '@';
  const char *domain = kDomains[random_below(rng, 5)];
  memcpy(mail + local + 1, domain, strlen(domain));
}

int written_index(Encoding e) { return e == kUtf8 ? 1 : 0; }

namespace {

// Guesses one record file holding `name`, written in `written`.
void tally_file(Rng *rng, const std::string &name, Encoding written, ClassTally *t) {
  if (name.size() > 19) {
    t->skipped++;
    return;
  }
  char record[70];
  make_record(rng, name, record);
  EncodingGuess g;
  t->files++;
  if (!guess_encoding(record, 1, &g) || g.encoding != written)
    t->misread++;
  else if (g.close)
    t->close++;
}

}  // namespace

CorpusTally run_name_corpus(uint64_t seed, long chinese, long latin) {
  CorpusTally tally;
  memset(&tally, 0, sizeof tally);
  Rng rng = {seed};
  std::vector<uint32_t> hanzi = gb2312_hanzi();
  std::string bytes;
  for (long i = 0; i < chinese; i++) {
    std::vector<uint32_t> name = random_chinese_name(&rng, hanzi);
    NameClass c = name.size() == 1 ? kOneHanzi : kSeveralHanzi;
    for (Encoding e : {kGbk, kUtf8}) {
      if (encode_text(e, name, &bytes))
        tally_file(&rng, bytes, e, &tally.by_class[c][written_index(e)]);
      else
        tally.by_class[c][written_index(e)].skipped++;
    }
  }
  for (long i = 0; i < latin; i++)
    tally_file(&rng, random_latin_name(&rng), kUtf8,
               &tally.by_class[kLatinName][written_index(kUtf8)]);
  return tally;
}

ClassTally every_one_hanzi_name(Encoding e) {
  ClassTally t = {0, 0, 0, 0};
  Rng rng = {1};
  std::string bytes;
  for (uint32_t cp : gb2312_hanzi()) {
    if (encode_text(e, {cp}, &bytes))
      tally_file(&rng, bytes, e, &t);
    else
      t.skipped++;
  }
  return t;
}

double misread_rate(const ClassTally &t) {
  return t.files ? static_cast<double>(t.misread) / static_cast<double>(t.files) : 0.0;
}

double misread_limit(NameClass c) {
  switch (c) {
    case kOneHanzi:
      return 0.01;
    case kSeveralHanzi:
      return 0.001;
    default:
      return 0.0;
  }
}
