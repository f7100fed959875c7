// addressbook-convert's errors: each one's exit status and message, and
// nothing written, neither on standard output nor to an existing -o file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "options.h"
#include "support.h"

namespace {

const std::string kPrefix = "addressbook-convert: ";

// The UTF-8 fixture with bytes from..to-1 set to c.
std::string overwritten(size_t from, size_t to, char c) {
  std::string f = saved_utf8().file;
  for (size_t i = from; i < to; i++) f[i] = c;
  return f;
}

// Runs the converter on file (in file.txt) with args, once to standard
// output and once with -o over an existing file, and checks that both
// fail with status and the message want, writing nothing.
void check_fails(const std::string &what, const std::string *file,
                 const std::vector<std::string> &args, int status, const std::string &want) {
  for (bool to_file : {false, true}) {
    TempDir dir;
    if (file != nullptr) write_file(dir.path + "/file.txt", *file);
    write_file(dir.path + "/out.txt", "keep");
    std::vector<std::string> full = args;
    if (to_file) full.insert(full.begin(), {"-o", "out.txt"});
    std::vector<std::string> before = list_dir(dir.path);
    RunResult r = convert(full, dir.path);
    std::string how = what + (to_file ? " (-o)" : "");
    EXPECT_EQ(r.exit_status, status) << how;
    EXPECT_EQ(r.err, want) << how;
    EXPECT_EQ(r.out, "") << how;
    EXPECT_EQ(read_file(dir.path + "/out.txt"), "keep") << how;
    EXPECT_EQ(list_dir(dir.path), before) << how;
  }
}

TEST(ConvertErrors, FilesThatAreNotRecordFiles) {
  const std::string gbk_named = record_file({{"\xd5\xc5\xc8\xfd", "1", "", "a"}});  // 张三 in GBK
  const std::string utf8_named = record_file({{"例", "1", "", "a"}});
  // 0xFF is a byte no encoding has (0x80 is the euro sign in GBK).
  const std::string bad_byte = record_file({{"a", "1", "", "b"}, {"c", "2", "\xff", "d"}});
  const std::string gbk_number = record_file({{"a", "\xd5\xc5", "", "b"}});
  const std::string neither_name = record_file({{"\xff", "1", "", "c"}});
  const struct {
    const char *what;
    std::string file;
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {"a size that is not a multiple", saved_utf8().file.substr(0, 75), {},
       "file.txt: 75 bytes is not a whole number of 70-byte records"},
      {"a last record cut short", saved_utf8().file.substr(0, 279), {"-f", "csv"},
       "file.txt: 279 bytes is not a whole number of 70-byte records"},
      {"a first number without its NUL", overwritten(90, 105, '7'), {"-f", "vcard"},
       "file.txt: record 2, phone 1, at byte 90: no NUL ends it within its 15 bytes"},
      // The empty second number puts a NUL right after the first one's bytes.
      {"a first number without its NUL before an empty second", overwritten(20, 35, '7'), {},
       "file.txt: record 1, phone 1, at byte 20: no NUL ends it within its 15 bytes"},
      {"an e-mail address without its NUL", overwritten(260, 280, 'm'), {},
       "file.txt: record 4, e-mail, at byte 260: no NUL ends it within its 20 bytes"},
      {"GBK read as UTF-8", saved_gbk().file, {"-e", "utf-8"},
       "file.txt: record 1, name, at byte 0: not valid UTF-8"},
      {"UTF-8 read as GBK", saved_utf8().file, {"-e", "gbk", "-f", "json"},
       "file.txt: record 4, e-mail, at byte 260: not valid GBK"},
      {"a byte in neither encoding", bad_byte, {},
       "file.txt: record 2, phone 2, at byte 105: neither UTF-8 nor GBK nor GB18030"},
      {"a byte in neither encoding, -e gbk", bad_byte, {"-e", "gbk"},
       "file.txt: record 2, phone 2, at byte 105: not valid GBK"},
      // The first field that is not UTF-8 is a phone number; the first that
      // is neither, a later record's name.
      {"a byte in neither encoding after a GBK number", gbk_number + neither_name, {},
       "file.txt: record 2, name, at byte 70: neither UTF-8 nor GBK nor GB18030"},
      {"a GBK name, then a UTF-8 one", gbk_named + utf8_named, {"-f", "vcard4"},
       "file.txt: record 2, name, at byte 70: not valid GBK, while record 1, name, at byte 0 "
       "is not valid UTF-8: the encodings are mixed"},
      {"UTF-8 names that only GB18030 reads every field of, one being GBK", mixed_names_file(),
       {"-f", "csv"},
       "file.txt: record 1, name, at byte 0: looks like UTF-8, while record 5, name, at byte "
       "280 is not valid UTF-8: the encodings are mixed"},
  };
  for (const auto &c : kCases) {
    if (c.file.empty()) {
      ADD_FAILURE() << c.what << ": no fixture";
      continue;
    }
    check_fails(c.what, &c.file, c.args, 1, kPrefix + c.message + "\n");
  }
}

TEST(ConvertErrors, TheRecordLimit) {
  // Sparse files of NUL bytes: a million empty records are a record file.
  TempDir dir;
  std::string path = dir.path + "/file.txt";
  write_file(path, "");
  ASSERT_EQ(truncate(path.c_str(), 70000000), 0);
  RunResult ok = convert({"-f", "csv", "-o", "out.csv"}, dir.path);
  EXPECT_EQ(ok.exit_status, 0) << ok.err;
  EXPECT_EQ(read_file(dir.path + "/out.csv").size(), 58 + 1000000u * 5);
#ifndef ADDRESSBOOK_SANITIZED
  // The result streams into the file: no more memory than the input and
  // the output's buffer, whatever the result's size. (Wine's and an
  // emulator's own memory would count too.)
  if (!under_wine() && getenv("ADDRESSBOOK_TEST_RUNNER") == nullptr) {
    EXPECT_LE(ok.max_rss_kb, (70000000 + (16 << 20)) / 1024);
  }
#endif
  ASSERT_EQ(truncate(path.c_str(), 70000070), 0);
  std::string big = read_file(path);
  check_fails("a record too many", &big, {}, 1,
              kPrefix + "file.txt: 70000070 bytes is more than 1000000 records of 70 bytes\n");
  // Two records past 4 GiB: a size that a 32-bit count would take for
  // two records must be refused as on a 64-bit system, and a file that
  // large must open at all.
  ASSERT_EQ(truncate(path.c_str(), (1LL << 32) + 140), 0);
  RunResult past_4g = convert({}, dir.path);
  EXPECT_EQ(past_4g.exit_status, 1);
  EXPECT_EQ(past_4g.out, "");
  EXPECT_EQ(past_4g.err,
            kPrefix + "file.txt: 4294967436 bytes is more than 1000000 records of 70 bytes\n");
  // A file far too large is known by its size, without reading it.
  ASSERT_EQ(truncate(path.c_str(), 1LL << 40), 0);
  RunResult huge = convert({}, dir.path);
  EXPECT_EQ(huge.exit_status, 1);
  EXPECT_EQ(huge.err,
            kPrefix + "file.txt: 1099511627776 bytes is more than 1000000 records of 70 bytes\n");
  if (under_wine()) return;  // no endless device there
  // A stream that never ends is read only a byte past the most.
  check_fails("an endless stream", nullptr, {"/dev/zero"}, 1,
              kPrefix + "/dev/zero: 70000001 bytes and more is more than 1000000 records of 70 bytes\n");
}

TEST(ConvertErrors, FilesThatCannotBeRead) {
  check_fails("no such file", nullptr, {"missing.txt"}, 1,
              kPrefix + "missing.txt: cannot open: No such file or directory\n");
  check_fails("no file.txt", nullptr, {}, 1,
              kPrefix + "file.txt: cannot open: No such file or directory\n");
  if (under_wine()) return;  // Windows cannot open a directory as a file at all
  check_fails("a directory", nullptr, {"."}, 1, kPrefix + ".: cannot read: Is a directory\n");
  // Standard input is named as such.
  TempDir dir;
  RunResult r = convert({"-"}, dir.path, std::string(71, 'x'));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "standard input: 71 bytes is not a whole number of 70-byte records\n");
  EXPECT_EQ(r.out, "");
}

