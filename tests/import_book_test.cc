// addressbook-convert --from into a book the user already keeps, --fit,
// the hint of the other encoding, and the command both programs name for
// another program's export: the real programs on real files.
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

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kPrefix = "addressbook-convert: ";

Rows records_of(const std::string &file) {
  Rows rows;
  for (size_t i = 0; i + 70 <= file.size(); i += 70) rows.push_back(record_fields(file, i / 70));
  return rows;
}

// A vCard 3.0 of the content lines given, CR LF after each.
std::string card3(const std::string &lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

// A card of a name and a number.
std::string card(const std::string &name, const std::string &tel) {
  return card3("FN:" + name + "\r\nTEL:" + tel + "\r\n");
}

// FILE (book.dat) holding `book` before, in.vcf `input`; the converter
// run with args and --from vcard -o book.dat in.vcf.
struct Into {
  RunResult run;     // the run
  std::string file;  // book.dat afterwards
  bool rewritten;    // book.dat's modification time moved
};

Into into(const std::string &book, const std::string &input,
          const std::vector<std::string> &args = {}) {
  TempDir dir;
  write_file(dir.path + "/book.dat", book);
  age(dir.path + "/book.dat");
  time_t before = mtime(dir.path + "/book.dat");
  write_file(dir.path + "/in.vcf", input);
  std::vector<std::string> full = {"--from", "vcard"};
  full.insert(full.end(), args.begin(), args.end());
  full.insert(full.end(), {"-o", "book.dat", "in.vcf"});
  Into r;
  r.run = convert(full, dir.path);
  r.file = read_file(dir.path + "/book.dat");
  r.rewritten = mtime(dir.path + "/book.dat") != before;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"book.dat", "in.vcf"}));
  return r;
}

TEST(ImportInto, TheContactsTheBookDoesNotHoldAreAddedAtItsEnd) {
  // A GBK book (as a GBK console's address book saved it), with bytes of
  // an earlier, longer value after a NUL: its records stay byte for byte.
  std::string book = record_file({{to_gbk("张三"), "13800138000", "", "zs@a.cn"},
                                  {to_gbk("李四"), "139", "", ""}});
  book[8] = 'x';  // after 张三's NUL
  std::string input = card3("FN:张三\r\nTEL:13800138000\r\nEMAIL:zs@a.cn\r\n") +
                      card("李四", "137") + card("王五", "(010) 6234-5678") + card("Ann", "5");
  Into r = into(book, input);
  EXPECT_EQ(r.run.exit_status, 0) << r.run.err;
  EXPECT_EQ(r.run.err, kPrefix + "in.vcf: card 2 (李四): the book holds this name with other "
                                 "values; its record is kept\n" +
                           kPrefix + "book.dat: 2 added, 1 already there\n");
  ASSERT_EQ(r.file.size(), 4u * 70);
  EXPECT_EQ(r.file.substr(0, 140), book);
  // In FILE's encoding, read from FILE, not the console's (UTF-8 here).
  EXPECT_EQ(records_of(r.file.substr(140)),
            (Rows{{to_gbk("王五"), "(010)6234-5678", "", ""}, {"Ann", "5", "", ""}}));

  // Again: nothing to add, and the book is not written.
  Into again = into(r.file, input);
  EXPECT_EQ(again.run.exit_status, 0);
  EXPECT_EQ(again.file, r.file);
  EXPECT_FALSE(again.rewritten);
  EXPECT_EQ(again.run.err.substr(again.run.err.rfind(kPrefix)),
            kPrefix + "book.dat: 0 added, 3 already there\n");

  // -e names the book's encoding; a book not in it is refused.
  Into wrong = into(book, input, {"-e", "utf-8"});
  EXPECT_EQ(wrong.run.exit_status, 1);
  EXPECT_EQ(wrong.file, book);
  EXPECT_EQ(wrong.run.err, kPrefix + "book.dat: record 1, name, at byte 0: not valid UTF-8\n");

  // --replace: the book replaced by the import, as without FILE.
  Into replaced = into(book, input, {"--replace"});
  EXPECT_EQ(replaced.run.exit_status, 0) << replaced.run.err;
  EXPECT_EQ(records_of(replaced.file).size(), 4u);
  EXPECT_EQ(records_of(replaced.file)[1], (std::vector<std::string>{"李四", "137", "", ""}));
  EXPECT_EQ(replaced.run.err, "");
}

