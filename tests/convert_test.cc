// addressbook-convert on record files the address book saved: each format
// byte for byte, read back by real parsers, from a file or a pipe.
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec.h"
#include "convert_fixtures.h"
#include "support.h"
#include "write/formats.h"
#include "write/output.h"

namespace {

// The UIDs of the four records: Python's uuid.uuid5 in the program's
// namespace of "N\0NAME\0PHONE1".
const char *const kUids[] = {
    "urn:uuid:05855c9d-c371-5b4e-869f-b8b31ccff750",
    "urn:uuid:a171b6c3-9dd1-588f-a2be-5cb3e865f72c",
    "urn:uuid:be9539ec-2423-55a2-8653-5093259fce68",
    "urn:uuid:52e3bbd0-d91e-5104-89bd-954632d2285f",
};

// Lines joined, each ended by CR LF.
std::string crlf(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

const std::string kSeparator = "-------------------------\n";

const std::string kText =
    "姓名:诸葛孔明先生2\n电话号码1:13800138000\n电话号码2:\n电子邮箱：zhuge@example.cn\n" +
    kSeparator +
    "姓名:a,b;c\"d\\e\n电话号码1:+86,10;5\"6\\7\n电话号码2:010-1234\n"
    "电子邮箱：x;y,z\"w\\v@q.cn\n" + kSeparator +
    "姓名:Nineteen-bytes-name\n电话号码1:12345678901234\n电话号码2:98765432109876\n"
    "电子邮箱：nineteen12@bytes.cn\n" + kSeparator +
    "姓名:李四\n电话号码1:139\n电话号码2:020\n电子邮箱：li@例.cn\n" + kSeparator;

const std::string kVcard3 = crlf({
    "BEGIN:VCARD", "VERSION:3.0", std::string("UID:") + kUids[0],
    "N;CHARSET=UTF-8:诸葛;孔明先生2;;;", "FN;CHARSET=UTF-8:诸葛孔明先生2",
    "X-PHONETIC-LAST-NAME:Zhuge", "X-PHONETIC-FIRST-NAME:Kongmingxiansheng2",
    "TEL;TYPE=CELL:13800138000", "EMAIL;TYPE=INTERNET:zhuge@example.cn", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", std::string("UID:") + kUids[1],
    "N;CHARSET=UTF-8:;a\\,b\\;c\"d\\\\e;;;", "FN;CHARSET=UTF-8:a\\,b\\;c\"d\\\\e",
    "TEL:+86\\,10\\;5\"6\\\\7", "TEL:010-1234",
    "EMAIL;TYPE=INTERNET:x\\;y\\,z\"w\\\\v@q.cn", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", std::string("UID:") + kUids[2],
    "N;CHARSET=UTF-8:;Nineteen-bytes-name;;;", "FN;CHARSET=UTF-8:Nineteen-bytes-name",
    "TEL:12345678901234", "TEL:98765432109876",
    "EMAIL;TYPE=INTERNET:nineteen12@bytes.cn", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", std::string("UID:") + kUids[3],
    "N;CHARSET=UTF-8:李;四;;;", "FN;CHARSET=UTF-8:李四",
    "X-PHONETIC-LAST-NAME:Li", "X-PHONETIC-FIRST-NAME:Si", "TEL:139",
    "TEL:020", "EMAIL;TYPE=INTERNET:li@例.cn", "END:VCARD"});

const std::string kVcard4 = crlf({
    "BEGIN:VCARD", "VERSION:4.0", std::string("UID:") + kUids[0], "FN:诸葛孔明先生2",
    "N:诸葛;孔明先生2;;;", "X-PHONETIC-LAST-NAME:Zhuge",
    "X-PHONETIC-FIRST-NAME:Kongmingxiansheng2", "TEL;TYPE=cell;PREF=1:13800138000", "EMAIL:zhuge@example.cn",
    "END:VCARD",
    "BEGIN:VCARD", "VERSION:4.0", std::string("UID:") + kUids[1], "FN:a\\,b;c\"d\\\\e",
    "N:;a\\,b\\;c\"d\\\\e;;;", "TEL;TYPE=voice;PREF=1:+86\\,10;5\"6\\\\7",
    "TEL;TYPE=voice:010-1234", "EMAIL:x;y\\,z\"w\\\\v@q.cn", "END:VCARD",
    "BEGIN:VCARD", "VERSION:4.0", std::string("UID:") + kUids[2], "FN:Nineteen-bytes-name",
    "N:;Nineteen-bytes-name;;;", "TEL;TYPE=voice;PREF=1:12345678901234",
    "TEL;TYPE=voice:98765432109876", "EMAIL:nineteen12@bytes.cn", "END:VCARD",
    "BEGIN:VCARD", "VERSION:4.0", std::string("UID:") + kUids[3], "FN:李四", "N:李;四;;;",
    "X-PHONETIC-LAST-NAME:Li", "X-PHONETIC-FIRST-NAME:Si",
    "TEL;TYPE=voice;PREF=1:139", "TEL;TYPE=voice:020", "EMAIL:li@例.cn", "END:VCARD"});

const std::string kCsvHeader = "\xef\xbb\xbfName,Phone 1 - Value,Phone 2 - Value,E-mail 1 - Value\r\n";

// "+86,10;5..." would be a formula to a spreadsheet (a plus, then more
// than digits and the signs of a number): an apostrophe before it.
const std::string kCsv = kCsvHeader + crlf({
    "诸葛孔明先生2,13800138000,,zhuge@example.cn",
    "\"a,b;c\"\"d\\e\",\"'+86,10;5\"\"6\\7\",010-1234,\"x;y,z\"\"w\\v@q.cn\"",
    "Nineteen-bytes-name,12345678901234,98765432109876,nineteen12@bytes.cn",
    "李四,139,020,li@例.cn"});

const std::string kJson =
    "[\n"
    "  {\"name\": \"诸葛孔明先生2\", \"phone1\": \"13800138000\", \"phone2\": \"\", "
    "\"email\": \"zhuge@example.cn\"},\n"
    "  {\"name\": \"a,b;c\\\"d\\\\e\", \"phone1\": \"+86,10;5\\\"6\\\\7\", \"phone2\": "
    "\"010-1234\", \"email\": \"x;y,z\\\"w\\\\v@q.cn\"},\n"
    "  {\"name\": \"Nineteen-bytes-name\", \"phone1\": \"12345678901234\", \"phone2\": "
    "\"98765432109876\", \"email\": \"nineteen12@bytes.cn\"},\n"
    "  {\"name\": \"李四\", \"phone1\": \"139\", \"phone2\": \"020\", \"email\": \"li@例.cn\"}\n"
    "]\n";

struct FormatCase {
  std::vector<std::string> args;  // the format options
  const std::string &want;        // the whole output
};

const FormatCase kFormats[] = {
    {{}, kText},                 {{"-f", "text"}, kText},    {{"-f", "vcard"}, kVcard3},
    {{"-f", "vcard4"}, kVcard4}, {{"-f", "csv"}, kCsv},      {{"-f", "json"}, kJson},
};

// The fixtures with the -e option each must convert under.
struct Source {
  const char *what;              // the fixture's encoding, for messages
  const SavedFile &(*saved)();   // the fixture
  const char *encoding;          // the right -e value besides auto
};

const Source kSources[] = {{"UTF-8", saved_utf8, "utf-8"}, {"GBK", saved_gbk, "gbk"}};

TEST(Convert, TheFixturesAreWhatTheAddressBookSaved) {
  // The modified record, a name of 李四 over 欧阳娜娜, is padded with NULs
  // in both encodings: nothing of the old name follows the terminator.
  ASSERT_EQ(saved_utf8().file.substr(210, 20), "李四" + std::string(14, '\0'));
  EXPECT_EQ(saved_utf8().file.substr(0, 20), "诸葛孔明先生2" + std::string(1, '\0'));
  EXPECT_EQ(saved_utf8().file.substr(140, 20), "Nineteen-bytes-name" + std::string(1, '\0'));
  if (saved_gbk().file.empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  EXPECT_EQ(saved_gbk().file.substr(210, 20), to_gbk("李四") + std::string(16, '\0'));
}

TEST(Convert, BytesAfterATerminatorMeanNothing) {
  // Earlier versions of the address book left the tail of an older, longer
  // value after a field's NUL: such a file converts as the padded one does.
  TempDir dir;
  std::string tailed = saved_utf8().file;
  tailed.replace(217, 6, "\xa8\x9c\xe5\xa8\x9c\xff");  // the end of 欧阳娜娜, and a stray byte
  for (const FormatCase &f : kFormats) {
    write_file(dir.path + "/file.txt", saved_utf8().file);
    RunResult padded = convert(f.args, dir.path);
    write_file(dir.path + "/file.txt", tailed);
    RunResult r = convert(f.args, dir.path);
    EXPECT_EQ(r.exit_status, 0) << testing::PrintToString(f.args);
    EXPECT_EQ(r.out, padded.out) << testing::PrintToString(f.args);
    EXPECT_EQ(r.out, f.want) << testing::PrintToString(f.args);
  }
}

TEST(Convert, EveryFormatIsExactOnBothFixtures) {
  for (const Source &src : kSources) {
    const SavedFile &saved = src.saved();
    if (saved.file.empty()) {
      ADD_FAILURE() << "no " << src.what << " fixture" << (gbk_console().empty() ? " (no GBK locale)" : "");
      continue;
    }
    TempDir dir;
    write_file(dir.path + "/file.txt", saved.file);
    for (const FormatCase &c : kFormats) {
      for (const char *enc : {"", "auto", src.encoding}) {
        std::vector<std::string> args = c.args;
        if (*enc != '\0') args.insert(args.end(), {"-e", enc});
        RunResult r = convert(args, dir.path);
        std::string what = std::string(src.what) + " file, -e " + enc + " " +
                           (args.empty() ? "" : args[0] + " " + args[1]);
        EXPECT_EQ(r.exit_status, 0) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.out, c.want) << what;
      }
    }
  }
}

TEST(Convert, TextIsTheAddressBooksOwnListing) {
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  EXPECT_EQ(convert({"-f", "text"}, dir.path).out, saved_utf8().listing);
  if (saved_gbk().file.empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  // The GBK console's listing is the same text in GBK.
  write_file(dir.path + "/file.txt", saved_gbk().file);
  EXPECT_EQ(to_gbk(convert({"-f", "text"}, dir.path).out), saved_gbk().listing);
}

TEST(Convert, UidsAreDistinctAndStable) {
  std::set<std::string> distinct(std::begin(kUids), std::end(kUids));
  EXPECT_EQ(distinct.size(), 4u);
  // Each run gives the same cards; a card's UID depends on its record's
  // place, name and first number only, so the first two records alone
  // give the first two cards, while the second record alone is a first
  // record with another UID.
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  EXPECT_EQ(convert({"-f", "vcard"}, dir.path).out, convert({"-f", "vcard"}, dir.path).out);
  size_t third = kVcard3.find("BEGIN", kVcard3.find("BEGIN", 1) + 1);
  EXPECT_EQ(convert({"-f", "vcard", "-"}, dir.path, saved_utf8().file.substr(0, 140)).out,
            kVcard3.substr(0, third));
  std::string moved = convert({"-f", "vcard", "-"}, dir.path, saved_utf8().file.substr(70, 70)).out;
  EXPECT_EQ(moved.find(kUids[1]), std::string::npos) << moved;
  EXPECT_NE(moved.find("UID:urn:uuid:"), std::string::npos) << moved;
}

// What readback.py prints for the cards of either version.
std::string cards_read_back(const char *version) {
  bool v3 = std::string(version) == "3.0";
  const std::string numbers[][2] = {
      {"13800138000(CELL)", "13800138000(CELL)*"},
      {"+86,10;5\"6\\7,010-1234", "+86,10;5\"6\\7(VOICE)*,010-1234(VOICE)"},
      {"12345678901234,98765432109876", "12345678901234(VOICE)*,98765432109876(VOICE)"},
      {"139,020", "139(VOICE)*,020(VOICE)"},
  };
  // The name, N's family and other parts, the e-mail, the pinyin.
  const char *const rows[][5] = {
      {"诸葛孔明先生2", "诸葛", "孔明先生2|||", "zhuge@example.cn", "Zhuge|Kongmingxiansheng2"},
      {"a,b;c\"d\\e", "", "a,b;c\"d\\e|||", "x;y,z\"w\\v@q.cn", "|"},
      {"Nineteen-bytes-name", "", "Nineteen-bytes-name|||", "nineteen12@bytes.cn", "|"},
      {"李四", "李", "四|||", "li@例.cn", "Li|Si"},
  };
  std::string s;
  for (int i = 0; i < 4; i++)
    s += std::string(version) + "\t" + kUids[i] + "\t" + kUids[i] + "\t" + rows[i][0] + "\t" +
         rows[i][1] + "\t" + rows[i][2] + "\t" + numbers[i][v3 ? 0 : 1] + "\t" + rows[i][3] +
         "\t" + rows[i][4] + "\n";
  return s;
}

TEST(Convert, RealParsersReadEveryFieldBack) {
  const std::string rows =
      "Name\tPhone 1 - Value\tPhone 2 - Value\tE-mail 1 - Value\n"
      "诸葛孔明先生2\t13800138000\t\tzhuge@example.cn\n"
      "a,b;c\"d\\e\t+86,10;5\"6\\7\t010-1234\tx;y,z\"w\\v@q.cn\n"
      "Nineteen-bytes-name\t12345678901234\t98765432109876\tnineteen12@bytes.cn\n"
      "李四\t139\t020\tli@例.cn\n";
  std::string json_rows;
  for (size_t p = rows.find('\n') + 1; p < rows.size(); p = rows.find('\n', p) + 1)
    json_rows += "name,phone1,phone2,email\t" + rows.substr(p, rows.find('\n', p) + 1 - p);
  // The CSV keeps the apostrophe before a cell a spreadsheet would run.
  std::string csv_rows = rows;
  csv_rows.replace(csv_rows.find("\t+86,"), 2, "\t'+");
  const struct {
    const char *format;  // -f
    const char *kind;    // what readback.py reads it as
    std::string want;    // what it prints
  } kCases[] = {
      {"vcard", "vcard", cards_read_back("3.0")},
      {"vcard4", "vcard", cards_read_back("4.0")},
      {"csv", "csv", csv_rows},
      {"json", "json", json_rows},
  };
  for (const Source &src : kSources) {
    if (src.saved().file.empty()) continue;  // reported by the test above
    TempDir dir;
    write_file(dir.path + "/file.txt", src.saved().file);
    for (const auto &c : kCases) {
      RunResult r = convert({"-f", c.format, "-o", "out"}, dir.path);
      EXPECT_EQ(r.exit_status, 0) << c.format;
      EXPECT_EQ(r.out + r.err, "") << c.format;
      EXPECT_EQ(read_back(c.kind, dir.path + "/out"), c.want) << src.what << " " << c.format;
    }
  }
}

TEST(Convert, StandardInputAndAnEmptyFile) {
  TempDir dir;
  RunResult r = convert({"-f", "json", "-"}, dir.path, saved_utf8().file);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kJson);
  // No records: no cards, no listing, a CSV header alone, an empty array.
  write_file(dir.path + "/file.txt", "");
  const struct {
    const char *format;
    std::string want;
  } kEmpty[] = {{"text", ""}, {"vcard", ""}, {"vcard4", ""}, {"csv", kCsvHeader}, {"json", "[]\n"}};
  for (const auto &c : kEmpty) {
    for (bool from_stdin : {false, true}) {
      RunResult e = from_stdin ? convert({"-f", c.format, "-"}, dir.path)
                               : convert({"-f", c.format}, dir.path);
      EXPECT_EQ(e.exit_status, 0) << c.format;
      EXPECT_EQ(e.out, c.want) << c.format << (from_stdin ? " from standard input" : "");
      EXPECT_EQ(e.err, "") << c.format;
    }
  }
}

TEST(Convert, AFullGbkNameBecomesTwentyEightBytesOfUtf8) {
  if (gbk_console().empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  // Nine GBK characters and a letter fill a name; in UTF-8 they need 28.
  std::string file = save_with_address_book(
      to_gbk("1 一二三四五六七八九x 13800138000 2 邮箱@例子.中国 6 5"), gbk_console());
  ASSERT_EQ(file.substr(0, 20), to_gbk("一二三四五六七八九x") + std::string(1, '\0'));
  TempDir dir;
  write_file(dir.path + "/file.txt", file);
  RunResult r = convert({"-f", "csv"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, kCsvHeader + "一二三四五六七八九x,13800138000,,邮箱@例子.中国\r\n");
}

TEST(Convert, ManyRecordsOfFullGbkFieldsToStandardOutput) {
  // Every field full of two-byte characters: the fields grow by half in
  // UTF-8, past the size of the file, and the result passes the 64 KiB
  // that standard output is written in, several times over.
  const std::string name = "一二三四五六七八九x", phone = "一二三四五六七";
  const std::string one = record_file({{to_gbk(name), to_gbk(phone), to_gbk(phone), to_gbk(name)}});
  ASSERT_EQ(one.find('\0'), 19u);       // a full name
  ASSERT_EQ(one.find('\0', 20), 34u);   // a full first number
  std::string file, want = kCsvHeader;
  for (int i = 0; i < 3000; i++) {
    file += one;
    want += name + "," + phone + "," + phone + "," + name + "\r\n";
  }
  TempDir dir;
  RunResult r = convert({"-f", "csv", "-"}, dir.path, file);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.size(), want.size());
  EXPECT_TRUE(r.out == want);  // 300 KB: not printed when they differ
}

TEST(Convert, AutoTakesUtf8OnlyWhenEveryFieldIsUtf8) {
  const struct {
    const char *what;
    std::string name;                // the name's bytes in the file
    std::vector<std::string> args;   // -e, if any
    std::string want;                // the name as converted
  } kCases[] = {
      // C0 B4 would be an overlong '4' in UTF-8; ED A0 B0 a surrogate.
      {"GBK shaped like an overlong form", to_gbk("来"), {}, "来"},
      {"GBK shaped like a surrogate", to_gbk("頎啊"), {}, "頎啊"},
      {"UTF-8", "你好", {}, "你好"},
      // The GBK bytes of these three characters are the UTF-8 of 你好:
      // auto misreads them, -e gbk settles it.
      {"GBK that is also UTF-8", to_gbk("浣犲ソ"), {}, "你好"},
      {"GBK that is also UTF-8, -e gbk", to_gbk("浣犲ソ"), {"-e", "gbk"}, "浣犲ソ"},
      {"ASCII, -e gbk", "Li", {"-e", "gbk"}, "Li"},
  };
  TempDir dir;
  for (const auto &c : kCases) {
    std::vector<std::string> args = {"-f", "csv", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = convert(args, dir.path, record_file({{c.name, "1", "", "a"}}));
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, kCsvHeader + c.want + ",1,,a\r\n") << c.what;
  }
}

TEST(Convert, GbkCellsAtTheEdgesOfTheTable) {
  // 0x40 is the first trail byte (81 40 is U+4E02, FE 40 U+FA0C); 0x80
  // alone is the euro sign, never a lead byte, even before a byte that
  // could trail one (80 40 is € then @). GB18030 has no 0x80 of its own.
  const std::string file = record_file({{"\x81\x40\x80", "1", "", "\x80@x"},
                                        {"\xfe\x40\xa1\xa1", "2", "", "y"}});
  const std::string want =
      "[\n  {\"name\": \"丂€\", \"phone1\": \"1\", \"phone2\": \"\", \"email\": \"€@x\"},\n"
      "  {\"name\": \"\xef\xa8\x8c\xe3\x80\x80\", \"phone1\": \"2\", \"phone2\": \"\", \"email\": \"y\"}\n]\n";
  const char *const kEncodings[] = {"gbk", nullptr};
  for (const char *encoding : kEncodings) {
    TempDir dir;
    write_file(dir.path + "/file.txt", file);
    std::vector<std::string> args = {"-f", "json"};
    if (encoding != nullptr) args.insert(args.end(), {"-e", encoding});
    RunResult r = convert(args, dir.path);
    std::string what = encoding != nullptr ? encoding : "the guess";
    EXPECT_EQ(r.exit_status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, want) << what;
  }
}

TEST(Convert, NothingOfTheCLibrarysConverterIsUsed) {
  // GBK comes from the program's own table: a system without glibc's
  // converter modules (a minimal container, a static build) reads a GBK
  // file all the same. The trace shows that none is even looked for.
  if (under_wine()) GTEST_SKIP() << "strace cannot trace the Windows program";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"\xd5\xc5\xc8\xfd", "1", "", "a"}}));
  std::string trace = dir.path + "/trace";
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = {"GCONV_PATH=" + dir.path + "/none", "ASAN_OPTIONS=detect_leaks=0"};
  opt.wrapper = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat", "--"};
  opt.argv = {convert_bin(), "-f", "json"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\": \"张三\""), std::string::npos) << r.out;
  std::string log = read_file(trace);
  EXPECT_EQ(log.find("gconv"), std::string::npos) << log;
}