TEST(ConvertErrors, AFileWeMayNotRead) {
  if (under_wine()) GTEST_SKIP() << "Wine cannot run as another user with this prefix";
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir.path + "/file.txt").c_str(), 0600), 0);
  RunOptions opt;
  opt.cwd = dir.path;
  opt.uid = 65534;  // nobody; root could read it anyway
  opt.argv = {convert_bin()};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "file.txt: cannot open: Permission denied\n");
  EXPECT_EQ(r.out, "");
}

TEST(ConvertErrors, UsageErrors) {
  const std::string file = saved_utf8().file;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"-x"}, "unknown option -x"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-f", "xml"}, "unknown format xml"},
      {{"--format=vcard5"}, "unknown format vcard5"},
      {{"-e", "latin1"}, "unknown encoding latin1"},
      {{"-f"}, "option -f needs a value"},
      {{"--format"}, "option --format needs a value"},
      {{"file.txt", "-e"}, "option -e needs a value"},
      // A workbook and a card directory are files, never a stream.
      {{"-f", "xlsx", "-o", "-"}, "-f xlsx needs -o FILE"},
      {{"-f", "VDIR", "-o", "-"}, "-f vdir needs -o DIR"},
      {{"file.txt", "other.txt"}, "one FILE only, not both file.txt and other.txt"},
  };
  for (const auto &c : kCases)
    check_fails(c.args[0], &file, c.args, 2, kPrefix + c.message + "\n" + kUsage);
}

