// The encoding guess: files made by hand, and the rates at which it
// misreads the made-up names of name_corpus.cc.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "guess.h"
#include "name_corpus.h"
#include "records.h"
#include "support.h"

namespace {

// The fields of one record, as bytes.
struct HandRecord {
  const char *name;    // at most 19 bytes
  const char *phone1;  // at most 14 bytes
  const char *phone2;  // at most 14 bytes, may be empty
  const char *email;   // at most 19 bytes
};

// Puts records in a buffer of 70-byte records, the bytes after each
// field's NUL left as `fill`.
std::vector<char> make_file(const std::vector<HandRecord> &records, char fill = '\0') {
  std::vector<char> file(records.size() * 70, fill);
  for (size_t r = 0; r < records.size(); r++) {
    char *rec = file.data() + r * 70;
    const char *fields[] = {records[r].name, records[r].phone1, records[r].phone2,
                            records[r].email};
    const size_t offsets[] = {0, 20, 35, 50};
    for (int f = 0; f < 4; f++) {
      size_t n = strlen(fields[f]);
      memcpy(rec + offsets[f], fields[f], n);
      rec[offsets[f] + n] = '\0';
    }
  }
  return file;
}

// A record with this name and ASCII everywhere else.
HandRecord named(const char *name) { return {name, "13812345678", "", "li@163.com"}; }

// What a hand-made file should give.
enum Expected {
  kNoReading,     // guess_encoding returns false
  kClear,         // this encoding, close false
  kClose,         // this encoding, close true
  kCloseEither,   // close true, whichever encoding
  kMixed,         // mixed: some fields read far better in this encoding
                  // than in the only one that reads every field
};

struct GuessCase {
  const char *what;                  // the file, in a few words
  std::vector<HandRecord> records;   // its records
  Expected expected;                 // what the guess should say
  Encoding encoding;                 // the encoding, for kClear and kClose
};

const GuessCase kCases[] = {
    // GBK hanzi that are valid UTF-8 as well.
    {"鲁迅 in GBK (UTF-8 reads ³Ѹ)", {named("\xC2\xB3\xD1\xB8")}, kClear, kGbk},
    {"茅 alone in GBK (UTF-8 reads é)", {named("\xC3\xA9")}, kClear, kGbk},
    {"鲁 alone in GBK (UTF-8 reads ³)", {named("\xC2\xB3")}, kClear, kGbk},
    {"稹啊 in GBK (UTF-8 reads 𡰡, a hanzi of plane 2)",
     {named("\xF0\xA1\xB0\xA1")}, kClear, kGbk},
    {"20 records of 盲 alone in GBK (UTF-8 reads ä)",
     std::vector<HandRecord>(20, named("\xC3\xA4")), kClear, kGbk},
    // UTF-8 that is valid GBK as well.
    {"an emoji alone in UTF-8 (GBK reads two rare hanzi)", {named("\xF0\x9F\x98\x80")}, kClear,
     kUtf8},
    {"José in UTF-8 (GBK reads Jos茅)", {named("Jos\xC3\xA9")}, kClear, kUtf8},
    {"Müller in UTF-8 (GBK reads M眉ller)", {named("M\xC3\xBCller")}, kClear, kUtf8},
    {"Ø.Berg in UTF-8, an accented initial", {named("\xC3\x98.Berg")}, kClear, kUtf8},
    {"鲁迅 in UTF-8 (GBK reads 椴佽繀)", {named("\xE9\xB2\x81\xE8\xBF\x85")}, kClear, kUtf8},
    {"one hanzi in UTF-8 ending in 80, GBK's euro sign", {named("\xE4\xB8\x80")}, kClear, kUtf8},
    {"Иван in UTF-8 (GBK reads 袠胁邪薪)", {named("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD")}, kClear,
     kUtf8},
    {"민수 in UTF-8, Korean", {named("\xEB\xAF\xBC\xEC\x88\x98")}, kClear, kUtf8},
    {"an accented letter in an e-mail address",
     {{"Li", "13812345678", "", "jos\xC3\xA9@web.de"}}, kClear, kUtf8},
    // One reading only.
    {"林園 in GBK, not UTF-8", {named("\xC1\xD6\x88\x40")}, kClear, kGbk},
    {"a euro sign (GBK 80) in one field, 林 in GBK in another",
     {{"\xC1\xD6", "13812345678", "\x80", "a@b.cn"}}, kClear, kGbk},
    {"a four-byte GB18030 sequence (U+20000)", {named("\x95\x32\x82\x36")}, kClear, kGb18030},
    {"GBK 鲁迅 beside GB18030's four bytes",
     {named("\xC2\xB3\xD1\xB8"), named("\x81\x30\x81\x30")}, kClear, kGb18030},
    {"all ASCII: every reading the same", {named("Li"), named("Wang")}, kClear, kUtf8},
    {"no records", {}, kClear, kUtf8},
    // The records are weighed together.
    {"a lone é settled by Müller in the next record", {named("\xC3\xA9"), named("M\xC3\xBCller")},
     kClear, kUtf8},
    {"a lone 茅 settled by 鲁迅 in the next record",
     {named("\xC3\xA9"), named("\xC2\xB3\xD1\xB8")}, kClear, kGbk},
    // Only one reading has every field, but fields read far better in
    // another: the encodings are mixed.
    {"a euro sign (GBK 80) in one field, José in UTF-8 in another",
     {{"Jos\xC3\xA9", "13812345678", "\x80", "a@b.cn"}}, kMixed, kUtf8},
    {"王伟 in UTF-8 (GBK reads 鐜嬩紵), 吴芳 in GBK",
     {named("\xE7\x8E\x8B\xE4\xBC\x9F"), named("\xCE\xE2\xB7\xBC")}, kMixed, kUtf8},
    {"鲁迅 in GBK (UTF-8 reads ³Ѹ), 茅 alone in GBK, 中 in UTF-8",
     {named("\xC2\xB3\xD1\xB8"), named("\xC3\xA9"), named("\xE4\xB8\xAD")}, kMixed, kGbk},
    // Nothing valid.
    {"a byte FF", {named("\xFF")}, kNoReading, kUtf8},
    {"a lead byte at the end of the name", {named("Li\xC3")}, kNoReading, kUtf8},
    {"UTF-8 only in one record, GBK only in another",
     {named("\xE4\xB8\xAD"), named("\xC1\xD6\x88\x40")}, kNoReading, kUtf8},
    // Genuinely ambiguous: Ян (Jan) in UTF-8 is 携薪 in GBK.
    {"Ян or 携薪", {named("\xD0\xAF\xD0\xBD")}, kCloseEither, kUtf8},
};

TEST(Guess, HandMadeFiles) {
  for (const GuessCase &c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<char> file = make_file(c.records);
    EncodingGuess g = {};
    bool found = guess_encoding(file.data(), c.records.size(), &g);
    if (c.expected == kNoReading) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(c.expected == kMixed, g.mixed);
    if (c.expected == kMixed) {
      EXPECT_EQ(c.encoding, g.better);
      continue;
    }
    if (c.expected != kCloseEither) {
      EXPECT_EQ(c.encoding, g.encoding);
    }
    EXPECT_EQ(c.expected != kClear, g.close);
  }
}

// Only the bytes up to each field's NUL are read: what follows it may be
// anything, even bytes no encoding has.
TEST(Guess, BytesAfterTheNulAreIgnored) {
  for (char fill : {'\0', '\xFF', '\x80'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(fill)));
    std::vector<char> file = make_file({named("\xC2\xB3\xD1\xB8")}, fill);
    EncodingGuess g;
    ASSERT_TRUE(guess_encoding(file.data(), 1, &g));
    EXPECT_EQ(kGbk, g.encoding);
  }
}