TEST(Convert, ControlCharactersAndLineBreaksInFields) {
  // The address book stores control bytes other than white space as it
  // stores any byte; white space itself only a hand-made file can hold.
  // The second record has each character that needs quoting or escaping
  // alone in a field, and the last control character, 1F. JSON escapes
  // them and CSV keeps them; a card leaves them out.
  const std::string file = record_file({{"a\x01" "b\x1b" "c\x7f", "1\r\n2", "3\r4", "x\ny\tz"},
                                         {"q\"q", "\x1f\b\f", "s;s", "b\\b,"}});
  const struct {
    const char *format;
    std::string want;
  } kCases[] = {
      {"json", "[\n  {\"name\": \"a\\u0001b\\u001bc\x7f\", \"phone1\": \"1\\r\\n2\", "
               "\"phone2\": \"3\\r4\", \"email\": \"x\\ny\\tz\"},\n"
               "  {\"name\": \"q\\\"q\", \"phone1\": \"\\u001f\\b\\f\", \"phone2\": \"s;s\", "
               "\"email\": \"b\\\\b,\"}\n]\n"},
      {"csv", kCsvHeader + "a\x01" "b\x1b" "c\x7f,\"1\r\n2\",\"3\r4\",\"x\ny\tz\"\r\n"
                           "\"q\"\"q\",\x1f\b\f,s;s,\"b\\b,\"\r\n"},
      // Left out of cards, with a word for each field that lost any.
      {"vcard4", crlf({"BEGIN:VCARD", "VERSION:4.0",
                       "UID:urn:uuid:7e1e50ce-4c69-55c2-935e-ce3f0939ce68",
                       "FN:abc", "N:;abc;;;", "TEL;TYPE=voice;PREF=1:12", "TEL;TYPE=voice:34",
                       "EMAIL:xyz", "END:VCARD",
                       "BEGIN:VCARD", "VERSION:4.0",
                       "UID:urn:uuid:ef0c0dea-c12c-57cb-96c4-3977740f0386", "FN:q\"q",
                       "N:;q\"q;;;", "TEL;TYPE=voice;PREF=1:s;s",
                       "EMAIL:b\\\\b\\,", "END:VCARD"})},
      {"vcard", crlf({"BEGIN:VCARD", "VERSION:3.0",
                      "UID:urn:uuid:7e1e50ce-4c69-55c2-935e-ce3f0939ce68",
                      "N;CHARSET=UTF-8:;abc;;;", "FN;CHARSET=UTF-8:abc", "TEL:12", "TEL:34",
                      "EMAIL;TYPE=INTERNET:xyz", "END:VCARD",
                      "BEGIN:VCARD", "VERSION:3.0",
                      "UID:urn:uuid:ef0c0dea-c12c-57cb-96c4-3977740f0386",
                      "N;CHARSET=UTF-8:;q\"q;;;", "FN;CHARSET=UTF-8:q\"q",
                      "TEL:s\\;s", "EMAIL;TYPE=INTERNET:b\\\\b\\,", "END:VCARD"})},
  };
  const std::string warnings =
      "addressbook-convert: record 1, name: control characters left out\n"
      "addressbook-convert: record 1, phone 1: control characters left out\n"
      "addressbook-convert: record 1, phone 2: control characters left out\n"
      "addressbook-convert: record 1, e-mail: control characters left out\n"
      "addressbook-convert: record 2, phone 1: control characters left out\n";
  TempDir dir;
  for (const auto &c : kCases) {
    RunResult r = convert({"-f", c.format, "-"}, dir.path, file);
    EXPECT_EQ(r.exit_status, 0) << c.format << ": " << r.err;
    EXPECT_EQ(r.out, c.want) << c.format;
    EXPECT_EQ(r.err, c.format[0] == 'v' ? warnings : "") << c.format;
  }
}

}  // namespace