TEST(ConvertErrors, HelpAndOptionForms) {
  ASSERT_EQ(std::string(kUsage).substr(0, 72),
            "usage: addressbook-convert [-f FORMAT] [-e ENCODING] [-o OUTPUT] [FILE]\n");
  TempDir dir;
  for (const char *help : {"-h", "--help"}) {
    RunResult r = convert({"-f", "csv", help, "-x"}, dir.path);
    EXPECT_EQ(r.exit_status, 0) << help;
    EXPECT_EQ(r.out, kUsage) << help;
    EXPECT_EQ(r.err, "") << help;
  }
  // A value joined to its option, long forms with = or a separate value,
  // names in any case and their aliases, options after FILE, the last of
  // two winning, "--" before a FILE that starts with "-", and -o - for
  // standard output.
  write_file(dir.path + "/-records", saved_utf8().file);
  std::string json = convert({"-f", "json", "-"}, dir.path, saved_utf8().file).out;
  std::string vcard = convert({"-f", "vcard", "-"}, dir.path, saved_utf8().file).out;
  ASSERT_NE(json, "");
  const struct {
    std::vector<std::string> args;
    const std::string &want;
    const char *file;  // where the result goes; null: standard output
  } kCases[] = {
      {{"-fjson", "--", "-records"}, json, nullptr},
      {{"-f", "csv", "-e", "utf-8", "-f", "json", "--", "-records"}, json, nullptr},
      {{"-ojson.out", "-fjson", "--", "-records"}, json, "json.out"},
      {{"--format=JSON", "--encoding=UTF8", "--", "-records"}, json, nullptr},
      {{"--format", "Json", "--encoding", "AUTO", "--", "-records"}, json, nullptr},
      {{"-fVCARD", "-o", "-", "--", "-records"}, vcard, nullptr},
      {{"--output=cards.vcf", "-f", "vcf", "--", "-records"}, vcard, "cards.vcf"},
      {{"--output", "c3.vcf", "./-records", "--format=vCard3"}, vcard, "c3.vcf"},
  };
  for (const auto &c : kCases) {
    RunResult r = convert(c.args, dir.path);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_status, 0) << what << " " << r.err;
    std::string got = c.file != nullptr ? read_file(dir.path + "/" + c.file) : r.out;
    EXPECT_EQ(got, c.want) << what;
    if (c.file != nullptr) {
      EXPECT_EQ(r.out, "") << what;
    }
  }
  RunResult v = convert({"--version"}, dir.path);
  EXPECT_EQ(v.out.rfind("addressbook-convert ", 0), 0u) << v.out;
}