// A field with no NUL in its width is read to the end of its width, never
// into the next field.
TEST(Guess, FieldWithoutNulEndsAtItsWidth) {
  std::vector<char> file = make_file({named("x")});
  // The name: 9 GBK hanzi of UTF-8-valid bytes, then 0xC3 0xA9 again in
  // its last two bytes, no NUL; the first telephone follows at 20.
  const char name[] = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                      "\xC3\xA9\xC3\xA9";
  memcpy(file.data(), name, 20);
  EncodingGuess g;
  ASSERT_TRUE(guess_encoding(file.data(), 1, &g));
  EXPECT_EQ(kGbk, g.encoding);
  // Cut the last hanzi in half: 0xC3 then the telephone's "1" is neither.
  file[19] = '1';
  EXPECT_FALSE(guess_encoding(file.data(), 1, &g));
}

// The seed the weights were tuned on; tools/guess_rates measures others.
const uint64_t kTuningSeed = 1;

TEST(Guess, CorpusMisreadsStayWithinTheLimits) {
  // 200,000 Chinese names: about 50,000 of one hanzi (of 6,763 there
  // are) and 150,000 longer, each written in GBK and in UTF-8; 100,000
  // European names.
  CorpusTally t = run_name_corpus(kTuningSeed, 200000, 100000);
  const char *const names[kNameClassCount] = {"one hanzi", "two to four hanzi", "European"};
  for (int c = 0; c < kNameClassCount; c++) {
    for (Encoding e : {kGbk, kUtf8}) {
      if (c == kLatinName && e == kGbk) continue;  // written in UTF-8 only
      const ClassTally &ct = t.by_class[c][written_index(e)];
      SCOPED_TRACE(std::string(names[c]) + (e == kGbk ? " in GBK" : " in UTF-8"));
      EXPECT_GE(ct.files, 45000);
      EXPECT_EQ(0, ct.skipped);
      EXPECT_LE(misread_rate(ct), misread_limit(static_cast<NameClass>(c)))
          << ct.misread << " of " << ct.files;
    }
  }
}