TEST(ImportInto, TheBooksRecordsCountTowardsTheTwenty) {
  Rows rows;
  for (int i = 0; i < 19; i++) rows.push_back({"p" + std::to_string(i), "1", "", ""});
  std::string book = record_file(rows);
  std::string input = card("p3", "1") + card("new1", "2") + card("new2", "3");
  // All or nothing: one more fits, two do not.
  Into all = into(book, input);
  EXPECT_EQ(all.run.exit_status, 1);
  EXPECT_EQ(all.file, book);
  EXPECT_FALSE(all.rewritten);
  EXPECT_EQ(all.run.err,
            kPrefix + "in.vcf: card 3 (new2): more than the 20 contacts the address book holds\n" +
                kPrefix + "in.vcf: nothing written: 1 contact cannot be held in a record file "
                          "(--skip writes the others)\n");
  // --skip: the first that fit.
  Into skip = into(book, input, {"--skip"});
  EXPECT_EQ(skip.run.exit_status, 0);
  EXPECT_EQ(skip.file, book + record_file({{"new1", "2", "", ""}}));
  EXPECT_EQ(skip.run.err, kPrefix + "in.vcf: card 3 (new2): more than the 20 contacts the "
                                    "address book holds; left out\n" +
                              kPrefix + "book.dat: 1 added, 1 already there\n");
}