TEST(ConvertErrors, TheInputIsNeverItsOwnOutput) {
  // However -o names the input, it is refused before anything is read:
  // the file keeps its bytes and nothing is made beside it.
  TempDir dir;
  const std::string records = saved_utf8().file;
  write_file(dir.path + "/file.txt", records);
  ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
  bool links = !under_wine();  // Wine's links are the Unix ones, made here
  if (links) {
    ASSERT_EQ(symlink("../file.txt", (dir.path + "/sub/soft").c_str()), 0);
    ASSERT_EQ(link((dir.path + "/file.txt").c_str(), (dir.path + "/sub/hard").c_str()), 0);
  }
  const struct {
    std::vector<std::string> args;
    const char *output;   // what -o names
    bool needs_links;     // uses the links made above
    bool from_stdin;      // the input is file.txt on standard input
  } kCases[] = {
      {{}, "file.txt", false, false},
      {{"-f", "vcard"}, "./file.txt", false, false},
      {{"-f", "csv", "sub/../file.txt"}, "file.txt", false, false},
      {{"-f", "json"}, "", false, false},  // the absolute path
      {{"-f", "vcard4"}, "sub/soft", true, false},
      {{"-f", "csv"}, "sub/hard", true, false},
      {{"sub/soft"}, "sub/hard", true, false},
      {{"-f", "vcard", "-"}, "file.txt", false, true},
  };
  for (const auto &c : kCases) {
    if (c.needs_links && !links) continue;
    // Wine does not tell a standard input inherited from Linux to be the
    // file it was opened from; not checked there.
    if (c.from_stdin && under_wine()) continue;
    std::string output = *c.output != '\0' ? c.output : dir.path + "/file.txt";
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-o", output});
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {convert_bin()};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    if (c.from_stdin) opt.stdin_path = dir.path + "/file.txt";
    RunResult r = run_program("", opt);
    std::string what = testing::PrintToString(args);
    EXPECT_EQ(r.exit_status, 2) << what;
    EXPECT_EQ(r.err, kPrefix + "-o " + output + " is the input file itself; it would be lost\n" +
                         kUsage) << what;
    EXPECT_EQ(read_file(dir.path + "/file.txt"), records) << what;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file.txt", "sub"})) << what;
  }
}

// ---- -o OUTPUT ----

TEST(ConvertOutput, AnOutputThatCannotBeWrittenIsLeftAsItWas) {
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  RunResult r = convert({"-f", "vcard", "-o", "no-such-dir/out.vcf"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "no-such-dir/out.vcf: " +
                       (under_wine() ? "Path not found" : "No such file or directory") + "\n");
  EXPECT_EQ(r.out, "");
  if (under_wine()) return;  // the limit would stop Wine itself
  // A write that passes the file-size limit: the old file stays.
  write_file(dir.path + "/out.json", "keep");
  RunOptions opt;
  opt.cwd = dir.path;
  opt.file_size_limit = 300;  // the JSON is longer, file.txt is shorter
  opt.argv = {convert_bin(), "-f", "json", "-o", "out.json"};
  r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "out.json: File too large\n");
  EXPECT_EQ(read_file(dir.path + "/out.json"), "keep");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file.txt", "out.json"}));
}

TEST(ConvertOutput, AReadOnlyOutputIsRefused) {
  if (under_wine()) GTEST_SKIP() << "Wine cannot run as another user with this prefix";
  TempDir dir;
  ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
  write_file(dir.path + "/file.txt", saved_utf8().file);
  write_file(dir.path + "/out.csv", "keep");
  ASSERT_EQ(chown((dir.path + "/out.csv").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir.path + "/out.csv").c_str(), 0444), 0);
  RunOptions opt;
  opt.cwd = dir.path;
  opt.uid = 65534;  // nobody: permission bits do not stop root
  opt.argv = {convert_bin(), "-f", "csv", "-o", "out.csv"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "out.csv: Permission denied\n");
  EXPECT_EQ(read_file(dir.path + "/out.csv"), "keep");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file.txt", "out.csv"}));
}