TEST(Guess, EveryOneHanziNameWithinTheLimit) {
  for (Encoding e : {kGbk, kUtf8}) {
    SCOPED_TRACE(e == kGbk ? "GBK" : "UTF-8");
    ClassTally t = every_one_hanzi_name(e);
    EXPECT_EQ(6763, t.files);
    EXPECT_LE(misread_rate(t), misread_limit(kOneHanzi)) << t.misread << " misread";
  }
}

// The generator gives what the limits are about: GB2312 hanzi only, a
// quarter of the names one long, European names that fit and carry an
// accent, the same for the same seed.
TEST(Guess, CorpusGeneratorShapes) {
  std::vector<uint32_t> hanzi = gb2312_hanzi();
  ASSERT_EQ(6763u, hanzi.size());
  EXPECT_EQ(0x554au, hanzi.front());  // 啊, B0A1
  EXPECT_EQ(0x9f44u, hanzi.back());   // 齄, F7FE
  Rng rng = {7};
  long lengths[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 40000; i++) {
    std::vector<uint32_t> name = random_chinese_name(&rng, hanzi);
    ASSERT_GE(name.size(), 1u);
    ASSERT_LE(name.size(), 4u);
    lengths[name.size()]++;
  }
  for (int n = 1; n <= 4; n++) {
    EXPECT_GT(lengths[n], 9000) << n;
    EXPECT_LT(lengths[n], 11000) << n;
  }
  for (int i = 0; i < 10000; i++) {
    std::string name = random_latin_name(&rng);
    ASSERT_LE(name.size(), 19u);
    bool accent = false;
    for (unsigned char ch : name) accent |= ch >= 0x80;
    ASSERT_TRUE(accent) << name;
  }
  // splitmix64's first number from 0, as its authors give it: the corpus
  // is the same on every platform.
  Rng zero = {0};
  EXPECT_EQ(0xe220a8397b1dcdafULL, next_random(&zero));
}

// Twenty records, each with a name that both UTF-8 and GBK read, are
// guessed in well under a millisecond.
TEST(Guess, TwentyRecordsInUnderAMillisecond) {
  Rng rng = {3};
  std::vector<uint32_t> hanzi = gb2312_hanzi();
  std::vector<char> file(20 * 70);
  for (int r = 0; r < 20; r++) {
    std::string bytes;
    ASSERT_TRUE(encode_text(kUtf8, random_chinese_name(&rng, hanzi), &bytes));
    make_record(&rng, bytes, file.data() + r * 70);
  }
  const int kRuns = 1000;
  EncodingGuess g;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; i++) ASSERT_TRUE(guess_encoding(file.data(), 20, &g));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(kUtf8, g.encoding);
  EXPECT_LT(took.count() / kRuns, 0.0005);
}

}  // namespace

// ---- The guess made in parts ----

