// The built program end to end: real pipes, exit status, the record file.
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

RunOptions in(const std::string &cwd) {
  RunOptions opt;
  opt.cwd = cwd;
  return opt;
}


TEST(Program, ReferenceRuns) {
  std::string dir = reference_dir();
  if (dir.empty()) SKIP_FOR_WANT_OF("the reference runs are not beside the project");
  for (const char *name : {"tour", "bad-input", "limits", "eof"}) {
    TempDir cwd;
    RunResult r = run_program(read_file(dir + "/" + name + ".in"), in(cwd.path));
    EXPECT_EQ(r.out, read_file(dir + "/" + name + ".out")) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.exit_status, 0) << name;
    std::string want_file = read_file(dir + "/" + name + ".file.txt");
    std::string got_file = read_file(cwd.path + "/file.txt");
    ASSERT_EQ(got_file.size(), want_file.size()) << name;
    for (size_t i = 0; i < want_file.size() / 70; i++)
      EXPECT_EQ(record_fields(got_file, i), record_fields(want_file, i)) << name << " record " << i;
  }
}

TEST(Program, ReferenceRunsInAGbkLocale) {
  // The same runs under a GBK console: what was typed in UTF-8 is typed
  // in GBK, and every byte written is the GBK form of the reference.
  std::string dir = reference_dir();
  if (dir.empty()) SKIP_FOR_WANT_OF("the reference runs are not beside the project");
  TempDir locales;
  std::vector<std::string> env = gbk_environment(locales.path);
  if (env.empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  for (const char *name : {"tour", "bad-input", "limits", "eof"}) {
    TempDir cwd;
    RunOptions opt = in(cwd.path);
    opt.env = env;
    RunResult r = run_program(to_gbk(read_file(dir + "/" + name + ".in")), opt);
    EXPECT_TRUE(r.out == to_gbk(read_file(dir + "/" + name + ".out"))) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.exit_status, 0) << name;
    std::string want_file = read_file(dir + "/" + name + ".file.txt");
    std::string got_file = read_file(cwd.path + "/file.txt");
    ASSERT_EQ(got_file.size(), want_file.size()) << name;
    for (size_t i = 0; i < want_file.size() / 70; i++) {
      std::vector<std::string> want = record_fields(want_file, i);
      for (std::string &f : want) f = to_gbk(f);
      EXPECT_EQ(record_fields(got_file, i), want) << name << " record " << i;
    }
  }
}

TEST(Program, ExitAndEndOfInput) {
  const struct {
    const char *what;
    std::string input;
    std::string output;
  } kCases[] = {
      {"5", "5\n", kMenuText + kPromptText + kMenuText},
      {"no input at all", "", kMenuText + kPromptText + kMenuText},
      {"end of input without a line break", "2", kMenuText + kPromptText + kMenuText + kPromptText + kMenuText},
      {"end of input right after a whole line", "2\n",
       kMenuText + kPromptText + kMenuText + kPromptText + kMenuText},
      {"end of input right after a whole entry", "1 a 1 2 b\n",
       kMenuText + kPromptText +
           "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：" +
           kMenuText + kPromptText + kMenuText},
      // As a Windows console or editor gives them, byte for byte: CR is
      // white space, never part of a field.
      {"CR LF line breaks", "1\r\na\r\n1\r\n2\r\nb\r\n2\r\n5\r\n",
       kMenuText + kPromptText +
           "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：" +
           kMenuText + kPromptText +
           "姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n-------------------------\n" +
           kMenuText + kPromptText + kMenuText},
      {"end of input in the middle of a modification", "4 x",
       kMenuText + kPromptText + "请输入想修改的名字查无此人" + kMenuText + kPromptText + kMenuText},
      {"end of input after a search notice", "3 9",
       kMenuText + kPromptText + "请选择1.按姓名查询 2.按电话号码查询 3.按邮箱查询 \n"
           "查无此人!返回菜单" + kMenuText + kPromptText + kMenuText},
      {"end of input at the second-number question", "1 a 1",
       kMenuText + kPromptText + "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否\n" + kMenuText},
      // The line break the program adds does not hang on whether the
      // input's last line was whole: on a pipe nothing echoes one.
      {"end of input at the second-number question after a whole line", "1 a 1\n",
       kMenuText + kPromptText + "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否\n" + kMenuText},
      {"end of input after a notice without a line break, after a whole line", "4 x\n",
       kMenuText + kPromptText + "请输入想修改的名字查无此人" + kMenuText + kPromptText + kMenuText},
      {"binary junk", std::string("\0\x01\xff\x80 \x1b[2J 5", 11),
       kMenuText + kPromptText + "输入错误!请重新输入。\n" + kMenuText + kPromptText +
           "输入错误!请重新输入。\n" + kMenuText + kPromptText + kMenuText},
  };
  for (const auto &c : kCases) {
    RunResult r = run_program(c.input);
    EXPECT_EQ(r.out, c.output) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.exit_status, 0) << c.what;
  }
}

