// addressbook-convert --from: other programs' contacts made a record
// file, run as the real program on real files. The fixtures under
// tests/import/ are written by hand in the shapes that phones and other
// programs export.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kPrefix = "addressbook-convert: ";

std::string encoded(const std::string &utf8, const char *to) { return to_encoding(utf8, to); }

// Every record of a record file, its fields up to their NULs.
Rows records_of(const std::string &file) {
  Rows rows;
  for (size_t i = 0; i + 70 <= file.size(); i += 70) rows.push_back(record_fields(file, i / 70));
  return rows;
}

// Runs --from with args on the file `name` holding bytes, in a fresh
// directory, the result to out.dat, which holds "keep" before: replaced
// (--replace), so that a refusal shows as "keep" left as it was.
struct Imported {
  RunResult run;     // the run
  std::string file;  // out.dat afterwards ("keep" when it was left alone)
};

Imported import(const std::string &name, const std::string &bytes,
                const std::vector<std::string> &args) {
  TempDir dir;
  write_file(dir.path + "/" + name, bytes);
  write_file(dir.path + "/out.dat", "keep");
  std::vector<std::string> full = args;
  full.insert(full.end(), {"--replace", "-o", "out.dat", name});
  Imported im;
  im.run = convert(full, dir.path);
  im.file = read_file(dir.path + "/out.dat");
  return im;
}

std::string fixture(const std::string &name) {
  return read_file(std::string(ADDRESSBOOK_TESTS_DIR) + "/import/" + name);
}