// Folding cannot be reached through a record file, whose longest line is
// 58 octets, so the line writer is checked in-process.
TEST(VcardFolding, LongLinesFoldBetweenCharactersAndEscapes) {
  std::string chars;
  for (int i = 0; i < 30; i++) chars += "张";
  std::string xs(72, 'x');
  std::string x71(71, 'x');
  const struct {
    const char *what;
    std::string value;
    std::string want;
  } kCases[] = {
      // 5 + 23 * 3 = 74 octets: one more character would pass 75.
      {"three-byte characters", "ab" + chars,
       "FN:ab" + chars.substr(0, 69) + "\r\n " + chars.substr(69) + "\r\n"},
      // 3 + 71 = 74 octets: an escape's first octet would still fit, so
      // the escape goes whole to the next line.
      {"an escape at the limit", x71 + ",y", "FN:" + x71 + "\r\n \\,y\r\n"},
      {"a line break at the limit", x71 + "\ny", "FN:" + x71 + "\r\n \\ny\r\n"},
      {"exactly 75 octets", xs, "FN:" + xs + "\r\n"},
      // A continued line holds its leading space and 74 octets.
      {"two folds", std::string(200, 'x'),
       "FN:" + xs + "\r\n " + std::string(74, 'x') + "\r\n " + std::string(54, 'x') + "\r\n"},
  };
  for (const auto &c : kCases) {
    Output o;
    output_to_memory(&o);
    vcard_text_line(&o, "FN:", c.value.c_str());
    EXPECT_EQ(std::string(o.data, o.len), c.want) << c.what;
    output_discard(&o);
  }
}