TEST(ImportInto, AFileThatIsNotARecordFileIsRefusedAndLeftAsItWas) {
  const struct {
    const char *what;
    std::string bytes;
    std::string message;
  } kCases[] = {
      {"not whole records", "keep", "4 bytes is not a whole number of 70-byte records"},
      {"a field without its NUL", std::string(70, 'a'),
       "record 1, name, at byte 0: no NUL ends it within its 20 bytes"},
      {"more than 20 records", record_file(Rows(21, {"a", "1", "", ""})),
       "1470 bytes is more than 20 records of 70 bytes"},
  };
  for (const auto &c : kCases) {
    Into r = into(c.bytes, card("a", "1"));
    EXPECT_EQ(r.run.exit_status, 1) << c.what;
    EXPECT_EQ(r.file, c.bytes) << c.what;
    EXPECT_EQ(r.run.err, kPrefix + "book.dat: " + c.message + "\n") << c.what;
  }
  // A directory is no book either; --replace does not read FILE.
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/book.dat").c_str(), 0700), 0);
  write_file(dir.path + "/in.vcf", card("a", "1"));
  RunResult r = convert({"--from", "vcard", "-o", "book.dat", "in.vcf"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "book.dat: cannot read: Is a directory\n");
  Into replaced = into("keep", card("a", "1"), {"--replace"});
  EXPECT_EQ(replaced.run.exit_status, 0);
  EXPECT_EQ(records_of(replaced.file), (Rows{{"a", "1", "", ""}}));
}

// What does not fit, with and without --fit: the table holds what each
// value gives in a UTF-8 book.
TEST(ImportFit, WhatDoesNotFitComesInCutOrLeftOutOnlyWithFit) {
  const struct {
    const char *what;
    std::string card;
    std::vector<std::string> fitted;  // the record with --fit
    std::string said;  // the line about the contact, after "card 1 (NAME), "
    bool fits;         // it goes in whole without --fit
  } kCases[] = {
      // A 20-byte name needs its 21st byte for the NUL.
      {"a name of 20 bytes", card("abcdefghijklmnopqrst", "1"),
       {"abcdefghijklmnopqrs", "1", "", ""},
       "name: 20 bytes in UTF-8: too long for the 19 it holds; cut to abcdefghijklmnopqrs", false},
      {"a name of 19 bytes", card("abcdefghijklmnopqrs", "1"), {"abcdefghijklmnopqrs", "1", "", ""},
       "", true},
      {"a name cut at a character", card("一二三四五六七", "1"), {"一二三四五六", "1", "", ""},
       "name: 21 bytes in UTF-8, too long for the 19 it holds (14 in GBK: a GBK book holds it, "
       "-e gbk); cut to 一二三四五六",
       false},
      // An e-mail is never shortened like a number.
      {"an e-mail of 20 bytes", card3("FN:Jo\r\nTEL:1\r\nEMAIL:jo.smith@example.com\r\n"),
       {"Jo", "1", "", ""},
       "e-mail: 20 bytes in UTF-8: too long for the 19 it holds; left out: jo.smith@example.com",
       false},
      // A number loses its spaces first, and only then the rest.
      {"a number without its spaces", card("A", "(010) 6234-5678"), {"A", "(010)6234-5678", "", ""},
       "", true},
      {"a number without any separator", card("B", "+86 (010) 6234-5678"),
       {"B", "+8601062345678", "", ""}, "", true},
      {"a number too long whatever is done", card("C", "+86 010 6234 5678 9"),
       {"C", "", "", ""},
       "phone 1: 19 bytes in UTF-8: too long for the 14 it holds; left out: +86 010 6234 5678 9",
       false},
  };
  for (const auto &c : kCases) {
    for (bool fit : {false, true}) {
      TempDir dir;
      write_file(dir.path + "/in.vcf", c.card);
      std::vector<std::string> args = {"--from", "vcard", "-e", "utf-8", "-o", "out.dat", "in.vcf"};
      if (fit) args.insert(args.begin() + 2, "--fit");
      RunResult r = convert(args, dir.path);
      std::string out = read_file(dir.path + "/out.dat");
      std::string name = c.fitted[0] == "一二三四五六" ? "一二三四五六七"
                         : std::string(c.what) == "a name of 20 bytes" ? "abcdefghijklmnopqrst"
                                                                       : c.fitted[0];
      std::string line = c.said.empty() ? ""
                                        : kPrefix + "in.vcf: card 1 (" + name + "), " + c.said +
                                              "\n";
      if (fit || c.fits) {
        EXPECT_EQ(r.exit_status, 0) << c.what << fit << r.err;
        EXPECT_EQ(records_of(out), (Rows{c.fitted})) << c.what << fit;
        if (fit) {
          EXPECT_EQ(r.err, line) << c.what;
        }
        // The address book itself reads what was written.
        RunOptions opt;
        opt.cwd = dir.path;
        opt.argv = {addressbook_bin(), "out.dat"};
        RunResult book = run_program("2 5", opt);
        EXPECT_EQ(book.exit_status, 0) << c.what << fit << book.err;
        EXPECT_NE(book.out.find(c.fitted[0]), std::string::npos) << c.what;
      } else {
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.vcf"}) << c.what;
        std::string refused = line.substr(0, line.find("; ")) + (line.find("; ") == std::string::npos ? "" : "\n");
        EXPECT_EQ(r.err.substr(0, refused.size()), refused) << c.what;
      }
    }
  }
}

TEST(ImportFit, TheHintNamesTheEncodingThatHoldsIt) {
  // In a book that is UTF-8 already, -e cannot change it: the hint says
  // only that a GBK book would hold the name.
  std::string book = record_file({{"张三", "1", "", ""}});
  Into r = into(book, card("一二三四五六七", "2"));
  EXPECT_EQ(r.run.exit_status, 1);
  EXPECT_EQ(r.run.err.substr(0, r.run.err.find('\n') + 1),
            kPrefix + "in.vcf: card 1 (一二三四五六七), name: 21 bytes in UTF-8, too long for "
                      "the 19 it holds (14 in GBK: a GBK book holds it)\n");
  // A GBK book, and a character GBK does not have: UTF-8 holds it.
  Into gbk = into(record_file({{to_gbk("张三"), "1", "", ""}}), card("王😀", "2"));
  EXPECT_EQ(gbk.run.err.substr(0, gbk.run.err.find('\n') + 1),
            kPrefix + "in.vcf: card 1 (王😀), name: a character GBK does not have (7 bytes in "
                      "UTF-8: a UTF-8 book holds it)\n");
  // Neither encoding holds it: no hint.
  Into none = into("", card("一二三四五六七八九十", "2"), {"-e", "utf-8"});
  EXPECT_EQ(none.run.err.substr(0, none.run.err.find('\n') + 1),
            kPrefix + "in.vcf: card 1 (一二三四五六七八九十), name: 30 bytes in UTF-8: too long "
                      "for the 19 it holds\n");
}

// Another program's export given as a record file: both programs say
// what it is and the command that brings it in; a damaged record file
// is still described as one.
TEST(ExportGivenAsBook, BothProgramsNameTheCommandThatBringsItIn) {
  const struct {
    const char *name;
    std::string bytes;
    const char *kind;  // as the messages name it; "" for none
    const char *word;  // --from's
  } kCases[] = {
      {"phone.vcf", card("张三", "1") + card("李四", "2") + card("Ann", "3"), "vCard", "vcard"},
      {"bom.vcf", "\xef\xbb\xbf" "begin:vcard\r\nFN:a\r\nend:vcard\r\n", "vCard", "vcard"},
      {"utf16.vcf", std::string("\xff\xfe" "B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0\r\0\n\0", 28),
       "vCard", "vcard"},
      {"google.csv", "Name,Given Name,Phone 1 - Value\r\n张三,三,138\r\n", "CSV", "csv"},
      {"tb.csv", "Display Name\tPrimary Email\r\nA\ta@b\r\n", "CSV", "csv"},
      {"export.json", "[\n  {\"name\": \"a\", \"phone1\": \"1\"}\n]\n", "JSON", "json"},
      {"damaged.dat", record_file({{"a", "1", "", ""}}) + "x", "", ""},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/" + c.name, c.bytes);
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {addressbook_bin(), c.name};
    RunResult book = run_program("", opt);
    RunResult conv = convert({c.name}, dir.path);
    EXPECT_EQ(book.exit_status, 1) << c.name;
    EXPECT_EQ(conv.exit_status, 1) << c.name;
    EXPECT_EQ(book.out, "") << c.name;
    std::string command = std::string("addressbook-convert --from ") + c.word +
                          " -o 通讯录.dat " + c.name;
    if (*c.kind == '\0') {
      EXPECT_EQ(book.err, std::string("addressbook: ") + c.name + ": 71字节，不是整数条70字节的记录\n");
      EXPECT_EQ(conv.err, kPrefix + c.name + ": 71 bytes is not a whole number of 70-byte records\n");
      continue;
    }
    EXPECT_EQ(book.err, std::string("addressbook: ") + c.name + ": 这是" + c.kind +
                            "文件，不是通讯录文件；" + command + " 可以把它导入\n")
        << c.name;
    EXPECT_EQ(conv.err, kPrefix + c.name + ": a " + c.kind + " file, not a record file; " +
                            command + " brings it in\n")
        << c.name;
    // The command it names does bring it in.
    if (std::string(c.name) == "phone.vcf") {
      RunOptions in_opt;
      in_opt.cwd = dir.path;
      in_opt.argv = {convert_bin(), "--from", c.word, "-o", "通讯录.dat", c.name};
      // Wine takes the command line's bytes in the locale's charset.
      in_opt.env = {"LC_ALL=C.UTF-8"};
      RunResult in = run_program("", in_opt);
      EXPECT_EQ(in.exit_status, 0) << in.err;
      EXPECT_EQ(records_of(read_file(dir.path + "/通讯录.dat")).size(), 3u) << in.err;
    }
  }
  // In a GBK console, in GBK.
  if (gbk_console().empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  TempDir dir;
  write_file(dir.path + "/phone.vcf", card("a", "1"));
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = gbk_console();
  opt.argv = {addressbook_bin(), "phone.vcf"};
  RunResult book = run_program("", opt);
  EXPECT_EQ(book.err, to_gbk("addressbook: phone.vcf: 这是vCard文件，不是通讯录文件；"
                             "addressbook-convert --from vcard -o 通讯录.dat phone.vcf 可以把它导入\n"));
}

// The commands of --from a document gives as indented lines of their own
// (its synopsis aside).
std::vector<std::string> from_examples(const char *document) {
  std::string text = read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + document);
  std::vector<std::string> commands;
  const std::string lead = "\n    addressbook-convert --from ";
  for (size_t p = text.find(lead); p != std::string::npos; p = text.find(lead, p + 1)) {
    std::string line = text.substr(p + 5, text.find('\n', p + 1) - p - 5);
    if (line.find("FORMAT") == std::string::npos) commands.push_back(line);
  }
  return commands;
}

// The commands of the chapters on --from, the same in both languages, run
// in turn as shown: into a book kept, then replacing it. The READMEs' tours
// give the first of them.
TEST(ImportInto, TheChaptersExamplesRunAsTheySay) {
  std::vector<std::string> english = from_examples("doc/import.md");
  EXPECT_EQ(from_examples("doc/zh_CN/import.md"), english);
  ASSERT_EQ(english.size(), 2u);
  for (const char *readme : {"README.md", "README.zh-CN.md"})
    EXPECT_EQ(from_examples(readme), std::vector<std::string>{english[0]}) << readme;
  TempDir dir;
  std::string book = record_file({{"张三", "13800138000", "", "zs@a.cn"}});
  write_file(dir.path + "/通讯录.dat", book);
  write_file(dir.path + "/contacts.vcf", card3("FN:张三\r\nTEL:13800138000\r\nEMAIL:zs@a.cn\r\n") +
                                             card("李四", "139"));
  write_file(dir.path + "/contacts.csv", "Name,Phone 1 - Value\r\n王五,137\r\n");
  std::vector<std::string> kept;
  for (const std::string &command : english) {
    int status = 0;
    std::string out = shell_output("cd '" + dir.path + "' && '" + convert_bin() + "'" +
                                       command.substr(strlen("addressbook-convert")) + " 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    kept.push_back(read_file(dir.path + "/通讯录.dat"));
  }
  // Added to, then replaced.
  EXPECT_EQ(kept[0], book + record_file({{"李四", "139", "", ""}}));
  EXPECT_EQ(kept[1], record_file({{"王五", "137", "", ""}}));
}

// A vCard input is read in pieces of about a MiB cut at the ends of
// cards: what is said of a card far into it names the card and the line
// counted from the input's start, a card across a cut is read whole, and
// what follows the last card is judged as in a whole input.
TEST(ImportStream, CardsAndLinesAreCountedAcrossThePieces) {
  const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(700, 'A') + "\r\n";
  const size_t kCards = 4000;  // about 3 MB
  std::string input, want;
  size_t line = 0;  // lines so far
  for (size_t i = 1; i <= kCards; i++) {
    bool broken = i == 1500 || i == 3999;
    std::string n = std::to_string(i);
    input += card3("FN:p" + n + "\r\n" + (broken ? "no colon\r\n" : "") + "TEL:" + n + "\r\n" +
                   photo);
    if (broken)
      want += kPrefix + "in.vcf: line " + std::to_string(line + 4) + ": card " + n +
              ": not a vCard line: no colon; left out\n";
    else if (i > 20)
      want += kPrefix + "in.vcf: card " + n + " (p" + n +
              "): more than the 20 contacts the address book holds; left out\n";
    line += broken ? 7 : 6;
  }
  const std::string photos =
      kPrefix + "in.vcf: left out, having no place in a record: " + std::to_string(kCards - 2) +
      " photos\n";
  // Blank lines after the last card are nothing; a line of text is.
  const struct {
    const char *tail;
    std::string said;
  } kTails[] = {
      {"\r\n\r\n", ""},
      {"trailing\r\n", kPrefix + "in.vcf: line " + std::to_string(line + 1) +
                           ": not a vCard: a line outside BEGIN:VCARD and END:VCARD; left out\n"},
  };
  // iOS 5 and 6 end each line with CR CR LF: one line end, counted so
  // across the pieces too.
  std::string ios;
  for (char ch : input) ios += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::vector<std::pair<std::string, std::string>> inputs;  // the input, what is said of its end
  for (const auto &t : kTails) inputs.push_back({input + t.tail, t.said});
  inputs.push_back({ios, ""});
  for (const auto &t : inputs) {
    TempDir dir;
    write_file(dir.path + "/in.vcf", t.first);
    RunResult r = convert({"--from", "vcard", "--skip", "-e", "utf-8", "-o", "out.dat", "in.vcf"},
                          dir.path);
    EXPECT_EQ(r.exit_status, 0) << t.second;
    EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")).size(), 20u);
    EXPECT_TRUE(r.err == want + t.second + photos) << t.second << r.err.substr(r.err.size() - 500);
    // As the same file read whole, as a card directory's file is.
    ASSERT_EQ(mkdir((dir.path + "/d").c_str(), 0700), 0);
    ASSERT_EQ(rename((dir.path + "/in.vcf").c_str(), (dir.path + "/d/in.vcf").c_str()), 0);
    RunResult whole = convert(
        {"--from", "vdir", "--skip", "-e", "utf-8", "-o", "whole.dat", "d"}, dir.path);
    std::string said = whole.err;
    for (size_t p; (p = said.find(": d/in.vcf: ")) != std::string::npos;) said.replace(p, 12, ": in.vcf: ");
    for (size_t p; (p = said.find(": d: ")) != std::string::npos;) said.replace(p, 5, ": in.vcf: ");
    EXPECT_TRUE(said == r.err) << t.second;
    EXPECT_EQ(read_file(dir.path + "/whole.dat"), read_file(dir.path + "/out.dat"));
  }
}

// The memory an import needs is a constant and its largest card, not
// the input: 100 MB of cards with photos, each 2 KB, imported with the
// program's whole address space held to 64 MiB.
TEST(ImportStream, AnExportOfManyMegabytesIsReadInLittleMemory) {
#ifdef ADDRESSBOOK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
  if (under_wine() || getenv("ADDRESSBOOK_TEST_RUNNER") != nullptr)
    GTEST_SKIP() << "the limit is set for a Linux program run directly";
  REQUIRE_TOOL("prlimit");
  TempDir dir;
  {
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(2000, 'A') + "\r\n";
    std::string input;
    for (int i = 0; i < 48000; i++)
      input += card3("FN:p" + std::to_string(i) + "\r\nTEL:1\r\n" + photo);
    ASSERT_GT(input.size(), 100u * 1000 * 1000);
    write_file(dir.path + "/in.vcf", input);
  }
  RunOptions opt;
  opt.cwd = dir.path;
  opt.wrapper = {"prlimit", "--as=" + std::to_string(64 << 20)};
  opt.argv = {convert_bin(), "--from", "vcard", "--skip", "-e", "utf-8", "-o", "out.dat", "in.vcf"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 0) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
  EXPECT_EQ(records_of(read_file(dir.path + "/out.dat")).size(), 20u);
  EXPECT_EQ(r.err.substr(r.err.rfind(kPrefix)),
            kPrefix + "in.vcf: left out, having no place in a record: 48000 photos\n");
}

}  // namespace