TEST(ConvertOutput, ADeviceAsOutputIsNamedNotARegularFile) {
  // -o naming a device (or -o FILE of --from): refused as the address
  // book refuses it, in words, not as "Invalid argument".
  if (under_wine()) GTEST_SKIP() << "no /dev/null in Windows' names";
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  write_file(dir.path + "/in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n");
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"-f", "vcard", "-o", "/dev/null"}, {"--from", "vcard", "-o", "/dev/null", "in.vcf"}}) {
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    EXPECT_EQ(r.err, kPrefix + "/dev/null: not a regular file\n") << args[0];
  }
}

TEST(ConvertOutput, AnOutputIsReplacedWhole) {
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  write_file(dir.path + "/out.txt", std::string(5000, 'o'));  // longer than the result
  RunResult r = convert({"-o", "out.txt"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(dir.path + "/out.txt"), convert({}, dir.path).out);
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file.txt", "out.txt"}));
}

TEST(ConvertOutput, AnOutputNameOfTheLongestLength) {
  if (under_wine()) GTEST_SKIP() << "the Windows save names its temporary file its own way";
  // The temporary file beside OUTPUT must not have a name too long for
  // the directory when OUTPUT's own is as long as one can be.
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  const std::string name(255, 'n');
  for (const char *format : {"csv", "json"}) {  // made, then replaced
    RunResult r = convert({"-f", format, "-o", name}, dir.path);
    EXPECT_EQ(r.exit_status, 0) << format << ": " << r.err;
    EXPECT_EQ(read_file(dir.path + "/" + name), convert({"-f", format}, dir.path).out) << format;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file.txt", name})) << format;
  }
}

TEST(ConvertOutput, AFullStandardOutputIsAnError) {
  if (under_wine()) GTEST_SKIP() << "Wine has no /dev/full";
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file);
  std::string cmd = "cd '" + dir.path + "' && '" + convert_bin() +
                    "' -f vcard >/dev/full 2>err";
  int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(dir.path + "/err"), kPrefix + "standard output: No space left on device\n");
}

TEST(ConvertOutput, AClosedStandardStreamIsNeverAFileOfOurs) {
  // With standard error closed, the output's temporary file must not
  // become descriptor 2 and take in the warning; with standard output or
  // input closed, writing or reading it fails as it always did, and
  // never turns into an empty input or an output gone nowhere.
  if (under_wine()) GTEST_SKIP() << "a closed descriptor is POSIX's";
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"a\x01" "b", "1", "", "x@y"}}));
  std::string cards = convert({"-f", "vcard"}, dir.path).out;
  ASSERT_NE(cards.find("FN;CHARSET=UTF-8:ab\r\n"), std::string::npos) << cards;
  const std::string kWarning = kPrefix + "record 1, name: control characters left out\n";
  const struct {
    const char *redirect;           // what the shell closes
    std::vector<std::string> args;  // the converter's
    int status;
    std::string err;
  } kCases[] = {
      {"2>&-", {"-f", "vcard", "-o", "out.vcf", "file.txt"}, 0, ""},
      {">&-", {"-f", "vcard", "file.txt"}, 1,
       kWarning + kPrefix + "standard output: Bad file descriptor\n"},
      {"<&-", {"-f", "vcard", "-o", "out.vcf", "-"}, 1,
       kPrefix + "standard input: cannot read: Bad file descriptor\n"},
  };
  for (const auto &c : kCases) {
    remove((dir.path + "/out.vcf").c_str());
    RunOptions opt;
    opt.cwd = dir.path;
    opt.wrapper = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect};
    opt.argv = {convert_bin()};
    opt.argv.insert(opt.argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program("", opt);
    EXPECT_EQ(r.exit_status, c.status) << c.redirect;
    EXPECT_EQ(r.err, c.err) << c.redirect;
    EXPECT_EQ(read_file(dir.path + "/out.vcf"), c.status == 0 ? cards : "") << c.redirect;
  }
}

}  // namespace