// A file of `count` records of ASCII, with the fields of `placed` put in
// the records at the given places (a place past the end is left out).
struct Placed {
  size_t record;     // where
  HandRecord fields;  // what
};

std::vector<char> file_with(size_t count, const std::vector<Placed> &placed) {
  std::vector<char> file = make_file({named("Li")});
  std::vector<char> whole(count * 70);
  for (size_t r = 0; r < count; r++) memcpy(whole.data() + r * 70, file.data(), 70);
  for (const Placed &p : placed) {
    if (p.record >= count) continue;
    std::vector<char> one = make_file({p.fields});
    memcpy(whole.data() + p.record * 70, one.data(), 70);
  }
  return whole;
}

// The verdict, as guess_encoding gives it or as the tally of `parts` runs
// in order gives it, in a few words that compare.
std::string said(bool found, const EncodingGuess &g) {
  if (!found) return "no reading";
  std::string s = g.encoding == kUtf8 ? "UTF-8" : g.encoding == kGbk ? "GBK" : "GB18030";
  if (g.close) s += " close";
  if (g.mixed) {
    s += " mixed: " + std::to_string(g.better_record) + "/" + std::to_string(g.better_field) +
         " better in " + (g.better == kUtf8 ? "UTF-8" : "GBK") + ", " +
         std::to_string(g.invalid_record) + "/" + std::to_string(g.invalid_field) + " not";
  }
  return s;
}

std::string said_in_parts(const std::vector<char> &file, size_t count, int parts) {
  const size_t offsets[] = {0, 20, 35, 50}, widths[] = {20, 15, 15, 20};
  GuessTally whole;
  guess_begin(&whole, 0);
  for (int p = 0; p < parts; p++) {
    size_t first = count * p / parts, end = count * (p + 1) / parts;
    GuessTally t;
    guess_begin(&t, end - first);
    for (size_t r = first; r < end; r++)
      for (int k = 0; k < 4; k++) {
        const char *s = file.data() + r * 70 + offsets[k];
        size_t n = strnlen(s, widths[k]);
        bool ascii = true;
        for (size_t i = 0; i < n; i++) ascii = ascii && static_cast<unsigned char>(s[i]) < 0x80;
        if (!ascii) guess_field(&t, s, n, r, k);
      }
    guess_forget(&t);
    guess_add(&whole, &t);
  }
  EncodingGuess g;
  bool found = guess_verdict(&whole, &g);
  return said(found, g);
}

// The verdict of the check of a record file (records.h) with these
// bytes, in the words of said.
std::string said_by_check(const std::vector<char> &file, size_t count) {
  TempDir dir;
  std::string path = dir.path + "/book.dat";
  write_file(path, std::string(file.begin(), file.end()));
  RecordFile f;
  RecordError e;
  if (!read_record_file(path.c_str(), 1000000, true, &f, &e)) return "unread";
  bool ok = settle_record_file(&f, 1000000, kInputAuto, kUtf8, false, &e);
  EncodingGuess g = {};
  g.encoding = f.encoding;
  g.close = f.guess_close;
  if (!ok && e.problem == kProblemMixedText) {
    g.mixed = true;
    g.better = e.encoding;
    g.better_record = e.record;
    g.better_field = e.field;
    g.invalid_record = e.other_record;
    g.invalid_field = e.other_field;
    ok = true;
    // The reading that covered every field is not said; the guess's own.
    EncodingGuess own;
    guess_encoding(file.data(), count, &own);
    g.encoding = own.encoding;
  }
  free_record_file(&f);
  if (!ok && (e.problem == kProblemMixed || e.problem == kProblemInNoEncoding))
    return "no reading";
  return ok ? said(true, g) : "refused otherwise";
}

