// Record search, in-process.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "operations.h"
#include "support.h"

namespace {

const std::string kKind = "请选择1.按姓名查询 2.按电话号码查询 3.按邮箱查询 \n";
const std::string kByName = kKind + "请输入姓名\n";
const std::string kByPhone = kKind + "请输入电话号码\n";
const std::string kByEmail = kKind + "请输入电子邮箱\n";
const std::string kBadKind = kKind + "查无此人!返回菜单";

std::string shown(const char *name, const char *p1, const char *p2,
                  const char *email) {
  return std::string(name) + "\n电话号码1:" + p1 + "\n电话号码2:" + p2 +
         "\n电子邮箱：" + email + "\n________________________________\n";
}

TEST(Chaxun, FindsTheFirstMatch) {
  xinxi table[kCapacity];
  memset(table, 0, sizeof table);
  table[0] = record("Wang", "100", "", "w@x");
  table[1] = record("张三", "200", "", "z@x");
  table[2] = record("Li", "300", "555", "l@x");
  table[3] = record("Zhao", "400", "600", "same@x");
  table[4] = record("Sun", "555", "", "s@x");
  table[5] = record("张三", "700", "", "same@x");
  table[6] = record("Hidden", "999", "", "h@x");  // beyond the count
  const struct {
    const char *what;
    std::string input;
    std::string output;
  } kCases[] = {
      {"by name", "1 张三", kByName + shown("张三", "200", "", "z@x")},
      {"by first number", "2 400", kByPhone + shown("Zhao", "400", "600", "same@x")},
      {"by second number", "2 600", kByPhone + shown("Zhao", "400", "600", "same@x")},
      {"the lower slot wins across both numbers", "2 555",
       kByPhone + shown("Li", "300", "555", "l@x")},
      {"by address, first of two", "3 same@x",
       kByEmail + shown("Zhao", "400", "600", "same@x")},
      {"case differs", "1 wang", kByName},
      {"a prefix does not match", "1 Wan", kByName},
      {"a longer key does not match", "1 WangWang", kByName},
      {"beyond the count", "1 Hidden", kByName},
      {"a name is not searched by number", "2 Wang", kByPhone},
      {"a key too long for any field", "1 " + std::string(40, 'W'), kByName},
      {"kind 4", "4 Wang", kBadKind},
      {"kind 0", "0", kBadKind},
      {"kind is a word", "abc", kBadKind},
      {"input ends at the kind", "", kKind},
      {"input ends at the key", "1", kByName},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(with_console(c.input, [&] { chaxun(table, 6); }), c.output) << c.what;
}

TEST(Chaxun, ADeclinedNumberNeverMatches) {
  xinxi table[kCapacity];
  memset(table, 0, sizeof table);
  table[0] = record("A", "1", "", "a");
  // Only a token can be a key; no token is empty. A key that was cut to
  // nothing would match the empty second number.
  EXPECT_EQ(with_console("2 " + std::string(20, '1'), [&] { chaxun(table, 1); }),
            kByPhone);
}

TEST(Chaxun, AnOverLongKeyLeavesNoStaleKey) {
  // The first search leaves "abcdef" in the key buffer; the over-long key
  // that follows must find nothing, even where its first bytes arrive in
  // one read and are the whole name.
  xinxi table[kCapacity];
  memset(table, 0, sizeof table);
  table[0] = record("abcdef", "1", "", "a");
  const std::string first = "1 abcdef 1 ";
  const struct {
    const char *what;
    std::string input;
  } kCases[] = {
      {"in one read", first + std::string(25, 'a')},
      {"across the first read", across_first_read(first, "abcdef" + std::string(25, 'g'), 6)},
      {"across the first read, the rest fitting on its own",
       across_first_read(first, "abcdef" + std::string(14, 'g'), 6)},
  };
  for (const auto &c : kCases) {
    // Both calls from one frame, neither a tail call: the second call's
    // key buffer is the first one's.
    std::string out = with_console(c.input, [&] {
      chaxun(table, 1);
      chaxun(table, 1);
      int rest;
      EXPECT_FALSE(read_int(&rest)) << "the key is consumed whole";
    });
    EXPECT_EQ(out, kByName + shown("abcdef", "1", "", "a") + kByName) << c.what;
  }
}

TEST(Chaxun, TheKindTokenTailIsTheKey) {
  xinxi table[kCapacity];
  memset(table, 0, sizeof table);
  table[0] = record("A", "1", "", "a");
  EXPECT_EQ(with_console("3a", [&] { chaxun(table, 1); }),
            kByEmail + shown("A", "1", "", "a"));
}

}  // namespace
