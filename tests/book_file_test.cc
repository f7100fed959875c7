// The address book started with a FILE: the book it opens and saves,
// the question before leaving with changes, the files it refuses, the
// encodings it reads, and its command line. The real program, on real
// pipes and files.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"
#include "version.h"

namespace {

const std::string kAsk = "修改尚未保存，是否保存？1.保存 2.不保存";
const std::string kPrefix = "addressbook: ";

// The word for a FILE that does not exist yet.
std::string new_book(const std::string &file) {
  return kPrefix + file + ": 文件不存在，作为新通讯录打开，第一次保存时创建\n";
}

// Two records: one with a second number, one without.
const std::string kTwo = record_file({{"张三", "13800138000", "010-1", "z@a.cn"},
                                      {"Li", "139", "", "li@b.cn"}});

// The address book run in dir with args, input on its standard input.
RunResult book(const std::vector<std::string> &args, const std::string &dir,
               const std::string &input, const std::vector<std::string> &env = {}) {
  RunOptions opt;
  opt.cwd = dir;
  opt.env = env;
  opt.argv = {addressbook_bin()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  return run_program(input, opt);
}

// What the entry dialogue prints for one record typed as "1 NAME P 2 E".
const std::string kEntryDialogue =
    "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：";

// ---- The book a FILE opens ----

TEST(BookFile, TheDialogueIsThatOfTheRecordsEnteredFirst) {
  // The same session, with FILE, and without it after typing the records
  // in: from the first menu on, standard output is the same, and the
  // saves leave the same bytes.
  const std::string entries = "1 张三 13800138000 1 010-1 z@a.cn 1 Li 139 2 li@b.cn ";
  const char *const kSessions[] = {
      "2 5",
      "3 1 张三 3 2 010-1 3 3 nobody 3 7 5",
      "4 Li Lee 1 2 l@c.cn 2 6 5",
      "4 nobody 1 x 2 2 y 6 2 5",  // a name nobody has, then an entry
  };
  for (const char *session : kSessions) {
    TempDir with, without;
    write_file(with.path + "/book.dat", kTwo);
    RunResult a = book({"book.dat"}, with.path, session);
    RunResult b = book({}, without.path, entries + session);
    ASSERT_EQ(a.out.compare(0, kMenuText.size(), kMenuText), 0) << session;
    std::string after_entries = a.out.substr(kMenuText.size());
    ASSERT_GE(b.out.size(), after_entries.size()) << session;
    EXPECT_EQ(b.out.substr(b.out.size() - after_entries.size()), after_entries) << session;
    EXPECT_EQ(a.err, "") << session;
    EXPECT_EQ(a.exit_status, 0) << session;
    if (read_file(without.path + "/file.txt") != "") {
      EXPECT_EQ(read_file(with.path + "/book.dat"), read_file(without.path + "/file.txt"))
          << session;
      EXPECT_EQ(list_dir(with.path), std::vector<std::string>{"book.dat"}) << session;
    }
  }
}

TEST(BookFile, AMissingFileIsAnEmptyBookMadeByTheFirstSave) {
  TempDir dir;
  // Said on standard error: the dialogue's bytes are those of any book.
  RunResult r = book({"new.dat"}, dir.path, "2 5");
  EXPECT_EQ(r.out, kMenuText + kPromptText + kMenuText + kPromptText + kMenuText);
  EXPECT_EQ(r.err, new_book("new.dat"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});  // nothing made unasked
  r = book({"new.dat"}, dir.path, "1 a 1 2 b 6 5");
  EXPECT_EQ(r.err, new_book("new.dat"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"new.dat"});  // no file.txt
  EXPECT_EQ(book({"new.dat"}, dir.path, "5").err, "");  // there now
  EXPECT_EQ(record_fields(read_file(dir.path + "/new.dat"), 0),
            (std::vector<std::string>{"a", "1", "", "b"}));
  struct stat st;
  ASSERT_EQ(stat((dir.path + "/new.dat").c_str(), &st), 0);
  if (!under_wine()) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // less the umask of 022
  }
}

TEST(BookFile, EveryFieldIsSavedPaddedWithNuls) {
  // Each of the four fields modified to a shorter value: nothing of the
  // old one follows its NUL in the file.
  TempDir dir;
  write_file(dir.path + "/book.dat", kTwo);
  RunResult r = book({"book.dat"}, dir.path, "4 张三 张 1 2 z 6 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir.path + "/book.dat"),
            record_file({{"张", "1", "2", "z"}, {"Li", "139", "", "li@b.cn"}}));
}

TEST(BookFile, AnEmptyFileIsAnEmptyBook) {
  TempDir dir;
  write_file(dir.path + "/book.dat", "");
  RunResult r = book({"book.dat"}, dir.path, "2 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kMenuText + kPromptText + kMenuText + kPromptText + kMenuText);
}

TEST(BookFile, AFullBookOpensWhole) {
  // Twenty records, as many as the book holds: all listed, all saved.
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 20; i++)
    rows.push_back({"n" + std::to_string(i), std::to_string(1000 + i), "", "m"});
  const std::string full = record_file(rows);
  TempDir dir;
  write_file(dir.path + "/book.dat", full);
  RunResult r = book({"book.dat"}, dir.path, "2 6 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("n1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("n20\n电话号码1:1020\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.path + "/book.dat"), full);
}

TEST(BookFile, ACloseGuessIsSaidWithWhatSettlesIt) {
  // Ян in UTF-8 is also 携薪 in GBK, and the two readings are close.
  TempDir dir;
  write_file(dir.path + "/b.dat", record_file({{"\xd0\xaf\xd0\xbd", "1", "", "m"}}));
  RunResult r = book({"b.dat"}, dir.path, "5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find(kPrefix + "b.dat: 编码难以确定，按GBK读入；用 -e 指定编码（gbk、gb18030 或 "
                                 "utf-8）可以确定\n"),
            std::string::npos)
      << r.err;
  r = book({"-e", "utf-8", "b.dat"}, dir.path, "2 5");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("姓名:Ян\n"), std::string::npos);
}

// A Cyrillic letter alone in a field is what GBK hanzi read as UTF-8
// look like, seldom a name: the guess weighs against it, and says so
// only when the readings are close.
TEST(BookFile, ALoneCyrillicLetterIsTakenForTheGbkHanziItMostLikelyIs) {
  const std::string kClose = kPrefix + "b.dat: 编码难以确定，按GBK读入；用 -e 指定编码（gbk、gb18030 或 "
                                       "utf-8）可以确定\n";
  const std::string kConverted = kPrefix + "b.dat: 已从GBK转换为UTF-8读入，保存时使用UTF-8\n";
  const struct {
    const char *what;
    std::string name;  // the name field as saved
    std::string shown;  // the name as the listing shows it
    std::string err;    // all of standard error
  } kCases[] = {
      // A hanzi of GB2312 against a letter alone: clear.
      {"小 in GBK, С in UTF-8", "\xd0\xa1", "小", kConverted},
      // A rare hanzi against a letter alone: GBK by a little.
      {"衻 in GBK, Ѐ in UTF-8", "\xd0\x80", "衻", kClose + kConverted},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/b.dat", record_file({{c.name, "1", "", "m"}}));
    RunResult r = book({"b.dat"}, dir.path, "2 5");
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_NE(r.out.find("姓名:" + c.shown + "\n"), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(BookFile, OptionsEndWithTwoDashes) {
  TempDir dir;
  write_file(dir.path + "/-odd.dat", kTwo);
  RunResult r = book({"--", "-odd.dat"}, dir.path, "2 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("姓名:张三\n"), std::string::npos) << r.out;
}

// ---- Leaving with changes ----

TEST(BookFile, TheQuestionBeforeLeavingWithChanges) {
  const struct {
    const char *what;
    std::string input;
    int asked;             // how often the question is put
    bool saved;            // FILE holds the change afterwards
    int status;            // the exit status
    bool said_not_saved;   // standard error says the changes were not saved
  } kCases[] = {
      {"1 saves and leaves", "1 王五 5 2 w 5 1", 1, true, 0, false},
      {"2 leaves without saving", "1 王五 5 2 w 5 2", 1, false, 0, false},
      {"anything else asks again", "1 王五 5 2 w 5 3 x 0 2", 4, false, 0, false},
      {"end of input at the question", "1 王五 5 2 w 5", 1, false, 1, true},
      {"end of input with changes elsewhere", "1 王五 5 2 w 2", 0, false, 1, true},
      {"a modification to the same values", "4 张三 张三 13800138000 010-1 z@a.cn 5 2", 1, false, 0,
       false},
      {"a modification cut off by the end of input", "4 Li Lee", 0, false, 1, true},
      {"a saved change is no change", "1 王五 5 2 w 6 5", 0, true, 0, false},
      {"an entry cut off by the end of input is none", "1 王五 5", 0, false, 0, false},
      {"nothing changed", "2 3 1 Li 5", 0, false, 0, false},
      {"a modification of a name nobody has is none", "4 nobody 5", 0, false, 0, false},
      {"the answer is a number at the start of a word", "1 王五 5 2 w 5 1abc", 1, true, 0,
       false},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/book.dat", kTwo);
    RunResult r = book({"book.dat"}, dir.path, c.input);
    int asked = 0;
    for (size_t at = r.out.find(kAsk); at != std::string::npos; at = r.out.find(kAsk, at + 1))
      asked++;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    std::string file = read_file(dir.path + "/book.dat");
    EXPECT_EQ(file.size(), c.saved ? 210u : 140u) << c.what;
    std::string said = kPrefix + "book.dat: 输入已结束，修改没有保存到这个文件\n";
    EXPECT_EQ(r.err, c.said_not_saved ? said : "") << c.what;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"book.dat"}) << c.what;
  }
  // The question follows the menu that 5 prints; 1 saves and the program
  // ends there.
  TempDir dir;
  write_file(dir.path + "/book.dat", kTwo);
  RunResult r = book({"book.dat"}, dir.path, "1 a 1 2 b 5 1");
  EXPECT_EQ(r.out, kMenuText + kPromptText + kEntryDialogue + kMenuText + kPromptText +
                       kMenuText + kAsk);
}

TEST(BookFile, AFailedSaveAtTheQuestionKeepsTheDialogueGoing) {
  if (under_wine()) GTEST_SKIP() << "a file-size limit does not reach a program under Wine";
  TempDir dir;
  write_file(dir.path + "/book.dat", kTwo);
  RunOptions opt;
  opt.cwd = dir.path;
  opt.argv = {addressbook_bin(), "book.dat"};
  opt.file_size_limit = 150;  // three records need 210 bytes
  RunResult r = run_program("1 王五 5 2 w 5 1 2 5 2", opt);
  EXPECT_NE(r.out.find(kMenuText + kAsk + "error\n" + kMenuText + kPromptText + "姓名:张三\n"),
            std::string::npos)
      << r.out;
  // The failed save left the changes unsaved: leaving asks again.
  EXPECT_NE(r.out.find(kAsk), r.out.rfind(kAsk)) << r.out;
  EXPECT_EQ(r.exit_status, 1);  // the last save tried failed
  EXPECT_EQ(read_file(dir.path + "/book.dat"), kTwo);
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"book.dat"});
}

TEST(BookFile, AFailedSaveSaysWhyBesideTheDialoguesError) {
  // The dialogue says "error" on standard output as it always has; the
  // reason, in the system's words, follows on standard error.
  const struct {
    const char *what;
    std::vector<std::string> args;  // FILE, or none for file.txt
    const char *file;               // where the save goes
    bool directory;                 // that name is a directory already
    long size_limit;                // RLIMIT_FSIZE, -1 for none
    int error;                      // the errno the save fails with
  } kCases[] = {
      {"file.txt is a directory", {}, "file.txt", true, -1, EISDIR},
      {"a file-size limit", {}, "file.txt", false, 100, EFBIG},
      {"a file-size limit on FILE", {"b.dat"}, "b.dat", false, 100, EFBIG},
  };
  for (const auto &c : kCases) {
    if (under_wine() && c.size_limit >= 0) continue;  // no limit reaches Wine's program
    TempDir dir;
    if (c.directory) {
      ASSERT_EQ(mkdir((dir.path + "/" + c.file).c_str(), 0700), 0);
    }
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {addressbook_bin()};
    opt.argv.insert(opt.argv.end(), c.args.begin(), c.args.end());
    opt.file_size_limit = c.size_limit;
    RunResult r = run_program("1 a 1 2 b 1 c 2 2 d 6 5 2", opt);
    EXPECT_NE(r.out.find(kPromptText + "error\n" + kMenuText), std::string::npos) << c.what;
    std::string said = kPrefix + c.file + ": 保存失败：" + strerror(c.error) + "\n";
    std::string err = r.err;
    if (!c.args.empty()) err = err.substr(new_book(c.file).size());
    EXPECT_EQ(err.substr(0, said.size()), said) << c.what;
  }
}

// ---- Files refused ----

TEST(BookFile, FilesThatCannotBeABookAreRefused) {
  std::string no_nul = kTwo;
  no_nul.replace(90, 15, std::string(15, '7'));  // record 2's first number fills its field
  std::vector<std::vector<std::string>> rows(21, {"a", "1", "", "b"});
  const struct {
    const char *what;
    std::string name;     // FILE, relative to the directory
    std::string content;  // what FILE holds; empty: a directory of that name
    std::string message;  // after "addressbook: FILE: "
  } kCases[] = {
      {"a size that is not whole records", "b.dat", kTwo.substr(0, 75),
       "75字节，不是整数条70字节的记录"},
      {"more than 20 records", "b.dat", record_file(rows), "1470字节，超过20条记录（每条70字节）"},
      {"a field without its NUL", "b.dat", no_nul,
       "第2条记录的电话号码1在它的15个字节内没有以NUL结束"},
      {"a byte valid in no encoding", "b.dat", record_file({{"a", "1", "\xff", "b"}}),
       "第1条记录的电话号码2既不是UTF-8，也不是GBK或GB18030"},
      {"nine Chinese characters, too long in UTF-8", "b.dat",
       record_file({{to_gbk("一二三四五六七八九"), "1", "", "b"}}),
       "第1条记录的姓名转换为UTF-8后超过19个字节"},
      {"GBK and UTF-8 mixed", "b.dat",
       record_file({{"\xd5\xc5", "1", "", "m"}, {"\xe5\xbc\xa0", "2", "", "m"}}),
       "第2条记录的姓名不是有效的GBK，而第1条记录的姓名不是有效的UTF-8：编码混杂"},
      {"UTF-8 names that only GB18030 reads every field of, one being GBK", "b.dat",
       mixed_names_file(),
       "第1条记录的姓名看来是UTF-8，而第5条记录的姓名不是有效的UTF-8：编码混杂"},
      {"a directory", "b.dat", "", "是目录，不是通讯录文件"},
      {"a name ending in a slash", "b.dat/", "-", "无法打开：No such file or directory"},
      {"an empty name", "", "-", "无法打开：No such file or directory"},
      {"a missing directory", "nowhere/b.dat", "-", "无法打开：所在的目录不存在"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    if (c.content.empty())
      ASSERT_EQ(mkdir((dir.path + "/" + c.name).c_str(), 0755), 0);
    else if (c.content != "-")
      write_file(dir.path + "/" + c.name, c.content);
    std::vector<std::string> before = list_dir(dir.path);
    RunResult r = book({c.name}, dir.path, "1 a 1 2 b 6 5");
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;  // no menu
    EXPECT_EQ(r.err, kPrefix + c.name + ": " + c.message + "\n") << c.what;
    EXPECT_EQ(list_dir(dir.path), before) << c.what;  // nothing made
    if (!c.content.empty() && c.content != "-") {
      EXPECT_EQ(read_file(dir.path + "/" + c.name), c.content) << c.what;
    }
  }
}

TEST(BookFile, AFileWeMayNotReadIsRefused) {
  if (under_wine()) GTEST_SKIP() << "Wine cannot run as another user with this prefix";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  write_file(dir.path + "/b.dat", kTwo);
  ASSERT_EQ(chmod((dir.path + "/b.dat").c_str(), 0600), 0);
  RunOptions opt;
  opt.cwd = dir.path;
  if (geteuid() == 0) opt.uid = 65534;  // nobody: permission bits do not stop root
  opt.argv = {addressbook_bin(), "b.dat"};
  RunResult r = run_program("5", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kPrefix + "b.dat: 无法打开：Permission denied\n");
  EXPECT_EQ(read_file(dir.path + "/b.dat"), kTwo);
}

// ---- Encodings ----

TEST(BookFile, AFileInAnotherEncodingIsConvertedOnLoadAndSavedInTheConsoles) {
  // A UTF-8 console: a GBK file is shown in UTF-8 and saved so.
  const struct {
    const char *what;
    std::string name;           // the name field as saved
    std::vector<std::string> args;
    std::string from;           // the encoding named on standard error
    std::string shown;          // the name as the listing shows it, in UTF-8
  } kCases[] = {
      {"鲁迅 in GBK, whose bytes are valid UTF-8 too", "\xc2\xb3\xd1\xb8", {}, "GBK", "鲁迅"},
      {"林園: 園 is 88 40", "\xc1\xd6\x88\x40", {}, "GBK", "林園"},
      {"a one-character name", "\xd5\xc5", {}, "GBK", "张"},
      {"the euro sign of code page 936", "\x80" "1", {"-e", "gbk"}, "GBK", "€1"},
      {"four-byte GB18030", "\x81\x30\x81\x30\x94\x39\xfc\x36", {"-e", "GB18030"}, "GB18030",
       "\xc2\x80\xf0\x9f\x98\x80"},  // U+0080 and U+1F600
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/b.dat", record_file({{c.name, "1", "", "m"}}));
    std::vector<std::string> args = c.args;
    args.push_back("b.dat");
    RunResult r = book(args, dir.path, "2 6 5");
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_NE(r.out.find("姓名:" + c.shown + "\n"), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.err, kPrefix + "b.dat: 已从" + c.from + "转换为UTF-8读入，保存时使用UTF-8\n")
        << c.what;
    EXPECT_EQ(record_fields(read_file(dir.path + "/b.dat"), 0),
              (std::vector<std::string>{c.shown, "1", "", "m"}))
        << c.what;
  }
}

TEST(BookFile, AClosedStandardErrorIsNeverTheFile) {
  // Started with standard error closed, the program must not find FILE
  // opened as descriptor 2: the word that it converted FILE, said once
  // FILE is held, would land on its first record. FILE stays as it was
  // when the book is left, and the save then asks nothing.
  if (under_wine()) GTEST_SKIP() << "a closed descriptor is POSIX's";
  const std::string gbk = record_file({{to_gbk("张三"), "13800138000", "", "z@a.cn"}});
  const std::string utf8 = record_file({{"张三", "13800138000", "", "z@a.cn"}});
  const struct {
    const char *input;
    std::string after;  // FILE then
  } kCases[] = {{"5", gbk}, {"6 5", utf8}};
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/b.dat", gbk);
    RunOptions opt;
    opt.cwd = dir.path;
    opt.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-"};
    opt.argv = {addressbook_bin(), "b.dat"};
    RunResult r = run_program(c.input, opt);
    EXPECT_EQ(r.exit_status, 0) << c.input;
    EXPECT_EQ(r.out.find("文件已被另一个程序修改"), std::string::npos) << c.input;
    EXPECT_TRUE(read_file(dir.path + "/b.dat") == c.after) << c.input;
  }
}

TEST(BookFile, AGbkConsoleConvertsUtf8AndRefusesWhatGbkCannotHold) {
  TempDir locale_dir;
  std::vector<std::string> env = gbk_environment(locale_dir.path);
  if (env.empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  TempDir dir;
  write_file(dir.path + "/b.dat", record_file({{"李四", "1", "", "m"}}));
  RunResult r = book({"b.dat"}, dir.path, "6 5", env);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, to_gbk("addressbook: b.dat: 已从UTF-8转换为GBK读入，保存时使用GBK\n"));
  EXPECT_EQ(record_fields(read_file(dir.path + "/b.dat"), 0),
            (std::vector<std::string>{to_gbk("李四"), "1", "", "m"}));

  // An emoji and a Korean letter have no form in GBK: refused, never
  // replaced.
  for (const char *name : {"a\xf0\x9f\x98\x80", "\xed\x95\x9c"}) {
    std::string file = record_file({{"x", "1", "", "m"}, {name, "1", "", "m"}});
    write_file(dir.path + "/b.dat", file);
    r = book({"-e", "utf8", "b.dat"}, dir.path, "6 5", env);
    EXPECT_EQ(r.exit_status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, to_gbk("addressbook: b.dat: 第2条记录的姓名有GBK无法表示的字符\n")) << name;
    EXPECT_EQ(read_file(dir.path + "/b.dat"), file) << name;
  }
}

TEST(BookFile, AFieldThatConvertsToExactlyItsWidthIsKept) {
  // Converted on load, an e-mail of 19 bytes, as many as its field holds
  // before the NUL, ending in a character of another length in the
  // other encoding: kept whole, and saved so.
  TempDir locale_dir;
  std::vector<std::string> gbk = gbk_environment(locale_dir.path);
  if (gbk.empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  const struct {
    const char *what;
    std::string email;  // in the file
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string saved;  // in the console's encoding
  } kCases[] = {
      {"UTF-8 é, two bytes in GBK too, in a GBK console", std::string(17, 'a') + "\xc3\xa9",
       {"-e", "utf-8"}, gbk, std::string(17, 'a') + "\xa8\xa6"},
      {"GBK's euro sign, one byte, three in UTF-8", std::string(16, 'a') + "\x80",
       {"-e", "gbk"}, {}, std::string(16, 'a') + "\xe2\x82\xac"},
      {"a GBK hanzi, three bytes in UTF-8, then ASCII to the end",
       "\xd5\xc5" + std::string(16, 'a'),
       {"-e", "gbk"}, {}, "\xe5\xbc\xa0" + std::string(16, 'a')},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/b.dat", record_file({{"x", "1", "", c.email}}));
    std::vector<std::string> args = c.args;
    args.push_back("b.dat");
    RunResult r = book(args, dir.path, "6 5", c.env);
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(record_fields(read_file(dir.path + "/b.dat"), 0),
              (std::vector<std::string>{"x", "1", "", c.saved}))
        << c.what;
  }
}

TEST(BookFile, TheConsolesOwnWordsAndFilesInAGbkFamilyLocale) {
  // In a GBK locale the usage and the messages are GBK; in a GB18030 one,
  // a file the program saved there is its own encoding, converted from
  // nothing.
  TempDir locale_dir;
  std::vector<std::string> gbk = gbk_environment(locale_dir.path);
  if (gbk.empty()) GTEST_SKIP() << "no GBK locale can be made here";
  TempDir dir;
  RunResult r = book({"-h"}, dir.path, "", gbk);
  std::string usage = to_gbk("用法：addressbook [-e 编码] [文件]\n");
  EXPECT_EQ(r.out.compare(0, usage.size(), usage), 0) << r.out;
  r = book({"-x"}, dir.path, "", gbk);
  std::string said = to_gbk("addressbook: 未知的选项：-x\n用法：addressbook");
  EXPECT_EQ(r.err.compare(0, said.size(), said), 0) << r.err;
  if (under_wine()) return;  // no GB18030 code page for the console there
  std::string cmd = "localedef -i zh_CN -f GB18030 '" + locale_dir.path +
                    "/zh_CN.GB18030' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) GTEST_SKIP() << "no GB18030 locale can be made here";
  std::vector<std::string> gb18030 = {"LC_ALL=zh_CN.GB18030", "LOCPATH=" + locale_dir.path};
  r = book({"b.dat"}, dir.path, "1 " + to_gbk("李四") + " 1 2 m 6 5", gb18030);
  EXPECT_EQ(r.exit_status, 0);
  r = book({"b.dat"}, dir.path, "2 5", gb18030);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(to_gbk("姓名:李四\n")), std::string::npos);
}

TEST(BookFile, AnEncodingThatDoesNotFitIsRefused) {
  TempDir dir;
  std::string gbk = record_file({{"\xd5\xc5\xc8\xfd", "1", "", "m"}});  // 张三 in GBK
  write_file(dir.path + "/b.dat", gbk);
  RunResult r = book({"-e", "utf-8", "b.dat"}, dir.path, "5");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "b.dat: 第1条记录的姓名不是有效的UTF-8\n");
  EXPECT_EQ(read_file(dir.path + "/b.dat"), gbk);
}