// The edges of each UTF-8 form, which decide between UTF-8 and GBK. A GBK
// file can reach only some of them, so the check is run in-process.
TEST(ConvertUtf8, TheEdgesOfEveryForm) {
  const struct {
    const char *bytes;
    bool valid;
  } kCases[] = {
      {"\x7f", true},
      {"\x80", false},                  // a continuation byte first
      {"\xc1\xbf", false},              // U+007F, overlong
      {"\xc2\x80", true},               // U+0080
      {"\xe0\x9f\xbf", false},          // U+07FF, overlong
      {"\xe0\xa0\x80", true},           // U+0800
      {"\xed\x9f\xbf", true},           // U+D7FF
      {"\xed\xa0\x80", false},          // U+D800, a surrogate
      {"\xed\xbf\xbf", false},          // U+DFFF, a surrogate
      {"\xee\x80\x80", true},           // U+E000
      {"\xf0\x8f\xbf\xbf", false},      // U+FFFF, overlong
      {"\xf0\x90\x80\x80", true},       // U+10000
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"\xf4\x90\x80\x80", false},      // U+110000
      {"\xf5\x80\x80\x80", false},      // a lead byte UTF-8 never uses
      {"\xe4\xbd", false},              // cut off
      {"\xe4\xbd\x41", false},          // a continuation byte missing
  };
  for (const auto &c : kCases) {
    std::string s = std::string("a") + c.bytes + "b";
    EXPECT_EQ(valid_in(kUtf8, s.data(), s.size()), c.valid) << testing::PrintToString(s);
  }
}
