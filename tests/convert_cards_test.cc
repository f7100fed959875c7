// addressbook-convert's cards as importers take them: the type of each
// number, read back by abook; and the listing in a GBK console.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"
#include "write/phone.h"

namespace {

TEST(ConvertPhone, MobilesAreToldFromOtherNumbers) {
  const struct {
    const char *number;
    bool mobile;
  } kCases[] = {
      {"13800138000", true},     {"19912345678", true},      {"+8613800138000", true},
      {"008613800138000", true}, {"8613800138000", true},    {"12800138000", false},
      {"1380013800", false},     {"138001380001", false},    {"010-12345678", false},
      {"02087654321", false},    {"+86 13800138000", false}, {"+8513800138000", false},
      {"1380013800x", false},    {"", false},                {"86", false},
  };
  for (const auto &c : kCases) EXPECT_EQ(is_mobile_number(c.number, strlen(c.number)), c.mobile) << c.number;
}

TEST(ConvertPhone, TheCardsTypesAsLinesSayThem) {
  TempDir dir;
  const std::string file =
      record_file({{"Zhang", "+8613800138000", "010-12345678", "z@example.cn"}});
  RunResult v3 = convert({"-f", "vcard", "-"}, dir.path, file);
  EXPECT_NE(v3.out.find("\r\nTEL;TYPE=CELL:+8613800138000\r\nTEL:010-12345678\r\n"),
            std::string::npos) << v3.out;
  EXPECT_EQ(v3.out.find("PREF"), std::string::npos) << v3.out;
  RunResult v4 = convert({"-f", "vcard4", "-"}, dir.path, file);
  EXPECT_NE(v4.out.find("\r\nTEL;TYPE=cell;PREF=1:+8613800138000\r\n"
                        "TEL;TYPE=voice:010-12345678\r\n"),
            std::string::npos) << v4.out;
}

TEST(ConvertPhone, AbookKeepsAMobileAndALandline) {
  if (under_wine()) GTEST_SKIP() << "abook reads the card on Linux; the bytes are the same";
  REQUIRE_TOOL("abook");
  TempDir dir;
  write_file(dir.path + "/file.txt",
             record_file({{"Zhang", "13800138000", "02087654321", "z@example.cn"},
                          {"Li", "010-1234", "", "li@example.cn"}}));
  RunResult r = convert({"-f", "vcard", "-o", "c.vcf"}, dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // abook keeps its own files in $HOME; give it an empty one.
  std::string cmd = "cd '" + dir.path + "' && HOME='" + dir.path +
                    "' abook --convert --informat vcard --infile c.vcf --outformat abook "
                    "--outfile book >abook.log 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << read_file(dir.path + "/abook.log");
  std::string book = read_file(dir.path + "/book");
  EXPECT_NE(book.find("name=Zhang\n"), std::string::npos) << book;
  EXPECT_NE(book.find("mobile=13800138000\n"), std::string::npos) << book;
  EXPECT_NE(book.find("phone=02087654321\n"), std::string::npos) << book;
  EXPECT_NE(book.find("phone=010-1234\n"), std::string::npos) << book;
}

// The fields readback.py prints for each card, from FN on: FN, N's
// family name, N's other parts, the numbers, EMAIL; with the UID checked.
std::vector<std::string> read_back_fields(const std::string &path) {
  std::string s = read_back("vcard", path);
  std::vector<std::string> cards;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    std::string line = s.substr(at, end - at);
    size_t uid = line.find('\t'), expected = line.find('\t', uid + 1);
    size_t fn = line.find('\t', expected + 1);
    EXPECT_EQ(line.substr(uid + 1, expected - uid - 1), line.substr(expected + 1, fn - expected - 1))
        << line;
    cards.push_back(fn == std::string::npos ? line : line.substr(fn + 1));
    at = end + 1;
  }
  return cards;
}

TEST(ConvertCards, ALoneBackslashOrCommaReadsBackAsTyped) {
  REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
  // Each character that a card escapes, alone in its field: nothing
  // beside it makes the value take the escaping path anyway.
  const std::vector<std::vector<std::string>> rows = {
      {"C:\\new\\dir", "1\\2", "3\\n4", "a\\b@q.cn"},
      {"Li,Wei", "5,6", "7,8", "li,wei@q.cn"},
      {"Li;Wei", "9;0", "", "li;wei@q.cn"},
  };
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(rows));
  const struct {
    const char *format;
    const char *numbers[3];  // as readback.py prints them
  } kCases[] = {
      {"vcard", {"1\\2,3\\n4", "5,6,7,8", "9;0"}},
      {"vcard4", {"1\\2(VOICE)*,3\\n4(VOICE)", "5,6(VOICE)*,7,8(VOICE)", "9;0(VOICE)*"}},
  };
  for (const auto &c : kCases) {
    RunResult r = convert({"-f", c.format, "-o", "out.vcf"}, dir.path);
    ASSERT_EQ(r.exit_status, 0) << c.format << ": " << r.err;
    std::vector<std::string> want;
    for (size_t i = 0; i < rows.size(); i++)
      want.push_back(rows[i][0] + "\t\t" + rows[i][0] + "|||\t" + c.numbers[i] + "\t" + rows[i][3] + "\t|");
    EXPECT_EQ(read_back_fields(dir.path + "/out.vcf"), want) << c.format;
  }
}

