// The command loop, in-process: dispatch, the count, the end of input.
#include "command_loop.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kEntry =
    "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：";
const std::string kBad = "输入错误!请重新输入。\n";

struct LoopRun {
  std::string out;
  int status;
  int count;
  xinxi table[kCapacity];
};

LoopRun run_loop(const std::string &input) {
  LoopRun r;
  memset(r.table, 0x77, sizeof r.table);  // clear_table must clear it
  r.count = -1;
  clear_table(r.table, &r.count);
  r.out = with_console(input, [&] { r.status = command_loop(r.table, &r.count); });
  return r;
}

TEST(CommandLoop, Dispatch) {
  const struct {
    const char *what;
    std::string input;
    std::string output;
    int count;
  } kCases[] = {
      {"5 at once", "5", kMenuText + kPromptText + kMenuText, 0},
      {"input ends at once", "", kMenuText + kPromptText + kMenuText, 0},
      {"input ends after white space", " \n\n", kMenuText + kPromptText + kMenuText, 0},
      {"2 on an empty table prints nothing and leaves the 0 for the menu", "2 0 5",
       kMenuText + kPromptText + kMenuText + kPromptText + kBad + kMenuText + kPromptText + kMenuText,
       0},
      {"numbers off the menu", "0 7 -1 abc 99999999999 5",
       kMenuText + kPromptText + kBad + kMenuText + kPromptText + kBad + kMenuText + kPromptText + kBad +
           kMenuText + kPromptText + kBad + kMenuText + kPromptText + kBad + kMenuText + kPromptText + kMenuText,
       0},
      {"an entry counts", "1 a 1 2 b 5", kMenuText + kPromptText + kEntry + kMenuText + kPromptText + kMenuText, 1},
      {"1abc takes abc as the name", "1abc 1 2 b 2 5",
       kMenuText + kPromptText + kEntry + kMenuText + kPromptText +
           "姓名:abc\n电话号码1:1\n电话号码2:\n电子邮箱：b\n-------------------------\n" +
           kMenuText + kPromptText + kMenuText,
       1},
      {"typed-ahead 2 2 lists twice", "1 a 1 2 b 2 2 5",
       kMenuText + kPromptText + kEntry + kMenuText + kPromptText +
           "姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n-------------------------\n" +
           kMenuText + kPromptText +
           "姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n-------------------------\n" +
           kMenuText + kPromptText + kMenuText,
       1},
      {"input ends inside an entry: not counted, a line break, the menu", "1 a",
       kMenuText + kPromptText + "请输入姓名：请输入电话号码1：\n" + kMenuText, 0},
      {"input ends inside a search", "3",
       kMenuText + kPromptText + "请选择1.按姓名查询 2.按电话号码查询 3.按邮箱查询 \n" + kMenuText, 0},
      {"input ends after a modification prompt", "4",
       kMenuText + kPromptText + "请输入想修改的名字\n" + kMenuText, 0},
      {"nothing is read after 5", "5 1 a 1 2 b", kMenuText + kPromptText + kMenuText, 0},
  };
  for (const auto &c : kCases) {
    LoopRun r = run_loop(c.input);
    EXPECT_EQ(r.out, c.output) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
  }
}

TEST(CommandLoop, TheTableIsClearedAtStart) {
  LoopRun r = run_loop("1 a 1 2 b 5");
  xinxi empty;
  memset(&empty, 0, sizeof empty);
  for (int i = 1; i < kCapacity; i++)
    EXPECT_EQ(memcmp(&r.table[i], &empty, sizeof empty), 0) << "slot " << i;
  EXPECT_STREQ(r.table[0].dianhua2, "");
}

TEST(CommandLoop, ATwentyFirstEntryIsRefused) {
  std::string input;
  for (int i = 0; i < kCapacity; i++)
    input += "1 p" + std::to_string(i) + " " + std::to_string(i) + " 2 m ";
  LoopRun r = run_loop(input + "1 extra 1 2 x 2 5");
  EXPECT_EQ(r.count, kCapacity);
  std::string full = kPromptText + "通讯录已满!最多保存20条记录。\n" + kMenuText;
  EXPECT_NE(r.out.find(full), std::string::npos);
  // The refused entry reads nothing: "extra" and the rest are taken as
  // menu numbers, which are not on the menu.
  EXPECT_NE(r.out.find(full + kPromptText + kBad), std::string::npos);
  EXPECT_EQ(r.out.find("extra"), std::string::npos);
  EXPECT_STREQ(r.table[kCapacity - 1].xingming, "p19");
}

}  // namespace
