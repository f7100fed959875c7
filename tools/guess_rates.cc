// Prints how often the encoding guess misreads the made-up names of
// tests/name_corpus.cc, for a seed and a number of names:
//
//   guess_rates SEED CHINESE_NAMES LATIN_NAMES
//
// Each Chinese name is guessed twice, written in GBK and in UTF-8; each
// European name once, in UTF-8. The one-hanzi names are also counted
// all at once, every hanzi of GB2312 once. Last comes the time of one
// guess of a file of 20 records.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "guess.h"
#include "name_corpus.h"

namespace {

const char *const kClassNames[kNameClassCount] = {"one hanzi", "2-4 hanzi", "European"};

void print_row(const char *what, const char *written, const ClassTally &t, double limit) {
  printf("%-22s %-6s %9ld %8ld %10.6f %10.6f %8ld %s\n", what, written, t.files, t.misread,
         misread_rate(t), limit, t.close, misread_rate(t) <= limit ? "ok" : "OVER");
}

// Microseconds for one guess of a file of 20 records with Chinese names
// in UTF-8, which every reading has to be scored for.
double microseconds_for_twenty(uint64_t seed) {
  Rng rng = {seed};
  std::vector<uint32_t> hanzi = gb2312_hanzi();
  std::vector<char> file(20 * 70);
  for (int r = 0; r < 20; r++) {
    std::string bytes;
    encode_text(kUtf8, random_chinese_name(&rng, hanzi), &bytes);
    make_record(&rng, bytes, file.data() + r * 70);
  }
  const int kRuns = 20000;
  EncodingGuess g;
  long found = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; i++) found += guess_encoding(file.data(), 20, &g);
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return found == kRuns ? took.count() / kRuns : -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s SEED CHINESE_NAMES LATIN_NAMES\n", argv[0]);
    return 2;
  }
  unsigned long long seed = strtoull(argv[1], nullptr, 0);
  long chinese = strtol(argv[2], nullptr, 10);
  long latin = strtol(argv[3], nullptr, 10);
  CorpusTally t = run_name_corpus(seed, chinese, latin);
  printf("seed %llu, %ld Chinese names, %ld European names\n", seed, chinese, latin);
  printf("%-22s %-6s %9s %8s %10s %10s %8s\n", "names", "in", "files", "misread", "rate",
         "limit", "close");
  for (int c = 0; c < kNameClassCount; c++) {
    for (Encoding e : {kGbk, kUtf8}) {
      const ClassTally &ct = t.by_class[c][written_index(e)];
      if (ct.files == 0) continue;
      print_row(kClassNames[c], e == kUtf8 ? "UTF-8" : "GBK", ct,
                misread_limit(static_cast<NameClass>(c)));
    }
  }
  print_row("every one-hanzi name", "GBK", every_one_hanzi_name(kGbk), misread_limit(kOneHanzi));
  print_row("every one-hanzi name", "UTF-8", every_one_hanzi_name(kUtf8), misread_limit(kOneHanzi));
  printf("one guess of 20 records: %.2f microseconds\n", microseconds_for_twenty(seed));
  return 0;
}