// ---- The command line ----

TEST(BookFile, TheCommandLine) {
  const struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // the start of standard output
    std::string err_starts;  // the start of standard error
  } kCases[] = {
      {"-h", {"-h"}, 0, "用法：addressbook [-e 编码] [文件]\n", ""},
      {"--help", {"--help"}, 0, "用法：addressbook [-e 编码] [文件]\n", ""},
      {"-V", {"-V"}, 0, "addressbook " ADDRESSBOOK_VERSION "\n", ""},
      {"--version", {"--version"}, 0, "addressbook " ADDRESSBOOK_VERSION "\n", ""},
      {"an unknown option", {"-x"}, 2, "", "addressbook: 未知的选项：-x\n用法：addressbook"},
      {"an unknown long option", {"--frob", "b.dat"}, 2, "",
       "addressbook: 未知的选项：--frob\n用法："},
      {"-e without its value", {"-e"}, 2, "", "addressbook: 选项缺少它的值：-e\n用法："},
      {"an unknown encoding", {"-e", "latin1", "b.dat"}, 2, "",
       "addressbook: 未知的编码：latin1\n用法："},
      {"two files", {"a.dat", "b.dat"}, 2, "", "addressbook: 只能给一个文件，多出的是：b.dat\n"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    RunResult r = book(c.args, dir.path, "1 a 1 2 b 6 5");
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    EXPECT_EQ(r.out.compare(0, c.out_starts.size(), c.out_starts), 0) << c.what << ": " << r.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.out, "") << c.what;  // no menu
    }
    EXPECT_EQ(r.err.compare(0, c.err_starts.size(), c.err_starts), 0) << c.what << ": " << r.err;
    if (c.err_starts.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    }
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{}) << c.what;  // nothing made
  }
  // Any case and the usual aliases name an encoding, in either form.
  for (const char *e : {"--encoding=GBK", "-ecp936", "--encoding=UTF8", "-eAuto"}) {
    TempDir dir;
    RunResult r = book({e, "b.dat"}, dir.path, "5");
    EXPECT_EQ(r.exit_status, 0) << e;
    EXPECT_EQ(r.err, new_book("b.dat")) << e;
  }
}