// Made in parts, with the fields read before remembered, the guess says
// what one look over every field says: on files of 1 to 1,000,000
// records whose telling fields lie at the ends of the parts, where a
// part that ends a record early or late, or tallies that are put
// together out of order, would say otherwise.
TEST(Guess, InPartsTheSameAsInOnePass) {
  const HandRecord utf8_name = named("\xE7\x8E\x8B\xE4\xBC\x9F");  // 王伟
  const HandRecord gbk_name = named("\xCE\xE2\xB7\xBC");           // 吴芳
  const HandRecord ya = named("\xD0\xAF\xD0\xBD");                 // Ян, or 携薪
  const HandRecord jose = named("Jos\xC3\xA9");                    // José, or Jos茅
  const HandRecord lu_xun = named("\xC2\xB3\xD1\xB8");             // 鲁迅 in GBK
  const HandRecord ff = named("\xFF");                             // in no encoding
  const HandRecord four = named("\x81\x30\x81\x30");                // GB18030 only
  const HandRecord euro = {"Li", "13812345678", "\x80", "a@b.cn"};  // GBK only
  const HandRecord wang_weide = named("\xE7\x8E\x8B\xE4\xBC\x9F\xE7\x9A\x84");  // 王伟的: UTF-8 only
  const struct {
    const char *what;
    HandRecord at_ends;  // at the last record of each part
    HandRecord between;  // in every 97th record
  } kFiles[] = {
      {"UTF-8 throughout", utf8_name, utf8_name},
      {"GBK throughout", lu_xun, lu_xun},
      {"close at the ends, GBK between", ya, lu_xun},
      {"UTF-8 at the ends, GBK between: mixed", utf8_name, gbk_name},
      {"GBK at the ends, UTF-8 between: mixed", gbk_name, utf8_name},
      {"José beside the euro sign: mixed", euro, jose},
      {"a byte in no encoding at the ends", ff, utf8_name},
      {"GB18030 at the ends, GBK between", four, lu_xun},
      // Not UTF-8 nor GBK from the first record, then not GB18030 either.
      {"GB18030 between, the euro sign at the ends: in no encoding", euro, four},
      // Not UTF-8 from the first record, then not GBK either.
      {"GBK between, GB18030 at the ends", four, gbk_name},
      // Not GBK nor GB18030 from the first, then not UTF-8 either: a
      // field GBK reads, or one no encoding reads.
      {"UTF-8 of odd length between, GBK at the ends: in no encoding", gbk_name, wang_weide},
      {"UTF-8 of odd length between, a byte in no encoding at the ends", ff, wang_weide},
      {"Ян alone: close", ya, ya},
  };
  const size_t kCounts[] = {1, 2, 20, 97, 16383, 16384, 131072, 131073, 1000000};
  const int kParts[] = {1, 2, 3, 8};
  for (const auto &c : kFiles) {
    for (size_t count : kCounts) {
      // Big files only for a few kinds: they take the most time.
      if (count == 1000000 && c.between.name != utf8_name.name && c.at_ends.name != ya.name)
        continue;
      std::vector<Placed> placed;
      for (size_t r = 0; r < count; r += 97) placed.push_back({r, c.between});
      // The last record of every part: a part that ended a record early
      // would leave it to none.
      for (int parts : kParts)
        for (int p = 1; p <= parts; p++) placed.push_back({count * p / parts - 1, c.at_ends});
      std::vector<char> file = file_with(count, placed);
      EncodingGuess g;
      bool found = guess_encoding(file.data(), count, &g);
      std::string one_pass = said(found, g);
      for (int parts : kParts) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " records in " +
                     std::to_string(parts) + " parts");
        EXPECT_EQ(one_pass, said_in_parts(file, count, parts));
      }
      // And as a file is checked, in as many parts as there are
      // processors (from 131,072 records).
      if (count >= 131072) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " records, checked");
        EXPECT_EQ(one_pass, said_by_check(file, count));
      }
    }
  }
}