TEST(ConvertCards, ASecondNumberOfControlCharactersAloneIsNoNumber) {
  REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
  TempDir dir;
  write_file(dir.path + "/file.txt",
             record_file({{"Zhang", "13800138000", "\x01", "z@q.cn"},
                          {"Li", "010-1234", "\x1b\x7f", "li@q.cn"}}));
  const struct {
    const char *format;
    const char *numbers[2];
  } kCases[] = {
      {"vcard", {"13800138000(CELL)", "010-1234"}},
      {"vcard4", {"13800138000(CELL)*", "010-1234(VOICE)*"}},
  };
  for (const auto &c : kCases) {
    RunResult r = convert({"-f", c.format, "-o", "out.vcf"}, dir.path);
    ASSERT_EQ(r.exit_status, 0) << c.format << ": " << r.err;
    EXPECT_EQ(r.err,
              "addressbook-convert: record 1, phone 2: control characters left out\n"
              "addressbook-convert: record 2, phone 2: control characters left out\n")
        << c.format;
    std::string card = read_file(dir.path + "/out.vcf");
    EXPECT_EQ(card.find("TEL:\r\n"), std::string::npos) << card;
    EXPECT_EQ(read_back_fields(dir.path + "/out.vcf"),
              (std::vector<std::string>{"Zhang\t\tZhang|||\t" + std::string(c.numbers[0]) + "\tz@q.cn\t|",
                                        "Li\t\tLi|||\t" + std::string(c.numbers[1]) + "\tli@q.cn\t|"}))
        << c.format;
  }
}

TEST(ConvertText, TheListingFollowsAGbkConsole) {
  if (gbk_console().empty()) GTEST_SKIP() << "no GBK locale can be made here";
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  const struct {
    std::vector<std::string> args;
    bool gbk;  // the result is in GBK
  } kCases[] = {{{}, true}, {{"-f", "text"}, true}, {{"-f", "csv"}, false}};
  for (const auto &c : kCases) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = gbk_console();
    opt.argv = {convert_bin()};
    opt.argv.insert(opt.argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program("", opt);
    RunResult utf8 = convert(c.args, dir.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.gbk ? to_gbk(utf8.out) : utf8.out) << testing::PrintToString(c.args);
  }
  // A GBK file in a GBK console is listed as it is, as the address book
  // lists it; a character GBK lacks is refused before anything is written.
  if (!saved_gbk().file.empty()) {
    write_file(dir.path + "/file.txt", saved_gbk().file);
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = gbk_console();
    opt.argv = {convert_bin()};
    EXPECT_EQ(run_program("", opt).out, saved_gbk().listing);
  }
  write_file(dir.path + "/file.txt", record_file({{"a", "1", "", "b"}, {"\xf0\x9f\x98\x80", "2", "", "c"}}));
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = gbk_console();
  opt.argv = {convert_bin()};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  // A zh_CN console: the message in Chinese, in GBK too.
  EXPECT_EQ(r.err, to_gbk("addressbook-convert: file.txt: 第 2 条记录的姓名，位于第 70 字节：含有 "
                          "GBK 中没有的字符\n"));
}

}  // namespace
