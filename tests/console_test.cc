// The console's token and integer reads, and when output is written.
#include "console.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// One read and what it must give: 't' a token into a buffer of `size`
// bytes, 'i' an integer.
struct Read {
  char kind;
  size_t size;         // buffer size for 't'
  std::string result;  // the token, "<long>", "<end>", or the integer
};

Read tok(size_t size, std::string result) { return {'t', size, result}; }
Read num(std::string result) { return {'i', 0, result}; }

struct Case {
  const char *what;
  std::string input;
  std::vector<Read> reads;
};

std::string do_read(const Read &r) {
  if (r.kind == 't') {
    std::vector<char> buf(r.size, 'X');
    switch (read_token(buf.data(), r.size)) {
      case kToken: return buf.data();
      case kTokenTooLong: return "<long>";
      case kNoInput: return "<end>";
    }
  }
  int v;
  if (!read_int(&v)) return "<end>";
  return std::to_string(v);
}

// What a read gives for a token with no usable number. It is the same
// value as the smallest int: either way it matches no choice.
const std::string kNan = std::to_string(kNotANumber);

const std::string kBig(200000, 'x');  // crosses the 4 KiB input buffer many times

const Case kCases[] = {
    {"tokens split on every ASCII space",
     "a b\tc\nd\ve\ff\rg",
     {tok(20, "a"), tok(20, "b"), tok(20, "c"), tok(20, "d"), tok(20, "e"),
      tok(20, "f"), tok(20, "g"), tok(20, "<end>")}},
    {"leading blank lines are skipped", "\n\n  \r\n x", {tok(20, "x")}},
    {"UTF-8 and GBK bytes belong to tokens",
     "\xe5\xbc\xa0\xe4\xb8\x89 \xd5\xc5\xc8\xfd\xa0",
     {tok(20, "\xe5\xbc\xa0\xe4\xb8\x89"), tok(20, "\xd5\xc5\xc8\xfd\xa0")}},
    {"a token of size-1 bytes fits, one more does not",
     "1234567890123456789 12345678901234567890 next",
     {tok(20, "1234567890123456789"), tok(20, "<long>"), tok(20, "next")}},
    {"a token that fits, across the first read",
     across_first_read("", "abcdefghij", 6), {tok(20, "abcdefghij"), tok(20, "<end>")}},
    {"a number across the first read", across_first_read("", "12345x", 3),
     {num("12345"), tok(20, "x")}},
    {"an over-long token across the first read leaves nothing behind",
     across_first_read("", std::string(30, 'y'), 6) + " z",
     {tok(20, "<long>"), tok(20, "z"), tok(20, "<end>")}},
    {"an over-long token is consumed whole",
     kBig + " after", {tok(20, "<long>"), tok(20, "after")}},
    {"a token at the end of input without a line break", "last",
     {tok(20, "last"), tok(20, "<end>")}},
    {"empty input", "", {tok(20, "<end>"), num("<end>")}},
    {"only white space", " \n\t ", {num("<end>")}},
    {"integers with signs", "5 +7 -3 007", {num("5"), num("7"), num("-3"), num("7")}},
    {"the rest of a token stays for the next read", "1abc 2",
     {num("1"), tok(20, "abc"), num("2")}},
    {"a signed number with a tail", "-5x", {num("-5"), tok(20, "x")}},
    {"no number at the start: the whole token goes", "abc x1 - + -x 4",
     {num(kNan), num(kNan), num(kNan), num(kNan), num(kNan),
      num("4")}},
    {"a sign at the end of input", "-", {num(kNan), num("<end>")}},
    {"the limits of int", "2147483647 -2147483648",
     {num("2147483647"), num("-2147483648")}},
    {"outside int: digits consumed, the tail stays",
     "2147483648 -2147483649 99999999999999999999999abc",
     {num(kNan), num(kNan), num(kNan), tok(20, "abc")}},
    {"a digit run longer than the input buffer", std::string(100000, '9') + "z",
     {num(kNan), tok(20, "z")}},
    {"a token read after an integer stopped mid-token", "12ab34",
     {num("12"), tok(20, "ab34")}},
};

TEST(Console, Reads) {
  for (const Case &c : kCases) {
    std::vector<std::string> got;
    with_console(c.input, [&] {
      for (const Read &r : c.reads) got.push_back(do_read(r));
    });
    std::vector<std::string> want;
    for (const Read &r : c.reads) want.push_back(r.result);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(Console, EndIsReportedOnlyByTheReadThatFindsIt) {
  with_console("tail", [] {
    char buf[8];
    EXPECT_EQ(read_token(buf, sizeof buf), kToken);
    EXPECT_FALSE(console_ended());
    EXPECT_EQ(read_token(buf, sizeof buf), kNoInput);
    EXPECT_TRUE(console_ended());
  });
}

TEST(Console, EndLineOnlyWhenTheOutputDoesNotEndInOne) {
  EXPECT_EQ(with_console("", [] { console_end_line(); }), "");
  EXPECT_EQ(with_console("", [] { put("a\n"); console_end_line(); }), "a\n");
  EXPECT_EQ(with_console("", [] { put("a"); console_end_line(); }), "a\n");
}

TEST(Console, ClearingAFileWritesNothing) {
  EXPECT_EQ(with_console("", [] { put("a"); console_clear(); put("b"); }), "ab");
}

TEST(Console, OutputLargerThanTheBufferArrivesWhole) {
  std::string big(300000, 'o');
  big[123456] = '\n';
  EXPECT_EQ(with_console("", [&] { put(big.c_str()); }), big);
}

}  // namespace