// A vCard 3.0 of the content lines given, CR LF after each.
std::string card3(const std::string &lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

TEST(Import, PhoneAndProgramExports) {
  const struct {
    const char *fixture;
    const char *from;
    Rows want;
    std::string left;
  } kCases[] = {
      {"android-2.1.vcf",
       "vcard",
       {{"欧阳娜娜", "+8613912345678", "010-6552-7788", "nana@example.cn"},
        {"李雷", "13800138000", "", ""},
        {"John Smith", "555-0100", "", "js@example.org"}},
       "1 number, 1 e-mail address, 1 address, 1 note"},
      {"ios-3.0.vcf",
       "vcard",
       {{"王小明", "+861088889999", "138 0013 8000", "xm@example.com"},
        {"Amélie Lefèvre", "01 23 45 67 89", "", ""}},
       "1 address, 1 photo, 1 birthday, 1 other value"},
      {"vcard-4.0.vcf",
       "vcard",
       {{"赵六", "+8613800138000", "+861012345678", "zl@home.example"}},
       "1 e-mail address, 1 note"},
      {"google.csv",
       "csv",
       {{"张三", "138 0013 8000", "139 0000 1111", "zs@example.com"},
        {"Anna Müller", "+49 30 1234567", "", ""}},
       "1 number, 1 e-mail address, 1 address, 1 note, 1 birthday"},
      {"google-old-gbk.csv",
       "csv",
       {{"刘备", "13912345678", "13800000000", "lb@example.cn"},
        {"关羽, 云长", "13700000000", "", ""}},
       "1 number"},
      {"outlook.csv",
       "csv",
       {{"Wei Chen", "139-0000-1111", "010-2222", "chen@example.com"},
        {"孙权", "0510-6666", "0510-7777", ""}},
       "1 number, 1 e-mail address, 1 address"},
  };
  for (const auto &c : kCases) {
    Imported im = import(c.fixture, fixture(c.fixture), {"--from", c.from, "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.fixture << "\n" << im.run.err;
    EXPECT_EQ(records_of(im.file), c.want) << c.fixture;
    EXPECT_EQ(im.run.err, kPrefix + c.fixture + ": left out, having no place in a record: " +
                              c.left + "\n")
        << c.fixture;
  }
  // The same contacts in a GBK record file.
  Imported gbk = import("a.vcf", fixture("android-2.1.vcf"), {"--from", "vcard", "-e", "gbk"});
  EXPECT_EQ(gbk.run.exit_status, 0);
  ASSERT_EQ(records_of(gbk.file).size(), 3u);
  EXPECT_EQ(records_of(gbk.file)[0][0], to_gbk("欧阳娜娜"));
}

TEST(Import, ACsvsColumnsWithoutAPlaceInARecordAreCounted) {
  // A company, a title, a web page or a nickname has no place in a
  // record: left out, and said so, as a vCard's ORG, TITLE or URL is.
  const struct {
    const char *what;
    std::string csv;
    const char *left;  // the end of the line that counts what was left out
  } kCases[] = {
      {"Google's newer columns",
       "First Name,Last Name,Nickname,Organization Name,Organization Title,Website 1 - Label,"
       "Website 1 - Value,Phone 1 - Value\nLi,Lei,Lei Lei,Acme,Boss,Work,https://acme.example,1\n",
       "4 other values"},
      {"Google's older ones",
       "Name,Organization 1 - Type,Organization 1 - Name,Organization 1 - Title,Phone 1 - Value\n"
       "Li Lei,Work,Acme,Boss,1\n",
       "2 other values"},
      {"Outlook's",
       "First Name,Last Name,Company,Department,Job Title,Web Page,Mobile Phone\n"
       "Lei,Li,Acme,Sales,Boss,https://acme.example,1\n",
       "4 other values"},
  };
  for (const auto &c : kCases) {
    Imported im = import("in.csv", c.csv, {"--from", "csv", "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.what << "\n" << im.run.err;
    EXPECT_EQ(records_of(im.file).size(), 1u) << c.what;
    EXPECT_EQ(im.run.err,
              kPrefix + "in.csv: left out, having no place in a record: " + c.left + "\n")
        << c.what;
  }
}

TEST(Import, WhatGoesIntoARecord) {
  const std::string gbk_semicolon = "\x81\x5c\\;x";  // 乗 in GBK, then an escaped ;
  const struct {
    const char *what;
    std::string card;
    std::vector<std::string> want;
  } kCases[] = {
      {"FN before N", card3("N:Family;Given;;;\r\nFN:Whole Name\r\nTEL:1\r\n"),
       {"Whole Name", "1", "", ""}},
      {"Chinese N: family, given, nothing between", card3("N:司马;懿;;;\r\nTEL:1\r\n"),
       {"司马懿", "1", "", ""}},
      {"Latin N: given, space, family", card3("N:Curie;Marie;;;\r\n"), {"Marie Curie", "", "", ""}},
      {"an empty FN gives way to N", card3("FN:\r\nN:Li;;;;\r\nTEL:1\r\n"), {"Li", "1", "", ""}},
      {"2.1 bare PREF",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:a\r\nTEL;HOME:1\r\nTEL;WORK:2\r\nTEL;CELL;PREF:3\r\n"
       "END:VCARD\r\n",
       {"a", "3", "1", ""}},
      {"3.0 type=pref in a list", card3("FN:a\r\nTEL;TYPE=home:1\r\nTEL;TYPE=\"cell,pref\":2\r\n"),
       {"a", "2", "1", ""}},
      {"4.0 the lowest PREF",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:a\r\nTEL;PREF=3:1\r\nTEL;PREF=2:2\r\nEMAIL:x@y\r\n"
       "EMAIL;PREF=1:p@q\r\nEND:VCARD\r\n",
       {"a", "2", "1", "p@q"}},
      {"no preference: the first two", card3("FN:a\r\nTEL:1\r\nTEL:2\r\nTEL:3\r\n"),
       {"a", "1", "2", ""}},
      {"a number that fits is kept as written", card3("FN:a\r\nTEL:+86 139 1234\r\n"),
       {"a", "+86 139 1234", "", ""}},
      {"one too long goes without its spaces, hyphens, dots and parentheses",
       card3("FN:a\r\nTEL:+86 (139) 1234.5678\r\n"), {"a", "+8613912345678", "", ""}},
      {"a tel: URI without tel:",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:a\r\nTEL;VALUE=uri:tel:+86-10-1234\r\nEND:VCARD\r\n",
       {"a", "+86-10-1234", "", ""}},
      {"3.0 escapes undone", card3("FN:a\\, b\\; c\\\\d\r\n"), {"a, b; c\\d", "", "", ""}},
      {"2.1 keeps its backslashes",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:a\\,b\r\nEND:VCARD\r\n", {"a\\,b", "", "", ""}},
      {"a fold that splits a character",
       card3("FN:\xe5\xbc\r\n \xa0\xe4\xb8\x89\r\n"), {"张三", "", "", ""}},
      {"a quoted-printable soft break inside a character",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=\r\n"
       "=A0=E4=B8=89\r\nEND:VCARD\r\n",
       {"张三", "", "", ""}},
      {"quoted-printable GB2312, as older Chinese phones write it",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=GB2312;ENCODING=QUOTED-PRINTABLE:=C0=EE;=C0=D7\r\n"
       "END:VCARD\r\n",
       {"李雷", "", "", ""}},
      {"GBK made UTF-8 before the escapes are undone",
       card3("FN;CHARSET=GBK:" + gbk_semicolon + "\r\n"), {"乗;x", "", "", ""}},
      {"undeclared GBK bytes", card3("FN:" + to_gbk("张三") + "\r\n"), {"张三", "", "", ""}},
      {"LF and CR line ends, lower-case names",
       "begin:vcard\nversion:3.0\rfn:a\r\ntel:1\nend:vcard\n", {"a", "1", "", ""}},
      {"quoted parameters with ; : and ,",
       card3("FN:a\r\nTEL;X-LABEL=\"a;b:c,d\";TYPE=cell:5\r\n"), {"a", "5", "", ""}},
  };
  for (const auto &c : kCases) {
    Imported im = import("in.vcf", c.card, {"--from", "vcard", "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.what << "\n" << im.run.err;
    Rows rows = records_of(im.file);
    ASSERT_EQ(rows.size(), 1u) << c.what << "\n" << im.run.err;
    EXPECT_EQ(rows[0], c.want) << c.what;
  }
}

// A record file of awkward values in the encoding named, and whether
// it could be made.
std::string awkward_file(const char *encoding) {
  Rows rows = {{"Zoë \"Q\", Jr.", "+86 10,5;5", "010\\123", "a;b,c@x.cn"},
               {"张三;李四", "138-0013-8000", "", "zs@example.com"},
               {"Müller\\Anna", "1", "2", ""},
               {"José Ñ", "", "", "only@mail"},
               // No name: a card shows the number or the e-mail instead.
               {"", "13900001111", "", "n@x.cn"},
               {"", "", "", "nameless@x.cn"}};
  if (std::string(encoding) == "GBK") rows[0][0] = "Zoé \"Q\", Jr.";  // GBK has no ë
  if (std::string(encoding) == "GBK") rows[3][0] = "José N";          // ... and no Ñ
  for (auto &r : rows)
    for (auto &f : r) f = encoded(f, encoding);
  return record_file(rows);
}

TEST(Import, EveryExportReadBackGivesTheSameFile) {
  const struct {
    const char *iconv_name;
    const char *option;
  } kEncodings[] = {{"UTF-8", "utf-8"}, {"GBK", "gbk"}, {"GB18030", "gb18030"}};
  const char *kFormats[] = {"vcard", "vcard4", "csv", "json", "vdir"};
  for (const auto &e : kEncodings) {
    std::string file = awkward_file(e.iconv_name);
    for (const char *fmt : kFormats) {
      std::string what = std::string(fmt) + " in " + e.iconv_name;
      TempDir dir;
      write_file(dir.path + "/file.txt", file);
      bool vdir = std::string(fmt) == "vdir";
      RunResult out = convert({"-f", fmt, "-e", e.option, "-o", "exported"}, dir.path);
      ASSERT_EQ(out.exit_status, 0) << what << "\n" << out.err;
      std::string from = std::string(fmt) == "vcard4" ? "vcard" : fmt;
      RunResult back =
          convert({"--from", from, "-e", e.option, "-o", "back.dat", "exported"}, dir.path);
      EXPECT_EQ(back.exit_status, 0) << what << "\n" << back.err;
      EXPECT_EQ(back.err, "") << what;
      std::string got = read_file(dir.path + "/back.dat");
      if (!vdir) {
        EXPECT_EQ(got, file) << what;
      } else {
        // In the order of the cards' file names: the same records.
        Rows want = records_of(file), have = records_of(got);
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        EXPECT_EQ(have, want) << what;
      }
    }
  }
}

TEST(Import, WhatCannotBeHeldIsNamedAndNothingWritten) {
  std::string many;
  for (int i = 1; i <= 22; i++) many += card3("FN:p" + std::to_string(i) + "\r\nTEL:1\r\n");
  const struct {
    const char *what;
    std::string card;
    std::vector<std::string> args;
    std::string message;  // before the last line
  } kCases[] = {
      {"a name too long", card3("FN:一二三四五六七\r\n"), {"-e", "utf-8"},
       "card 1 (一二三四五六七), name: 21 bytes in UTF-8, too long for the 19 it holds (14 in "
       "GBK: a GBK book holds it, -e gbk)\n"},
      {"the same name fits in GBK", card3("FN:一二三四五六七\r\nN:x;;;;\r\nTEL:1\r\n" "TEL:x123456789012345\r\n"),
       {"-e", "gbk"},
       "card 1 (一二三四五六七), phone 2: 16 bytes in GBK: too long for the 14 it holds\n"},
      {"a character GBK does not have", card3("FN:a😀\r\n"), {"-e", "gbk"},
       "card 1 (a😀), name: a character GBK does not have (5 bytes in UTF-8: a UTF-8 book holds "
       "it, -e utf-8)\n"},
      {"more than 20 contacts", many, {"-e", "utf-8"},
       "card 21 (p21): more than the 20 contacts the address book holds\n" + kPrefix +
           "in.vcf: card 22 (p22): more than the 20 contacts the address book holds\n"},
  };
  for (const auto &c : kCases) {
    std::vector<std::string> args = {"--from", "vcard"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Imported im = import("in.vcf", c.card, args);
    EXPECT_EQ(im.run.exit_status, 1) << c.what;
    std::string n = c.what == std::string("more than 20 contacts") ? "2 contacts" : "1 contact";
    EXPECT_EQ(im.run.err, kPrefix + "in.vcf: " + c.message + kPrefix + "in.vcf: nothing written: " +
                              n + " cannot be held in a record file (--skip writes the others)\n")
        << c.what;
    EXPECT_EQ(im.file, "keep") << c.what;
  }
}

TEST(Import, BadInputIsRefusedNamingTheLine) {
  const struct {
    const char *what;
    const char *from;
    std::string input;
    std::string message;
  } kCases[] = {
      {"not a vCard", "vcard", "hello\r\n", "line 1: not a vCard: a line outside BEGIN:VCARD and END:VCARD"},
      {"an empty file", "vcard", "", "not a vCard: no BEGIN:VCARD"},
      {"a card without its END", "vcard", card3("FN:a\r\n") + "BEGIN:VCARD\r\nFN:b\r\n",
       "line 5: card 2: card without its END:VCARD"},
      {"a line without a colon", "vcard", card3("FN:a\r\nnonsense\r\n"),
       "line 4: card 1: not a vCard line: no colon"},
      {"bytes in no encoding", "vcard", card3("FN:\xff\xfe\r\n"),
       "line 3: card 1: a value neither UTF-8 nor GB18030"},
      {"an unknown charset", "vcard", card3("FN;CHARSET=KOI8-R:a\r\n"),
       "line 3: card 1: a charset this program does not know"},
      {"a CSV header of nothing we know", "csv", "Foo,Bar\r\n1,2\r\n",
       "line 1: not a CSV file of contacts: its header names no column of a name, a number or "
       "an e-mail address"},
      {"a quote never closed", "csv", "Name,Phone 1 - Value\r\na,1\r\n\"b,2\r\n",
       "line 3: row 2: a quote that is never closed"},
      {"CSV bytes in no encoding", "csv", "Name\r\na\r\n\xff\r\n",
       "line 3: bytes neither UTF-8 nor GBK nor GB18030"},
      {"not JSON", "json", "{\"name\": \"a\"}", "line 1: not a JSON array of contacts"},
      {"a JSON string not closed", "json", "[\n {\"name\": \"a}",
       "line 2: a string without its closing quote"},
      {"a line break inside a JSON string", "json", "[{\"name\": \"a\n\"}]",
       "line 1: a control character inside a string"},
      {"a JSON contact that is not an object", "json", "[{\"name\": \"a\"},\n 5]",
       "line 2: contact 2: not an object"},
  };
  for (const auto &c : kCases) {
    Imported im = import("in", c.input, {"--from", c.from, "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 1) << c.what;
    EXPECT_EQ(im.run.err, kPrefix + "in: " + c.message + "\n") << c.what;
    EXPECT_EQ(im.file, "keep") << c.what;
  }
}

TEST(Import, SkipWritesWhatFitsAndNamesTheRest) {
  std::string input = card3("FN:good one\r\nTEL:1\r\n") + card3("FN:一二三四五六七\r\n") +
                      card3("FN:broken\r\nno colon here\r\n") + card3("ADR:;;street;;;;\r\n") +
                      card3("FN:good two\r\nTEL:2\r\n");
  Imported im = import("in.vcf", input, {"--from", "vcard", "-e", "utf-8", "--skip"});
  EXPECT_EQ(im.run.exit_status, 0);
  EXPECT_EQ(records_of(im.file), (Rows{{"good one", "1", "", ""}, {"good two", "2", "", ""}}));
  EXPECT_EQ(im.run.err,
            kPrefix + "in.vcf: card 2 (一二三四五六七), name: 21 bytes in UTF-8, too long for the 19 "
                      "it holds (14 in GBK: a GBK book holds it, -e gbk); left out\n" +
                kPrefix + "in.vcf: line 13: card 3: not a vCard line: no colon; left out\n" +
                kPrefix + "in.vcf: card 4: nothing in it a record holds; left out\n" + kPrefix +
                "in.vcf: left out, having no place in a record: 1 address\n");

  // The first 20 of more.
  std::string many;
  for (int i = 1; i <= 21; i++) many += card3("FN:p" + std::to_string(i) + "\r\n");
  Imported first = import("in.vcf", many, {"--from", "vcard", "--skip", "-e", "utf-8"});
  EXPECT_EQ(first.run.exit_status, 0);
  EXPECT_EQ(first.file.size(), 20u * 70);
  EXPECT_EQ(first.run.err,
            kPrefix + "in.vcf: card 21 (p21): more than the 20 contacts the address book holds; left out\n");

  // No good card at all: still refused.
  Imported none = import("in.vcf", card3("x\r\n") + card3("y\r\n"), {"--from", "vcard", "--skip"});
  EXPECT_EQ(none.run.exit_status, 1);
  EXPECT_EQ(none.file, "keep");
  EXPECT_EQ(none.run.err, kPrefix + "in.vcf: line 3: card 1: not a vCard line: no colon; left out\n" +
                              kPrefix + "in.vcf: line 7: card 2: not a vCard line: no colon; left out\n" +
                              kPrefix + "in.vcf: no contact in it is without a fault; nothing written\n");
}

TEST(Import, UsageErrorsMakeNothing) {
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {"no -o", {"--from", "vcard", "in.vcf"}, "--from needs -o FILE, the record file to make"},
      {"-o -", {"--from", "vcard", "-o", "-", "in.vcf"}, "--from needs -o FILE, the record file to make"},
      {"with -f", {"--from", "csv", "-f", "json", "-o", "x", "in.vcf"}, "--from and -f exclude one another"},
      {"--skip alone", {"--skip", "-o", "x"}, "--skip goes with --from"},
      {"a format it cannot read", {"--from", "xlsx", "-o", "x"}, "--from reads vcard, vdir, csv or json, not xlsx"},
      {"-o naming the input", {"--from", "vcard", "-o", "./in.vcf", "in.vcf"},
       "-o ./in.vcf is the input file itself; it would be lost"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/in.vcf", card3("FN:a\r\n"));
    RunResult r = convert(c.args, dir.path);
    EXPECT_EQ(r.exit_status, 2) << c.what;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kPrefix + c.message + "\n") << c.what;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.vcf"}) << c.what;
    EXPECT_EQ(read_file(dir.path + "/in.vcf"), card3("FN:a\r\n")) << c.what;
  }
}

TEST(Import, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 20; i++) input += card3("FN:p" + std::to_string(i) + "\r\nTEL:1\r\n");
  write_file(dir.path + "/in.vcf", input);
  write_file(dir.path + "/out.dat", "keep");
  RunOptions opt;
  opt.cwd = dir.path;
  opt.file_size_limit = 700;  // half the records
  opt.argv = {convert_bin(), "--from", "vcard", "--replace", "-o", "out.dat", "in.vcf"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "out.dat: File too large\n");
  EXPECT_EQ(read_file(dir.path + "/out.dat"), "keep");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"in.vcf", "out.dat"}));
}

TEST(Import, StandardInputWhenNoInputIsNamed) {
  TempDir dir;
  RunResult r = convert({"--from", "json", "-e", "utf-8", "-o", "out.dat"}, dir.path,
                        "[{\"name\": \"\\u5f20\\u4e09\", \"phone1\": \"1\", \"phone2\": \"\", "
                        "\"email\": \"a@b\", \"note\": [1, {\"x\": null}]}]");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")), (Rows{{"张三", "1", "", "a@b"}}));
}

TEST(Import, ACardDirectoryInNameOrderRegularFilesOnly) {
  TempDir dir;
  std::string d = dir.path + "/cards";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  write_file(d + "/b.vcf", card3("FN:second\r\n"));
  write_file(d + "/a.vcf", card3("FN:first\r\n"));
  write_file(d + "/B.vcf", card3("FN:upper case first\r\n"));
  write_file(d + "/notes.txt", "not a card");
  write_file(dir.path + "/outside.vcf", card3("FN:never read\r\n"));
  ASSERT_EQ(symlink("../outside.vcf", (d + "/link.vcf").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/fifo.vcf").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/dir.vcf").c_str(), 0700), 0);

  RunResult refused = convert({"--from", "vdir", "-e", "utf-8", "-o", "out.dat", "cards"}, dir.path);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(read_file(dir.path + "/out.dat"), "");
  EXPECT_EQ(refused.err, kPrefix + "cards/dir.vcf: a directory, not a card\n");

  RunResult r = convert({"--from", "vdir", "--skip", "-e", "utf-8", "-o", "out.dat", "cards"},
                        dir.path);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")),
            (Rows{{"upper case first", "", "", ""}, {"first", "", "", ""}, {"second", "", "", ""}}));
  EXPECT_EQ(r.err, kPrefix + "cards/dir.vcf: a directory, not a card; left out\n" + kPrefix +
                       "cards/fifo.vcf: not a regular file; left out\n" + kPrefix +
                       "cards/link.vcf: a symbolic link, which is not followed; left out\n");
}

// A reader that went back over a long line, or held it, would take
// minutes here (run_program gives up after 20 seconds) or show in the
// memory.
TEST(Import, APhotoOfTenMegabytesIsPassedOverNotHeld) {
  TempDir dir;
  std::string photo(10 * 1024 * 1024, 'A');
  std::string folded;
  for (size_t i = 0; i < photo.size(); i += 74) folded += "\r\n " + photo.substr(i, 74);
  write_file(dir.path + "/in.vcf", card3("FN:a\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + folded.substr(3) +
                                         "\r\nTEL:1\r\n"));
  RunResult r = convert({"--from", "vcard", "-e", "utf-8", "-o", "out.dat", "in.vcf"}, dir.path);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")), (Rows{{"a", "1", "", ""}}));
#ifndef ADDRESSBOOK_SANITIZED
  // The input is held once, the photo never a second time. (The
  // sanitizers' own memory would count too.)
  if (!under_wine() && getenv("ADDRESSBOOK_TEST_RUNNER") == nullptr) {
    EXPECT_LT(r.max_rss_kb, 2 * 10 * 1024 + 30 * 1024);
  }
#endif
}

TEST(Import, CsvReadAsPythonsCsvModuleReadsIt) {
  REQUIRE_WORKING("python3", "python3 -c 'import csv'");
  const struct {
    const char *codec;
    const char *option;
  } kEncodings[] = {{"utf-8-sig", "utf-8"}, {"utf-8", "utf-8"}, {"gbk", "gbk"}};
  for (const auto &e : kEncodings) {
    TempDir dir;
    // Random short fields of quotes, commas, line breaks, Chinese and
    // accented letters, written by Python's csv module, read back by it.
    std::string script =
        "import csv, random, sys\n"
        "random.seed(7)\n"
        "alpha = ['a', 'b', ',', '\"', '\\n', '\\r\\n', ' ', '张', 'é', ';', '\\\\']\n"
        "def field(n): return ''.join(random.choice(alpha) for _ in range(random.randint(0, n)))\n"
        "rows = [['Name', 'Phone 1 - Value', 'Phone 2 - Value', 'E-mail 1 - Value']]\n"
        "for i in range(20): rows.append([field(5) + 'x', field(4) + '1', field(4), field(5)])\n"
        "with open('in.csv', 'w', newline='', encoding='" + std::string(e.codec) + "') as f:\n"
        "    csv.writer(f).writerows(rows)\n"
        "with open('in.csv', newline='', encoding='" + std::string(e.codec) + "') as f:\n"
        "    for r in list(csv.reader(f))[1:]:\n"
        "        sys.stdout.buffer.write(('\\0'.join(r) + '\\0\\1').encode('utf-8'))\n";
    write_file(dir.path + "/make.py", script);
    int status = 0;
    std::string want = shell_output("cd '" + dir.path + "' && python3 make.py", &status);
    ASSERT_EQ(status, 0);
    RunResult r = convert({"--from", "csv", "-e", "utf-8", "-o", "out.dat", "in.csv"}, dir.path);
    EXPECT_EQ(r.exit_status, 0) << e.codec << "\n" << r.err;
    std::string have;
    for (const auto &row : records_of(read_file(dir.path + "/out.dat"))) {
      for (const auto &f : row) have += f + '\0';
      have += '\1';
    }
    EXPECT_EQ(have, want) << e.codec;
  }
}

}  // namespace

namespace {

TEST(Import, WithoutEncodingTheConsolesAsTheAddressBookWouldSave) {
  if (gbk_console().empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  TempDir dir;
  write_file(dir.path + "/in.vcf", card3("FN:张三\r\nTEL:1\r\n") + card3("FN:王😀\r\n"));
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = gbk_console();
  opt.argv = {convert_bin(), "--from", "vcard", "--skip", "-o", "out.dat", "in.vcf"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")),
            (Rows{{to_gbk("张三"), "1", "", ""}}));
  // A name the console cannot show is left out of the message.
  EXPECT_EQ(r.err, kPrefix + to_gbk("in.vcf: 名片 2，姓名：含有 GBK 中没有的字符（7 字节，按 "
                                    "UTF-8：UTF-8 的通讯录放得下，-e utf-8）；已略去\n"));
}

}  // namespace