TEST(BookFile, ANameInAnyScriptOpensAtEitherCodePage) {
  // On Windows the command line is read in UTF-16: a Chinese or Korean
  // name opens and saves at code page 437 as at 936. On Linux the bytes
  // are the name.
  TempDir locale_dir;
  std::vector<std::vector<std::string>> envs = {{"LANG=C.UTF-8"}};
  if (under_wine()) {
    // Code page 936 from a zh_CN.UTF-8 locale, which Wine also needs to
    // read the Unix command line as UTF-8.
    std::string cmd = "localedef -i zh_CN -f UTF-8 '" + locale_dir.path +
                      "/zh_CN.UTF-8' >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0)
      envs.push_back({"LANG=zh_CN.UTF-8", "LOCPATH=" + locale_dir.path});
  } else {
    std::vector<std::string> gbk = gbk_environment(locale_dir.path);
    if (!gbk.empty()) envs.push_back(gbk);
  }
  for (const auto &env : envs) {
    for (const char *name : {"通讯录.dat", "한국.dat"}) {
      TempDir dir;
      write_file(dir.path + "/" + name, record_file({{"a", "1", "", "b"}, {"c", "2", "", "d"}}));
      RunResult r = book({name}, dir.path, "1 wang 5 2 w 5 1", env);
      EXPECT_EQ(r.exit_status, 0) << name << ": " << r.err;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(read_file(dir.path + "/" + name).size(), 210u) << name;
      EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{name});
    }
  }
}

}  // namespace
