// Record modification, in-process.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "operations.h"
#include "support.h"

namespace {

const std::string kPrompt = "请输入想修改的名字";
const std::string kAgain =
    "重新输入修改的信息\n姓名：电话号码1：电话号码2：电子邮箱：信息修改完成";

struct Table {
  xinxi slots[kCapacity];
};

Table fixture() {
  Table t;
  memset(&t, 0, sizeof t);
  t.slots[0] = record("A", "1", "", "a@x");
  t.slots[1] = record("B", "2", "", "b@x");
  t.slots[2] = record("C", "3", "33", "c@x");
  t.slots[3] = record("A", "4", "", "d@x");
  t.slots[4] = record("A", "5", "", "e@x");  // beyond the count
  return t;
}

TEST(Xiugai, ReentersEveryRecordWithTheName) {
  Table t = fixture();
  std::string out = with_console("A  B 10 11 new@x  Z 40 41 z@x", [&] {
    xiugai(t.slots, 4);
  });
  EXPECT_EQ(out, kPrompt + kAgain + kAgain);
  // The first is renamed to B; the key stays A, so slot 1 (B) is not
  // visited and slot 3 still is.
  EXPECT_STREQ(t.slots[0].xingming, "B");
  EXPECT_STREQ(t.slots[0].dianhua2, "11");
  EXPECT_STREQ(t.slots[0].youxiang, "new@x");
  EXPECT_STREQ(t.slots[1].youxiang, "b@x");
  EXPECT_STREQ(t.slots[3].xingming, "Z");
  EXPECT_STREQ(t.slots[3].dianhua1, "40");
  EXPECT_STREQ(t.slots[4].dianhua1, "5");
}

TEST(Xiugai, NoMatch) {
  const struct {
    const char *what;
    std::string input;
    int count;
  } kCases[] = {
      {"nobody", "nobody", 4},
      {"case differs", "a", 4},
      {"a key longer than a name", std::string(25, 'A'), 4},
      {"a name beyond the count", "A", 0},
      {"an over-long key that starts as a name, across the first read",
       across_first_read("", "A" + std::string(25, 'x'), 1), 4},
  };
  for (const auto &c : kCases) {
    Table t = fixture(), before = fixture();
    EXPECT_EQ(with_console(c.input, [&] { xiugai(t.slots, c.count); }), kPrompt + "查无此人")
        << c.what;
    EXPECT_EQ(memcmp(&t, &before, sizeof t), 0) << c.what;
  }
}

TEST(Xiugai, AnOverLongKeyLeavesNoStaleKey) {
  // The first modification leaves "C" in the key buffer; the over-long
  // key that follows must not find C again through it.
  const std::string first = "C C 3 33 c@x ";
  const struct {
    const char *what;
    std::string input;
  } kCases[] = {
      {"in one read", first + std::string(25, 'C')},
      {"across the first read", across_first_read(first, "C" + std::string(25, 'x'), 1)},
  };
  for (const auto &c : kCases) {
    Table t = fixture();
    // Both calls from one frame, neither a tail call: the second call's
    // key buffer is the first one's.
    std::string out = with_console(c.input, [&] {
      xiugai(t.slots, 4);
      xiugai(t.slots, 4);
      int rest;
      EXPECT_FALSE(read_int(&rest)) << "the key is consumed whole";
    });
    EXPECT_EQ(out, kPrompt + kAgain + kPrompt + "查无此人") << c.what;
  }
}

TEST(Xiugai, OverLongValuesAreAskedAgain) {
  Table t = fixture();
  std::string out = with_console(
      "C " + std::string(20, 'n') + " N " + std::string(15, '9') + " 9 9 " +
          std::string(20, 'e') + " e",
      [&] { xiugai(t.slots, 4); });
  EXPECT_EQ(out, kPrompt + "重新输入修改的信息\n姓名：输入过长!最多19个字节，请重新输入。\n"
                 "姓名：电话号码1：输入过长!最多14个字节，请重新输入。\n"
                 "电话号码1：电话号码2：电子邮箱：输入过长!最多19个字节，请重新输入。\n"
                 "电子邮箱：信息修改完成");
  EXPECT_STREQ(t.slots[2].xingming, "N");
  EXPECT_STREQ(t.slots[2].youxiang, "e");
}

TEST(Xiugai, InputEndsMidRecord) {
  Table t = fixture();
  bool ended = false;
  std::string out = with_console("B Q 7", [&] {
    xiugai(t.slots, 4);
    ended = console_ended();
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(out, kPrompt + "重新输入修改的信息\n姓名：电话号码1：电话号码2：");
  EXPECT_STREQ(t.slots[1].xingming, "Q");
  EXPECT_STREQ(t.slots[1].dianhua1, "7");
  EXPECT_STREQ(t.slots[1].dianhua2, "");
}

}  // namespace
