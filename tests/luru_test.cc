// Record entry, in-process on scripted input.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "operations.h"
#include "support.h"

namespace {

const std::string kName = "请输入姓名：";
const std::string kPhone1 = "请输入电话号码1：";
const std::string kAsk = "是否存入电话号码2，1。是 2.否";
const std::string kPhone2 = "请输入电话号码2：";
const std::string kSkip = "输入错误!跳过电话号码2。\n";
const std::string kEmail = "请输入电子邮箱：";
const std::string kLong19 = "输入过长!最多19个字节，请重新输入。\n";
const std::string kLong14 = "输入过长!最多14个字节，请重新输入。\n";

const std::string k19(19, 'n');
const std::string k20(20, 'n');
const std::string k14(14, '7');
const std::string k15(15, '7');

TEST(Luru, Dialogues) {
  const struct {
    const char *what;
    std::string input;
    std::string output;
    xinxi want;
    bool ended;
  } kCases[] = {
      {"no second number", "zhang 138 2 z@q.cn",
       kName + kPhone1 + kAsk + kEmail, record("zhang", "138", "", "z@q.cn"), false},
      {"a second number", "li\n021\n1\n139\nl@163.cn\n",
       kName + kPhone1 + kAsk + kPhone2 + kEmail,
       record("li", "021", "139", "l@163.cn"), false},
      {"an answer of 3 skips the second number", "a 1 3 b",
       kName + kPhone1 + kAsk + kSkip + kEmail, record("a", "1", "", "b"), false},
      {"an answer of 0 skips the second number", "a 1 0 b",
       kName + kPhone1 + kAsk + kSkip + kEmail, record("a", "1", "", "b"), false},
      {"a word as the answer is dropped and skips", "a 1 yes b",
       kName + kPhone1 + kAsk + kSkip + kEmail, record("a", "1", "", "b"), false},
      {"the tail of 2x becomes the address", "a 1 2x",
       kName + kPhone1 + kAsk + kEmail, record("a", "1", "", "x"), false},
      {"the longest values fit", k19 + " " + k14 + " 1 " + k14 + " " + k19,
       kName + kPhone1 + kAsk + kPhone2 + kEmail,
       record(k19.c_str(), k14.c_str(), k14.c_str(), k19.c_str()), false},
      {"over-long values are asked again",
       k20 + " n " + k15 + " 1 1 " + k15 + " 2 " + k20 + " e",
       kName + kLong19 + kName + kPhone1 + kLong14 + kPhone1 + kAsk + kPhone2 +
           kLong14 + kPhone2 + kEmail + kLong19 + kEmail,
       record("n", "1", "2", "e"), false},
      {"input ends after the name", "a", kName + kPhone1, record("a", "", "", ""), true},
      {"input ends at the question", "a 1", kName + kPhone1 + kAsk,
       record("a", "1", "", ""), true},
      {"input ends after an over-long name", k20, kName + kLong19 + kName,
       record("", "", "", ""), true},
  };
  for (const auto &c : kCases) {
    xinxi table[kCapacity];
    memset(table, 0, sizeof table);
    table[2] = record("before", "1", "2", "3");
    bool ended = false;
    std::string out = with_console(c.input, [&] {
      luru(table, 3);
      ended = console_ended();
    });
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_EQ(ended, c.ended) << c.what;
    EXPECT_STREQ(table[3].xingming, c.want.xingming) << c.what;
    EXPECT_STREQ(table[3].dianhua1, c.want.dianhua1) << c.what;
    EXPECT_STREQ(table[3].dianhua2, c.want.dianhua2) << c.what;
    EXPECT_STREQ(table[3].youxiang, c.want.youxiang) << c.what;
    // The neighbours are untouched.
    xinxi before = record("before", "1", "2", "3"), empty;
    memset(&empty, 0, sizeof empty);
    EXPECT_EQ(memcmp(&table[2], &before, sizeof before), 0) << c.what;
    EXPECT_EQ(memcmp(&table[4], &empty, sizeof empty), 0) << c.what;
  }
}

TEST(Luru, TheLastSlotFillsWithoutTouchingAnythingBeyond) {
  struct {
    xinxi table[kCapacity];
    char guard[16];  // what lies after the table
  } mem;
  memset(&mem, 0, sizeof mem);
  memset(mem.guard, 0x5a, sizeof mem.guard);
  with_console(k20 + " " + k19 + " " + k14 + " 1 " + k14 + " " + k19,
               [&] { luru(mem.table, kCapacity - 1); });
  EXPECT_STREQ(mem.table[kCapacity - 1].xingming, k19.c_str());
  EXPECT_STREQ(mem.table[kCapacity - 1].youxiang, k19.c_str());
  for (char g : mem.guard) EXPECT_EQ(g, 0x5a);
}

}  // namespace
