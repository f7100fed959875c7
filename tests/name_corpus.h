// A corpus of made-up record files, one name each, and how often the
// encoding guess misreads them: Chinese names of GB2312 hanzi written in
// GBK and in UTF-8, and European names with accents in UTF-8. Used by the
// guess test and by tools/guess_rates.cc.
#ifndef ADDRESSBOOK_NAME_CORPUS_H
#define ADDRESSBOOK_NAME_CORPUS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "encoding.h"

// splitmix64: small, and the same sequence on every platform.
struct Rng {
  uint64_t state;  // advanced by a fixed odd step at every draw
};

uint64_t next_random(Rng *rng);

// A number in [0, n), n >= 1, near enough evenly for the corpus.
uint32_t random_below(Rng *rng, uint32_t n);

// The 6,763 hanzi of GB2312 as code points, in GBK byte order (B0A1 to
// F7FE, the gaps left out), from the codec's GBK table.
std::vector<uint32_t> gb2312_hanzi();

// A Chinese name of hanzi drawn evenly from `hanzi`: one hanzi long a
// quarter of the time, else two, three or four, equally often.
std::vector<uint32_t> random_chinese_name(Rng *rng, const std::vector<uint32_t> &hanzi);

// A European given or family name, or both, in UTF-8: syllables with
// accented letters (at least one), a capital first, at most 19 bytes.
std::string random_latin_name(Rng *rng);

// The code points as bytes of e in *out; false when e cannot hold one.
bool encode_text(Encoding e, const std::vector<uint32_t> &text, std::string *out);

// A 70-byte record: `name` (at most 19 bytes), a telephone number of
// digits, a second one empty half the time, an ASCII e-mail address.
void make_record(Rng *rng, const std::string &name, char record[70]);

enum NameClass {
  kOneHanzi,      // a Chinese name of one hanzi
  kSeveralHanzi,  // a Chinese name of two to four hanzi
  kLatinName,     // a European name with accents (UTF-8 only)
  kNameClassCount,
};

// How the names of one class, written in one encoding, were guessed.
struct ClassTally {
  long files;    // record files guessed
  long misread;  // guessed as another encoding, or not guessed at all
  long close;    // guessed right but called close
  long skipped;  // names that did not fit 19 bytes
};

// Tallies by class and by the encoding the files were written in (kUtf8
// or kGbk; GB18030 is never written).
struct CorpusTally {
  ClassTally by_class[kNameClassCount][2];  // [class][0 GBK, 1 UTF-8]
};

// Column of CorpusTally::by_class for a written encoding.
int written_index(Encoding e);

// Guesses `chinese` Chinese names, each in GBK and in UTF-8, and `latin`
// European names in UTF-8, one record file each, from a generator
// started at `seed`.
CorpusTally run_name_corpus(uint64_t seed, long chinese, long latin);

// Every one-hanzi name of GB2312 once, written in e: no sampling.
ClassTally every_one_hanzi_name(Encoding e);

// misread / files, 0 when there are no files.
double misread_rate(const ClassTally &t);

// The most misreads a class may have, as a part of its files.
double misread_limit(NameClass c);

#endif  // ADDRESSBOOK_NAME_CORPUS_H