namespace {

TEST(ConvertErrors, AnInputCutShortWhileItIsReadEndsTheRunCleanly) {
  // Another program cuts the input short while the check reads it: strace
  // holds the second read of the file (-P) on every thread that reads it,
  // so that part of it is in, while the test cuts it. Nothing has been written
  // yet, neither to standard output nor to OUTPUT, and the message says so.
  if (under_wine()) GTEST_SKIP() << "strace and truncate are POSIX tools";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  std::string records;
  for (int i = 0; i < 200000; i++) records += record_file({{"name", "139", "", "a@b"}});
  for (bool to_file : {false, true}) {
    TempDir dir;
    write_file(dir.path + "/big.dat", records);
    write_file(dir.path + "/out.vcf", "keep");
    // The leak checker cannot run traced.
    std::string cmd = "cd '" + dir.path + "' && { ASAN_OPTIONS=detect_leaks=0 strace -f -qq " +
                      "-o /dev/null -P '" + dir.path + "/big.dat' -e trace=pread64 " +
                      "-e inject=pread64:delay_enter=800000:when=2 '" + convert_bin() +
                      "' -e utf-8 -f vcard " + (to_file ? "-o out.vcf " : "") +
                      "big.dat >stdout.txt 2>err.txt; echo $? > status; } & " +
                      "sleep 0.4; truncate -s 0 '" + dir.path + "/big.dat'; wait";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir.path + "/status"), "1\n") << to_file;
    // Said once, however many threads found the file cut.
    EXPECT_EQ(read_file(dir.path + "/err.txt"),
              kPrefix + "big.dat: cut short by another program while it was read (it had " +
                  std::to_string(records.size()) + " bytes); nothing was written\n")
        << to_file;
    EXPECT_EQ(read_file(dir.path + "/stdout.txt").size(), 0u) << to_file;
    // OUTPUT as it was, and no temporary file: only what the test made.
    EXPECT_TRUE(read_file(dir.path + "/out.vcf") == "keep") << to_file;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"big.dat", "err.txt", "out.vcf",
                                                             "status", "stdout.txt"}))
        << to_file;
  }
}

TEST(ConvertErrors, AnInputChangedOnceCheckedIsNeverSeen) {
  // Another program writes over the input once the converter has checked
  // it: 140,000 commas, NULs and all, where records not yet made lie. The
  // converter's first write to a pipe the test has not read yet comes
  // only after the check, so the change lands between the two. What
  // comes out is what was checked, in every streamed format: the same
  // bytes as from the file left alone, status 0, no warning.
  if (under_wine()) GTEST_SKIP() << "needs a POSIX pipe and pwrite";
  std::string records;
  for (int i = 0; i < 100000; i++)
    records += record_file({{"Li, Wei" + std::to_string(i % 100), "13912345678", "010-1234",
                             "a\\b;c@example.cn"}});
  const off_t kAt = 5000000;  // two thirds in, well past the first writes
  const std::string commas(140000, ',');
  for (const char *format : {"text", "vcard", "vcard4", "csv", "json"}) {
    TempDir dir;
    write_file(dir.path + "/big.dat", records);
    RunResult left_alone = convert({"-e", "utf-8", "-f", format, "big.dat"}, dir.path);
    ASSERT_EQ(left_alone.exit_status, 0) << format << ": " << left_alone.err;
    std::string cmd = "cd '" + dir.path + "' && exec '" + convert_bin() + "' -e utf-8 -f " +
                      format + " big.dat 2>err.txt";
    FILE *out = popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string got(1, '\0');
    ASSERT_EQ(fread(&got[0], 1, 1, out), 1u) << format;  // the check is over
    int fd = open((dir.path + "/big.dat").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, commas.data(), commas.size(), kAt),
              static_cast<ssize_t>(commas.size()));
    ASSERT_EQ(close(fd), 0);
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << format << ": ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << format;
    EXPECT_EQ(read_file(dir.path + "/err.txt"), "") << format;
    EXPECT_TRUE(got == left_alone.out) << format << ": " << got.size() << " bytes, not "
                                       << left_alone.out.size();
  }
}

}  // namespace
