// addressbook-convert --from: other programs' contacts made a record
// file, run as the real program on real files. The fixtures under
// tests/import/ are written by hand in the shapes that phones and other
// programs export.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec.h"
#include "convert_fixtures.h"
#include "name_corpus.h"
#include "read/words.h"
#include "support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The checks below compare standard error whole, so a message of several lines needs this prefix
// in front of each of them.
const std::string kPrefix = "addressbook-convert: ";

std::string encoded(const std::string &utf8, const char *to) { return to_encoding(utf8, to); }

// Every record of a record file, its fields up to their NULs.
Rows records_of(const std::string &file) {
  // A tail shorter than 70 bytes gives no row, so the 4 bytes "keep" that import() puts in out.dat
  // come back as no records, not as a broken one.
  Rows rows;
  for (size_t i = 0; i + 70 <= file.size(); i += 70) rows.push_back(record_fields(file, i / 70));
  return rows;
}

// Runs --from with args on the file `name` holding bytes, in a fresh
// directory, the result to out.dat, which holds "keep" before: replaced
// (--replace), so that a refusal shows as "keep" left as it was.
struct Imported {
  // Status and messages, which the tests compare byte for byte.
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

// Each fixture must give the exact rows in their order, and one line that sums up over the whole
// file what a record has no place for. Values left out are no failure: the exit status stays 0.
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
    // -e names the encoding of the record file to make, not that of the input. The program has to
    // find out the input's encoding by itself, so UTF-8 rows are wanted from every fixture here.
    Imported im = import(c.fixture, fixture(c.fixture), {"--from", c.from, "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.fixture << "\n" << im.run.err;
    EXPECT_EQ(records_of(im.file), c.want) << c.fixture;
    EXPECT_EQ(im.run.err, kPrefix + c.fixture + ": left out, having no place in a record: " +
                              c.left + "\n")
        << c.fixture;
  }
  // The same contacts in a GBK record file.
  Imported gbk = import("a.vcf", fixture("android-2.1.vcf"), {"--from", "vcard", "-e", "gbk"});
  // The size is asserted before a row is indexed, since a failed import leaves "keep" and so no
  // row 0 to look at.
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
  // A column that just labels another is not counted. In the first case the nickname, Acme, Boss
  // and the address of the page make 4, without the "Work" of Website 1 - Label; in the second,
  // Acme and Boss make 2, without the "Work" of Organization 1 - Type.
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
  // The second byte of this GBK character is 0x5C, the code of a backslash. The bytes therefore
  // hold two backslashes in a row, of which just the second starts an escape; the value wanted is
  // the character, a plain semicolon and x.
  const std::string gbk_semicolon = "\x81\x5c\\;x";  // 乗 in GBK, then an escaped ;
  const struct {
    const char *what;
    std::string card;
    // Name, first number, second number and e-mail address, in the order of a record's fields; an
    // empty string where the card has nothing for one.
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
  // Preference picks the first number, then the order in the card fills the second: with PREF on
  // the last of 1, 2, 3 the record gets 3 and 1, and 2 is left out. In the 4.0 case PREF=2 beats
  // PREF=3, and an address with PREF=1 beats one with none. A number field holds 14 bytes: "+86
  // (139) 1234.5678" has 19, so it is stripped to the 14 of "+8613912345678", while the 12 of "+86
  // 139 1234" stay as written.
  for (const auto &c : kCases) {
    Imported im = import("in.vcf", c.card, {"--from", "vcard", "-e", "utf-8"});
    // Standard error is shown on failure but not compared, because some of these cards hold a
    // third number or another value that is reported as left out.
    EXPECT_EQ(im.run.exit_status, 0) << c.what << "\n" << im.run.err;
    Rows rows = records_of(im.file);
    // A fatal check, as rows[0] is read next; it ends the whole test, so the cases after a failing
    // one do not run.
    ASSERT_EQ(rows.size(), 1u) << c.what << "\n" << im.run.err;
    EXPECT_EQ(rows[0], c.want) << c.what;
  }
}

// A record file of awkward values in the encoding named, and whether
// it could be made.
std::string awkward_file(const char *encoding) {
  // Quotes, commas, semicolons and backslashes are what the export formats have to quote or
  // escape, so each of them stands inside a value here, in numbers and e-mail addresses too. Every
  // value must still fit its field in each encoding used.
  Rows rows = {{"Zoë \"Q\", Jr.", "+86 10,5;5", "010\\123", "a;b,c@x.cn"},
               {"张三;李四", "138-0013-8000", "", "zs@example.com"},
               {"Müller\\Anna", "1", "2", ""},
               {"José Ñ", "", "", "only@mail"},
               // No name: a card shows the number or the e-mail instead.
               {"", "13900001111", "", "n@x.cn"},
               {"", "", "", "nameless@x.cn"}};
  // Rows 0 and 3 are picked by position, so a row added above them would put the replacements in
  // the wrong place. Both have to happen while the values are still UTF-8, before the loop below
  // converts them.
  if (std::string(encoding) == "GBK") rows[0][0] = "Zoé \"Q\", Jr.";  // GBK has no ë
  if (std::string(encoding) == "GBK") rows[3][0] = "José N";          // ... and no Ñ
  for (auto &r : rows)
    for (auto &f : r) f = encoded(f, encoding);
  return record_file(rows);
}

// The file goes out in each format and encoding and is read back with the same encoding. An escape
// that one direction writes and the other does not undo shows up as a changed record.
TEST(Import, EveryExportReadBackGivesTheSameFile) {
  const struct {
    // Two spellings of one encoding: this one goes to the conversion and is compared with "GBK" in
    // awkward_file(), so its case matters; the other is the value of -e.
    const char *iconv_name;
    const char *option;
  } kEncodings[] = {{"UTF-8", "utf-8"}, {"GBK", "gbk"}, {"GB18030", "gb18030"}};
  const char *kFormats[] = {"vcard", "vcard4", "csv", "json", "vdir"};
  for (const auto &e : kEncodings) {
    std::string file = awkward_file(e.iconv_name);
    for (const char *fmt : kFormats) {
      std::string what = std::string(fmt) + " in " + e.iconv_name;
      TempDir dir;
      // The export below names no input file; this is the one file in the directory for it to
      // find.
      write_file(dir.path + "/file.txt", file);
      bool vdir = std::string(fmt) == "vdir";
      RunResult out = convert({"-f", fmt, "-e", e.option, "-o", "exported"}, dir.path);
      ASSERT_EQ(out.exit_status, 0) << what << "\n" << out.err;
      // The two vCard versions are separate formats to write but one format to read, where the
      // card's VERSION line tells them apart.
      std::string from = std::string(fmt) == "vcard4" ? "vcard" : fmt;
      RunResult back =
          convert({"--from", from, "-e", e.option, "-o", "back.dat", "exported"}, dir.path);
      EXPECT_EQ(back.exit_status, 0) << what << "\n" << back.err;
      // Nothing may be reported as left out or changed, not even for the records without a name,
      // whose cards show a number or an e-mail address in its place.
      EXPECT_EQ(back.err, "") << what;
      std::string got = read_file(dir.path + "/back.dat");
      // For a single exported file the comparison is of raw bytes, so the order of the records and
      // the padding of their fields must come back as well.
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
      {"a card without its END", "vcard", card3("FN:a\r\n") + "BEGIN:VCARD\r\nFN:b\r\n",
       "line 5: card 2: card without its END:VCARD"},
      {"a line without a colon", "vcard", card3("FN:a\r\nnonsense\r\n"),
       "line 4: card 1: not a vCard line: no colon"},
      {"bytes in no encoding", "vcard", card3("FN:\xff\xfe\r\n"),
       "line 3: card 1: a value neither UTF-8 nor GB18030 nor Windows-1252: --charset ENC says "
       "what the input is"},
      {"a charset the system does not have", "vcard", card3("FN;CHARSET=X-FOO:a\r\n"),
       "line 3: card 1: CHARSET=X-FOO: a charset this system cannot convert"},
      {"a CSV header of nothing we know", "csv", "Foo,Bar\r\n1,2\r\n",
       "line 1: not a CSV file of contacts: its header names no column of a name, a number or "
       "an e-mail address"},
      {"a quote never closed", "csv", "Name,Phone 1 - Value\r\na,1\r\n\"b,2\r\n",
       "line 3: row 2: a quote that is never closed"},
      {"CSV bytes in no encoding", "csv", "Name\r\na\r\n\xff\r\n",
       "line 3: bytes neither UTF-8 nor GBK nor GB18030 nor Windows-1252: --charset ENC says "
       "what the input is"},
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
    // Status 2 is for a wrong command line, 1 for input or output that failed.
    EXPECT_EQ(r.exit_status, 2) << c.what;
    // Just the first line is compared, so more text may follow it. If there is no line end at all,
    // npos + 1 wraps to 0, the substring is empty and the check fails as it should.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), kPrefix + c.message + "\n") << c.what;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.vcf"}) << c.what;
    // This matters most for -o ./in.vcf, which names the input by another spelling: the program
    // has to see that both are one file before it opens it for writing.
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
  // The third argument is the program's standard input. The doubled backslashes reach it as JSON
  // escapes, 5f20 and 4e09 being the two characters of the name. The key "note" is unknown and its
  // value nested, and it has to be passed over without upsetting the rest.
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
  // Order is by byte value, where B comes before a, so this card is the first record although
  // b.vcf differs from it in case alone.
  write_file(d + "/B.vcf", card3("FN:upper case first\r\n"));
  write_file(d + "/notes.txt", "not a card");
  write_file(dir.path + "/outside.vcf", card3("FN:never read\r\n"));
  // The target is relative to the cards directory, so the link does lead to a readable card; its
  // absence from the result shows that it was not followed, not that it was broken.
  ASSERT_EQ(symlink("../outside.vcf", (d + "/link.vcf").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a program
  // that opened it before looking at its type could hang.
  ASSERT_EQ(mkfifo((d + "/fifo.vcf").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/dir.vcf").c_str(), 0700), 0);

  RunResult refused = convert({"--from", "vdir", "-e", "utf-8", "-o", "out.dat", "cards"}, dir.path);
  EXPECT_EQ(refused.exit_status, 1);
  // Unlike in import(), no out.dat was put here first, so the check is for no content rather than
  // for "keep".
  EXPECT_EQ(read_file(dir.path + "/out.dat"), "");
  EXPECT_EQ(refused.err, kPrefix + "cards/dir.vcf: a directory, not a card\n");

  RunResult r = convert({"--from", "vdir", "--skip", "-e", "utf-8", "-o", "out.dat", "cards"},
                        dir.path);
  EXPECT_EQ(r.exit_status, 0);
  // Neither the records nor the messages mention notes.txt: a file without the .vcf suffix is
  // passed over in silence.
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
  // A space and 74 characters make lines of 75 bytes. Each piece starts with its own line break
  // and space, so the first 3 bytes are cut off below to let the first piece follow the colon
  // directly.
  for (size_t i = 0; i < photo.size(); i += 74) folded += "\r\n " + photo.substr(i, 74);
  write_file(dir.path + "/in.vcf", card3("FN:a\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + folded.substr(3) +
                                         "\r\nTEL:1\r\n"));
  RunResult r = convert({"--from", "vcard", "-e", "utf-8", "-o", "out.dat", "in.vcf"}, dir.path);
  EXPECT_EQ(r.exit_status, 0);
  // The number after the photo shows that the reader found where the folded value ends.
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")), (Rows{{"a", "1", "", ""}}));
#ifndef ADDRESSBOOK_SANITIZED
  // The input is held once, the photo never a second time. (The
  // sanitizers' own memory would count too.)
  if (!under_wine() && getenv("ADDRESSBOOK_TEST_RUNNER") == nullptr) {
    // The bound is 20480 + 30720 = 51200 KB: twice the photo's size and 30 MB for the program
    // itself.
    EXPECT_LT(r.max_rss_kb, 2 * 10 * 1024 + 30 * 1024);
  }
#endif
}

TEST(Import, CsvReadAsPythonsCsvModuleReadsIt) {
  REQUIRE_WORKING("python3", "python3 -c 'import csv'");
  const struct {
    // utf-8-sig puts a byte order mark before the header, which must not become part of the first
    // column's name.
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
    // The fixed seed gives the same rows on each run and for each codec. Lengths are kept within a
    // record: the widest item is 3 bytes in UTF-8, so a name has at most 5 * 3 + 1 = 16 of its 19
    // and a number at most 4 * 3 + 1 = 13 of its 14. The x and the 1 at the ends keep the name and
    // first number from being empty, and 20 rows are as many as fit.
    write_file(dir.path + "/make.py", script);
    int status = 0;
    std::string want = shell_output("cd '" + dir.path + "' && python3 make.py", &status);
    ASSERT_EQ(status, 0);
    // The records are made in UTF-8 whatever codec the CSV file has, because the script prints its
    // own reading of the rows in UTF-8.
    RunResult r = convert({"--from", "csv", "-e", "utf-8", "-o", "out.dat", "in.csv"}, dir.path);
    EXPECT_EQ(r.exit_status, 0) << e.codec << "\n" << r.err;
    std::string have;
    for (const auto &row : records_of(read_file(dir.path + "/out.dat"))) {
      // A NUL after each field and a \1 after each row, as the script prints them, since the
      // values may hold commas and line breaks. It has to be the character '\0': the string "\0"
      // would append nothing.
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

// ---- Every shape peers read (the kinds of contacts that came in wrong) ----

namespace {

// A vCard 2.1 of the content lines given, CR LF after each.
std::string card21(const std::string &lines) {
  return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + lines + "END:VCARD\r\n";
}

// The line --from writes for what a record has no room for, or "" for none.
std::string left_line(const std::string &input, const std::string &left) {
  return left.empty() ? "" : kPrefix + input + ": left out, having no place in a record: " + left + "\n";
}

TEST(Import, EveryShapePeersWrite) {
  const struct {
    const char *fixture;  // in tests/import/, written in the shape its source writes
    const char *from;
    Rows want;
    std::string left;  // what is counted as left out
  } kCases[] = {
      // Thunderbird: Display Name, Primary and Secondary Email; numbers
      // mobile, home, work; Fax and Pager counted among what is left out.
      {"thunderbird.csv", "csv",
       {{"Zhang San", "13800138000", "010-87654321", "zs@x.cn"}, {"李四", "021-5555", "", "ls@x.cn"}},
       "2 numbers, 1 e-mail address, 1 other value"},
      // Chinese mail programs' and phones' headers, GBK as Excel saves it.
      {"chinese-headers-gbk.csv", "csv",
       {{"王五", "13912345678", "010-1234", "ww@x.cn"}, {"赵六", "0510-7777", "", ""}},
       "1 number"},
      {"chinese-headers.csv", "csv", {{"欧阳修", "13700000000", "021-1234", "oyx@x.cn"}}, ""},
      // A plain header, in any case.
      {"plain.csv", "csv", {{"Zhang San", "010-12345678", "", "zs@x.cn"}}, ""},
      // Outlook's "Unicode text": tab-separated UTF-16 LE.
      {"outlook-unicode.txt", "csv",
       {{"Wei Chen", "139-0000-1111", "", "chen@example.com"}, {"孙权", "0510-6666", "", ""}}, ""},
      // UTF-16 cards: LE with its byte order mark, BE without one; a UTF-8
      // byte order mark.
      {"outlook-utf16le.vcf", "vcard", {{"张三", "13800138000", "", "zs@example.com"}}, ""},
      {"utf16be-no-bom.vcf", "vcard", {{"张三", "13800138000", "", "zs@example.com"}}, ""},
      {"bom.vcf", "vcard", {{"王小明", "+861088889999", "", ""}}, ""},
      // iOS 5 and 6: CR CR LF, a folded line among them.
      {"ios5-crcrlf.vcf", "vcard", {{"王小明", "138 0013 8000", "", "xm@example.com"}}, ""},
      // Blanks around BEGIN:VCARD and END:VCARD, and in lower case.
      {"blanks-begin-end.vcf", "vcard",
       {{"Amélie Lefèvre", "01 23 45 67 89", "", ""}, {"Li Lei", "", "", ""}}, ""},
      // A 2.1 AGENT's nested card: left out, counted.
      {"agent-2.1.vcf", "vcard", {{"Wei Chen", "010-2222", "", "chen@example.com"}},
       "1 other value"},
      // White space around a value goes, inside it stays.
      {"blanks-around-values.vcf", "vcard", {{"Zhang San", "010 1234", "", "zs@x.cn"}}, ""},
      // A 2.1 photo whose base64 lost its indent, ended by a blank line.
      {"photo-2.1-no-indent.vcf", "vcard", {{"李雷", "13800138000", "", ""}}, "1 photo"},
      // Undeclared 8-bit text in Windows-1252: an "@" is not eaten.
      {"windows-1252.vcf", "vcard", {{"Jörg Müller", "+491701234567", "", "jö@x.de"}}, ""},
      {"windows-1252.csv", "csv",
       {{"Zoë Dupont", "0612345678", "", "zoe@x.fr"}, {"François Martin", "0698765432", "", ""}},
       ""},
  };
  for (const auto &c : kCases) {
    Imported im = import(c.fixture, fixture(c.fixture), {"--from", c.from, "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.fixture << "\n" << im.run.err;
    EXPECT_EQ(records_of(im.file), c.want) << c.fixture;
    EXPECT_EQ(im.run.err, left_line(c.fixture, c.left)) << c.fixture;
  }
}

// A line that cannot be read costs the property a record never holds, and
// the card when it could be one a record holds.
TEST(Import, ABrokenLineCostsOnlyWhatARecordNeverHolds) {
  const struct {
    const char *what;
    std::string card;
    Rows want;
    std::string err;
  } kCases[] = {
      {"after a note", card21("FN:a\r\nNOTE:one\r\nand more\r\nTEL:1\r\n"), {{"a", "1", "", ""}},
       left_line("in.vcf", "1 note")},
      {"after an X- property", card3("FN:a\r\nX-FOO:one\r\nbroken\r\nTEL:1\r\n"),
       {{"a", "1", "", ""}}, left_line("in.vcf", "1 other value")},
      {"after a number", card21("FN:a\r\nTEL:1\r\n23\r\n"), {},
       kPrefix + "in.vcf: line 5: card 1: not a vCard line: no colon\n"},
      {"a charset the system lacks, on a photo", card21("FN:a\r\nPHOTO;CHARSET=X-FOO:x\r\n"),
       {{"a", "", "", ""}}, left_line("in.vcf", "1 photo")},
  };
  for (const auto &c : kCases) {
    Imported im = import("in.vcf", c.card, {"--from", "vcard", "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, c.want.empty() ? 1 : 0) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(records_of(im.file), c.want) << c.what;
    }
    EXPECT_EQ(im.run.err, c.err) << c.what;
  }
}

TEST(Import, DeclaredAndGuessedCharsets) {
  const struct {
    const char *what;
    const char *from;
    std::string input;
    std::vector<std::string> args;  // more than --from and -e utf-8
    std::string want;  // the name, in UTF-8; "" when refused
    std::string err;   // when refused
    bool system;       // needs the system's converter
  } kCases[] = {
      // Declared: the system's converter, the GB charsets the program's own.
      {"Shift_JIS as code page 932", "vcard",
       card21("FN;CHARSET=SHIFT_JIS:\x8eR\x93" "c\x91\xbe\x98Y\r\n"), {}, "山田太郎", "", true},
      {"\\ and ~ themselves, NEC's circled digit", "vcard",
       card21("FN;CHARSET=Shift_JIS:a\\b~\x87@\r\n"), {}, "a\\b~①", "", true},
      {"Big5", "vcard", card21("FN;CHARSET=BIG5:\xa4\xfd\xa4p\xa9\xfa\r\n"), {}, "王小明", "", true},
      {"EUC-KR", "vcard", card21("FN;CHARSET=EUC-KR:\xb1\xe8\xc3\xb6\xbc\xf6\r\n"), {}, "김철수",
       "", true},
      {"ISO-8859-7", "vcard", card21("FN;CHARSET=ISO-8859-7:\xc3\xe9\xfe\xf1\xe3\xef\xf2\r\n"),
       {}, "Γιώργος", "", true},
      {"KOI8-R", "vcard", card21("FN;CHARSET=KOI8-R:\xe9\xd7\xc1\xce\r\n"), {}, "Иван", "", true},
      {"Windows-1251", "vcard", card21("FN;CHARSET=WINDOWS-1251:\xc8\xe2\xe0\xed\r\n"), {},
       "Иван", "", true},
      {"ISO-8859-8", "vcard", card21("FN;CHARSET=ISO-8859-8:\xe3\xe5\xe3\r\n"), {}, "דוד", "",
       true},
      {"GB2312", "vcard", card21("FN;CHARSET=GB2312:\xd5\xc5\xc8\xfd\r\n"), {}, "张三", "", false},
      {"Windows-1252, quoted-printable", "vcard",
       card21("FN;CHARSET=windows-1252;ENCODING=QUOTED-PRINTABLE:Zo=EB\r\n"), {}, "Zoë", "",
       false},
      {"a charset no system has", "vcard", card21("N:x;;;;\r\nFN;CHARSET=X-FOO:a\r\n"), {}, "",
       "line 4: card 1: CHARSET=X-FOO: a charset this system cannot convert", false},
      // Not declared: UTF-8, GBK, or Windows-1252.
      {"UTF-8", "vcard", card21("FN:张三\r\n"), {}, "张三", "", false},
      {"GBK", "vcard", card21("FN:\xd5\xc5\xc8\xfd\r\n"), {}, "张三", "", false},
      {"GBK beside Latin letters, a hanzi of letters' bytes", "vcard",
       card21("FN:Wang\xcd\xf5\r\n"), {}, "Wang王", "", false},
      {"Windows-1252", "vcard", card21("FN:J\xf6rg M\xfcller\r\n"), {}, "Jörg Müller", "", false},
      {"Windows-1252, a letter at the end", "vcard", card21("FN:Zo\xeb\r\n"), {}, "Zoë", "", false},
      {"Windows-1252 in CSV", "csv", "Name\r\nFran\xe7ois\r\n", {}, "François", "", false},
      {"GBK in CSV", "csv", "Name\r\n\xd5\xc5\xc8\xfd\r\n", {}, "张三", "", false},
      {"Latin and Chinese in one value", "vcard", card21("FN:J\xf6rg \xd5\xc5\xc8\xfd\r\n"), {},
       "",
       "line 3: card 1: 8-bit text that reads both as Latin (Windows-1252) and as Chinese "
       "(GB18030): --charset ENC says what the input is",
       false},
      {"Latin in one row, Chinese in another", "csv",
       "Name\r\n\xd5\xc5\xc8\xfd\r\nJ\xf6rg\r\n", {}, "",
       "line 3: 8-bit text that reads as Latin (Windows-1252) in some places and as Chinese in "
       "others: --charset ENC says what the input is",
       false},
      // --charset: what the text that does not say is in.
      {"--charset Shift_JIS, a card", "vcard", card21("FN:\x8eR\x93" "c\x91\xbe\x98Y\r\n"),
       {"--charset", "Shift_JIS"}, "山田太郎", "", true},
      {"--charset Shift_JIS, CSV", "csv", "Name\r\n\x8eR\x93" "c\x91\xbe\x98Y\r\n",
       {"--charset", "shift_jis"}, "山田太郎", "", true},
      {"--charset windows-1252 over the guess", "csv", "Name\r\n\xd5\xc5\xc8\xfd\r\n",
       {"--charset", "windows-1252"}, "ÕÅÈý", "", false},
      {"a declared charset over --charset", "vcard", card21("FN;CHARSET=UTF-8:张三\r\n"),
       {"--charset", "GBK"}, "张三", "", false},
  };
  for (const auto &c : kCases) {
#ifdef ADDRESSBOOK_STATIC
    if (c.system) {
      // A fully static glibc has no converter modules: refused by name.
      std::cout << "[ SKIPPED  ] " << c.what << ": a static build converts no system charset\n";
      continue;
    }
#endif
    std::vector<std::string> args = {"--from", c.from, "-e", "utf-8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Imported im = import("in", c.input, args);
    if (c.want.empty()) {
      EXPECT_EQ(im.run.exit_status, 1) << c.what;
      EXPECT_EQ(im.run.err, kPrefix + "in: " + c.err + "\n") << c.what;
      EXPECT_EQ(im.file, "keep") << c.what;
    } else {
      EXPECT_EQ(im.run.exit_status, 0) << c.what << "\n" << im.run.err;
      ASSERT_EQ(records_of(im.file).size(), 1u) << c.what << "\n" << im.run.err;
      EXPECT_EQ(records_of(im.file)[0][0], c.want) << c.what;
    }
  }
}

TEST(Import, ACharsetTheSystemCannotConvertIsNamed) {
  // --charset is checked before anything is read.
  Imported im = import("in", card21("FN:a\r\n"), {"--from", "vcard", "--charset", "X-FOO"});
  EXPECT_EQ(im.run.exit_status, 2);
  EXPECT_EQ(im.run.err.rfind(kPrefix + "--charset X-FOO: a charset this system cannot convert\n", 0),
            0u)
      << im.run.err;
  EXPECT_EQ(im.file, "keep");
  Imported json = import("in", "[]", {"--from", "json", "--charset", "GBK"});
  EXPECT_EQ(json.run.exit_status, 2);
  EXPECT_EQ(json.file, "keep");
#ifdef ADDRESSBOOK_STATIC
  // A fully static glibc build refuses a system charset by its name.
  Imported sjis = import("in", card21("FN;CHARSET=SHIFT_JIS:a\r\n"), {"--from", "vcard"});
  EXPECT_EQ(sjis.run.err,
            kPrefix + "in: line 3: card 1: CHARSET=SHIFT_JIS: a charset this system cannot convert\n");
#endif
}

// The guess between UTF-8 and GBK of a CSV, where one reading is as valid
// as the other.
TEST(Import, ACsvValidInBothEncodingsIsReadAsWhatItIs) {
  // Short names in UTF-8 whose bytes are GBK too.
  std::string utf8 = "Name,Phone\r\n张伟,1\r\n王芳,1\r\n刘洋,1\r\n陈静,1\r\n杨勇,1\r\n周杰,1\r\n";
  Imported u = import("in.csv", utf8, {"--from", "csv", "-e", "utf-8"});
  EXPECT_EQ(u.run.exit_status, 0) << u.run.err;
  ASSERT_EQ(records_of(u.file).size(), 6u);
  EXPECT_EQ(records_of(u.file)[0][0], "张伟");
  EXPECT_EQ(records_of(u.file)[5][0], "周杰");
  // A GBK name of exactly 19 bytes (nine hanzi and a letter) that is
  // valid UTF-8 as well: the guess weighs it, and reads GBK.
  std::string name = to_gbk("郑谢肖袁叶魏姚卢谭") + "a";
  ASSERT_EQ(name.size(), 19u);
  Imported g = import("in.csv", "Name,Phone\r\n" + name + ",1\r\n", {"--from", "csv", "-e", "gbk"});
  EXPECT_EQ(g.run.exit_status, 0) << g.run.err;
  EXPECT_EQ(records_of(g.file), (Rows{{name, "1", "", ""}}));
}

// No generated Chinese name of the record files' guess corpus reads as
// Windows-1252, in GBK or in UTF-8; the Latin names do, in Windows-1252.
TEST(Import, TheLatinWeighingLeavesChineseNamesAlone) {
  std::vector<uint32_t> hanzi = gb2312_hanzi();
  Rng rng = {20270103};
  for (int i = 0; i < 200000; i++) {
    std::vector<uint32_t> cps = random_chinese_name(&rng, hanzi);
    for (Encoding e : {kGbk, kUtf8}) {
      std::string bytes;
      ASSERT_TRUE(encode_text(e, cps, &bytes));
      LatinWeight w;
      weigh_latin(bytes.data(), bytes.size(), &w);
      ASSERT_EQ(w.latin, 0u) << bytes;
      // A GBK name that is not UTF-8 reads as GB18030 when nothing says.
      char out[64];
      Charset none = undeclared_charset();
      long n = value_to_utf8(&none, bytes.data(), bytes.size(), out, sizeof out);
      std::string utf8;
      ASSERT_TRUE(encode_text(kUtf8, cps, &utf8));
      if (e == kUtf8 || !valid_in(kUtf8, bytes.data(), bytes.size())) {
        ASSERT_EQ(std::string(out, static_cast<size_t>(n > 0 ? n : 0)), utf8) << bytes;
      }
    }
  }
  for (const char *name : {"J\xf6rg M\xfcller", "Zo\xeb", "Fran\xe7ois", "M\xfc\xdfig"}) {
    LatinWeight w;
    weigh_latin(name, strlen(name), &w);
    EXPECT_EQ(w.other, 0u) << name;
    EXPECT_GT(w.latin, 0u) << name;
  }
}

TEST(Import, AnEmptyBookRoundTripsInEveryFormat) {
  for (const char *fmt : {"vcard", "vcard4", "csv", "json"}) {
    TempDir dir;
    write_file(dir.path + "/file.txt", "");
    RunResult out = convert({"-f", fmt, "-o", "exported"}, dir.path);
    ASSERT_EQ(out.exit_status, 0) << fmt << "\n" << out.err;
    std::string from = std::string(fmt) == "vcard4" ? "vcard" : fmt;
    write_file(dir.path + "/back.dat", "keep");  // replaced by the empty book
    RunResult back =
        convert({"--from", from, "--replace", "-o", "back.dat", "exported"}, dir.path);
    EXPECT_EQ(back.exit_status, 0) << fmt << "\n" << back.err;
    EXPECT_EQ(back.err, "") << fmt;
    EXPECT_EQ(read_file(dir.path + "/back.dat"), "") << fmt;
  }
  // Other programs' empty sets: a CSV header alone, blank lines.
  for (const auto &c : std::vector<std::pair<std::string, std::string>>{
           {"csv", "Display Name,Primary Email\r\n"}, {"vcard", "\r\n\r\n"}, {"json", " [ ] "}}) {
    Imported im = import("in", c.second, {"--from", c.first});
    EXPECT_EQ(im.run.exit_status, 0) << c.first << "\n" << im.run.err;
    EXPECT_EQ(im.file, "") << c.first;
  }
}

TEST(Import, JsonAsAnyReaderOfItTakesIt) {
  const struct {
    const char *what;
    std::string json;
    Rows want;
  } kCases[] = {
      {"a surrogate pair is one character", "[{\"name\": \"a\\ud83d\\ude00\"}]",
       {{"a\xf0\x9f\x98\x80", "", "", ""}}},
      {"null is an empty field", "[{\"name\": \"a\", \"phone1\": null, \"email\": null}]",
       {{"a", "", "", ""}}},
      {"a byte order mark is passed over", "\xef\xbb\xbf[{\"name\": \"a\"}]", {{"a", "", "", ""}}},
  };
  for (const auto &c : kCases) {
    Imported im = import("in.json", c.json, {"--from", "json", "-e", "utf-8"});
    EXPECT_EQ(im.run.exit_status, 0) << c.what << "\n" << im.run.err;
    EXPECT_EQ(records_of(im.file), c.want) << c.what;
  }
}

TEST(Import, TheFirstOfTwoPreferredAddressesAndCardsInCapitalsOrWithAMark) {
  Imported im = import("in.vcf",
                       card3("FN:a\r\nEMAIL;TYPE=PREF:first@x.cn\r\nEMAIL;TYPE=PREF:last@x.cn\r\n"),
                       {"--from", "vcard", "-e", "utf-8"});
  EXPECT_EQ(records_of(im.file), (Rows{{"a", "", "", "first@x.cn"}}));
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  // A card that starts with a UTF-8 byte order mark, as some tools write them.
  write_file(dir.path + "/cards/A.VCF", "\xef\xbb\xbf" + card3("FN:upper\r\n"));
  write_file(dir.path + "/cards/b.vcf", card3("FN:lower\r\n"));
  RunResult r = convert({"--from", "vdir", "-e", "utf-8", "-o", "out.dat", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")),
            (Rows{{"upper", "", "", ""}, {"lower", "", "", ""}}));
}

// The files this program writes keep their bytes: blanks at a value's
// ends too (other programs' lose them).
TEST(Import, ThisProgramsOwnFilesKeepTheirBlanks) {
  std::string file = record_file({{" a ", "1 ", "", " b@x.cn"}});
  for (const char *fmt : {"csv", "json", "vdir"}) {
    TempDir dir;
    write_file(dir.path + "/file.txt", file);
    ASSERT_EQ(convert({"-f", fmt, "-e", "utf-8", "-o", "exported"}, dir.path).exit_status, 0);
    RunResult back =
        convert({"--from", fmt, "-e", "utf-8", "-o", "back.dat", "exported"}, dir.path);
    EXPECT_EQ(back.exit_status, 0) << fmt << "\n" << back.err;
    EXPECT_EQ(read_file(dir.path + "/back.dat"), file) << fmt;
  }
  // The same header with another column is another program's.
  Imported other = import("in.csv", "Name,Phone 1 - Value,Notes\r\n a ,1,\r\n",
                          {"--from", "csv", "-e", "utf-8"});
  EXPECT_EQ(records_of(other.file), (Rows{{"a", "1", "", ""}}));
}

// "CSV safe to open": a cell a spreadsheet would run gets an apostrophe,
// which this program's own CSV loses again when read back.
TEST(Import, CsvCellsASpreadsheetWouldRunAreGuarded) {
  const struct {
    const char *value;
    const char *written;  // as the CSV holds it
  } kCells[] = {
      {"=1+1", "'=1+1"},       {"=HYPERLINK(\"x.cn\")", "\"'=HYPERLINK(\"\"x.cn\"\")\""},
      {"@x", "'@x"},           {"+1+1", "'+1+1"},
      {"-x", "'-x"},           {"'abc", "''abc"},
      {"'=1", "''=1"},         {"\tx", "'\tx"},
      {"+86 138-0013-8000", "+86 138-0013-8000"}, {"-5", "-5"},
      {"(010) 1234.5", "(010) 1234.5"},           {"a=b", "a=b"},
  };
  Rows rows;
  for (const auto &c : kCells) rows.push_back({c.value, "", "", ""});
  TempDir dir;
  std::string file = record_file(rows);
  write_file(dir.path + "/file.txt", file);
  RunResult csv = convert({"-f", "csv", "-e", "utf-8"}, dir.path);
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  size_t at = csv.out.find("\r\n") + 2;
  for (const auto &c : kCells) {
    size_t end = csv.out.find(",,,\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(csv.out.substr(at, end - at), c.written) << c.value;
    at = end + 5;
  }
  // Read back: exactly one apostrophe off, and the same file.
  write_file(dir.path + "/out.csv", csv.out);
  RunResult back = convert({"--from", "csv", "-e", "utf-8", "-o", "back.dat", "out.csv"}, dir.path);
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(read_file(dir.path + "/back.dat"), file);
  // Another program's CSV keeps its apostrophes.
  Imported other = import("in.csv", "Name,Phone\r\n'=1,1\r\n''abc,2\r\n", {"--from", "csv", "-e", "utf-8"});
  EXPECT_EQ(records_of(other.file), (Rows{{"'=1", "1", "", ""}, {"''abc", "2", "", ""}}));
}

}  // namespace