// The tables of classes that the guess in parts reads with give every
// field the reading the codec gives it: every field of one and two bytes,
// and many longer ones of the bytes that matter (hanzi in UTF-8 and GBK,
// GBK's byte 80, the digits of GB18030's four-byte sequences, FF, bytes
// that begin nothing).
TEST(Guess, TheTablesReadEveryFieldAsTheCodecDoes) {
  auto same = [](const std::string &f) {
    FieldReading a, b;
    guess_reading(f.data(), f.size(), true, &a);
    guess_reading(f.data(), f.size(), false, &b);
    return a.utf8 == b.utf8 && a.gbk == b.gbk && a.gb18030 == b.gb18030 &&
           a.utf8_score == b.utf8_score && a.gb_score == b.gb_score;
  };
  auto hex = [](const std::string &f) {
    std::string h;
    char b[4];
    for (unsigned char c : f) {
      snprintf(b, sizeof b, "%02X ", c);
      h += b;
    }
    return h;
  };
  int differ = 0;
  for (int x = 1; x < 256 && differ < 5; x++) {
    std::string one(1, static_cast<char>(x));
    if (!same(one)) {
      ADD_FAILURE() << "read otherwise by the tables: " << hex(one);
      differ++;
    }
    for (int y = 1; y < 256 && differ < 5; y++) {
      std::string two = one + static_cast<char>(y);
      if (!same(two)) {
      ADD_FAILURE() << "read otherwise by the tables: " << hex(two);
      differ++;
    }
    }
  }
  // Longer fields made of pieces: a random choice of each, seeded.
  const char *const kPieces[] = {"\xE5\xBC\xA0", "\xE4\xB8\x80", "\xE9\xBE\xA5", "\xE3\x80\x80",
                                 "\xD5\xC5", "\xB0\xA1", "\x81\x30", "\x81\x30\x81\x30", "\x80",
                                 "\xFF", "\xC3\xA9", "\xD0\xAF", "\xF0\x9F\x98\x80", "a", "Z", "3",
                                 "@", " ", "-", "\xA1", "\xC2", "\xED\xA0\x80", "\xEF\xBF\xBE"};
  const size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
  unsigned x = 2463534242u;
  for (int i = 0; i < 300000 && differ < 5; i++) {
    std::string f;
    size_t pieces = 1 + i % 7;
    for (size_t k = 0; k < pieces; k++) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Now and then a random byte in place of a piece.
      if (x % 11 == 0)
        f += static_cast<char>(0x80 + (x >> 8) % 128);
      else
        f += kPieces[(x >> 8) % kPieceCount];
    }
    if (f.size() > 19) f.resize(19);
    if (!same(f)) {
      ADD_FAILURE() << "read otherwise by the tables: " << hex(f);
      differ++;
    }
  }
}

// The same verdict in parts as in one pass on many small random files,
// each of names that one encoding or both read, now and then a field of
// another, so that a side goes out at any record and a field that reads
// far better on it may come before or after.
TEST(Guess, InPartsTheSameAsInOnePassOnRandomFiles) {
  const char *const kNames[] = {
      "\xE5\xBC\xA0\xE4\xB8\x89",          // 张三 in UTF-8, valid GBK too
      "\xE7\x8E\x8B\xE4\xBC\x9F\xE7\x9A\x84",  // 王伟的: UTF-8 only
      "\xD5\xC5\xC8\xFD",                  // 张三 in GBK
      "\xC2\xB3\xD1\xB8",                  // 鲁迅 in GBK, ³Ѹ in UTF-8
      "\xD0\xAF\xD0\xBD",                  // Ян, or 携薪
      "Jos\xC3\xA9",                        // José, or Jos茅
      "Anna Smith\xC3\xA9",                 // a Latin name with an accent
      "\x81\x30\x81\x30",                  // GB18030 only
      "\x80",                                // GBK only
      "\xFF",                                // in no encoding
      "\xE9\xBE\xA5\xE9\xBE\xA5\xE9\xBE\xA5",  // rare hanzi
      "Li3\xE5\xBC\xA0",                   // a digit beside a hanzi
  };
  const size_t kNameCount = sizeof kNames / sizeof kNames[0];
  unsigned x = 88172645u;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int file = 0; file < 3000; file++) {
    size_t count = 1 + next() % 60;
    // Two names the file is mostly made of, and now and then a third.
    size_t main_name = next() % kNameCount, second = next() % kNameCount;
    std::vector<Placed> placed;
    for (size_t r = 0; r < count; r++) {
      unsigned roll = next() % 100;
      size_t name = roll < 60 ? main_name : roll < 90 ? second : next() % kNameCount;
      placed.push_back({r, named(kNames[name])});
    }
    std::vector<char> whole = file_with(count, placed);
    EncodingGuess g;
    bool found = guess_encoding(whole.data(), count, &g);
    std::string one_pass = said(found, g);
    for (int parts : {1, 2, 3}) {
      SCOPED_TRACE("file " + std::to_string(file) + ", " + std::to_string(count) +
                   " records in " + std::to_string(parts) + " parts");
      EXPECT_EQ(one_pass, said_in_parts(whole, count, parts));
    }
  }
}