TEST(Program, OutputLargerThanAnyBufferArrivesWholeAndInOrder) {
  std::string input, listing;
  for (int i = 0; i < 20; i++) {
    std::string n = std::to_string(i);
    input += "1 name" + n + " " + n + " 2 mail" + n + " ";
    listing += "姓名:name" + n + "\n电话号码1:" + n + "\n电话号码2:\n电子邮箱：mail" + n +
               "\n-------------------------\n";
  }
  std::string entry =
      "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：";
  std::string want = kMenuText;
  for (int i = 0; i < 20; i++) want += kPromptText + entry + kMenuText;
  for (int i = 0; i < 200; i++) {  // about 400 KiB of listings
    input += "2 ";
    want += kPromptText + listing + kMenuText;
  }
  want += kPromptText + kMenuText;
  RunResult r = run_program(input + "5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.out == want) << "output differs; " << r.out.size() << " bytes, "
                             << want.size() << " expected";
}

TEST(Program, AReadErrorIsTheEndOfInput) {
  TempDir dir;
  RunOptions opt;
  opt.stdin_path = dir.path;  // reading a directory fails with EISDIR
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.out, kMenuText + kPromptText + kMenuText);
  EXPECT_EQ(r.exit_status, 0);
}

TEST(Program, ExportThenExitLeavesTheFile) {
  TempDir cwd;
  RunResult r = run_program("1 张三 138 1 139 z@q.cn 1 李四 021 2 l@x 6 4 张三 王五 1 2 w@x 5",
                            in(cwd.path));
  EXPECT_EQ(r.exit_status, 0);
  std::string file = read_file(cwd.path + "/file.txt");
  ASSERT_EQ(file.size(), 140u);
  // The modification came after the export: the file has the old values.
  EXPECT_EQ(record_fields(file, 0), (std::vector<std::string>{"张三", "138", "139", "z@q.cn"}));
  EXPECT_EQ(record_fields(file, 1), (std::vector<std::string>{"李四", "021", "", "l@x"}));
  EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"});
}

TEST(Program, AnExportReplacesAnExistingFileAndFollowsALink) {
  TempDir cwd;
  ASSERT_EQ(mkdir((cwd.path + "/real").c_str(), 0755), 0);
  write_file(cwd.path + "/real/book", std::string(500, 'o'));
  ASSERT_EQ(symlink("real/book", (cwd.path + "/file.txt").c_str()), 0);
  RunResult r = run_program("1 a 1 2 b 6 1 c 2 2 d 6 5", in(cwd.path));
  EXPECT_EQ(r.out.find("error"), std::string::npos);
  std::string file = read_file(cwd.path + "/real/book");
  ASSERT_EQ(file.size(), 140u);
  EXPECT_EQ(record_fields(file, 1), (std::vector<std::string>{"c", "2", "", "d"}));
  struct stat st;
  ASSERT_EQ(lstat((cwd.path + "/file.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(list_dir(cwd.path + "/real"), std::vector<std::string>{"book"});
}

TEST(Program, AFailedExportKeepsTheRecordsAndTheProgram) {
  TempDir cwd;
  ASSERT_EQ(mkdir((cwd.path + "/file.txt").c_str(), 0755), 0);
  RunResult r = run_program("1 a 1 2 b 6 2 5", in(cwd.path));
  EXPECT_EQ(r.exit_status, 1);  // the last save tried failed
  EXPECT_NE(r.out.find(kPromptText + "error\n" + kMenuText + kPromptText +
                       "姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"});
}

TEST(Program, AHugeTokenDoesNotRaiseMemory) {
  // Peak memory of a run with a one-byte name against one with a 64 MiB
  // name, which is refused: the token must stream through, not be kept.
  // The input comes from files, so that the test's own memory, which the
  // child starts with, is the same for both.
  TempDir dir;
  write_file(dir.path + "/small", "1 x 5");
  FILE *f = fopen((dir.path + "/huge").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("1 ", f);
  std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 64; i++) fwrite(chunk.data(), 1, chunk.size(), f);
  fputs(" 5", f);
  ASSERT_EQ(fclose(f), 0);
  RunOptions opt;
  opt.stdin_path = dir.path + "/small";
  RunResult small = run_program("", opt);
  opt.stdin_path = dir.path + "/huge";
  RunResult huge = run_program("", opt);
  EXPECT_EQ(huge.exit_status, 0);
  EXPECT_NE(huge.out.find("输入过长!最多19个字节，请重新输入。\n请输入姓名：请输入电话号码1："),
            std::string::npos);
  EXPECT_LT(huge.max_rss_kb - small.max_rss_kb, 1024)
      << "small " << small.max_rss_kb << " KiB, huge " << huge.max_rss_kb << " KiB";
}

}  // namespace
