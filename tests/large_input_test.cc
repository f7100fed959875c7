// addressbook-convert on a file large enough to be checked in parts and
// made in slices on several processors: the same bytes, warnings and
// errors as the same run held to one processor (taskset -c 0), which
// checks and makes it one record after another.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const size_t kRecords = 200000;

// kRecords records, each its own (so that a record made from the wrong
// bytes shows), with a GBK name in the first alone, the one field that
// is not ASCII.
std::string many_records() {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(kRecords);
  rows.push_back({"\xd5\xc5\xc8\xfd", "13800138000", "", "zhang@example.cn"});
  for (size_t i = 1; i < kRecords; i++) {
    std::string n = std::to_string(i);
    rows.push_back({"name " + n, "139" + n, i % 3 == 0 ? "010-" + n : "", "u" + n + "@b.cn"});
  }
  return record_file(rows);
}

// Runs the converter on big.dat in dir with args, on every processor or
// held to one, and gives its result: standard output, or with -o the
// file written, then its standard error and status.
std::string run(const std::string &dir, std::vector<std::string> args, bool one_processor,
                const std::string &out_file = "") {
  RunOptions opt;
  opt.cwd = dir;
  if (one_processor) opt.wrapper = {"taskset", "-c", "0"};
  opt.argv = {convert_bin()};
  if (!out_file.empty()) args.insert(args.begin(), {"-o", out_file});
  args.push_back("big.dat");
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  RunResult r = run_program("", opt);
  std::string out = out_file.empty() ? r.out : read_file(dir + "/" + out_file);
  return out + "\n<err>" + r.err + "<exit " + std::to_string(r.exit_status) + ">";
}

// What a run that the shell started left: its standard output in NAME,
// its standard error in NAME.err and its status in NAME.status.
std::string left(const std::string &dir, const std::string &name) {
  return read_file(dir + "/" + name) + "\n<err>" + read_file(dir + "/" + name + ".err") +
         "<exit " + read_file(dir + "/" + name + ".status") + ">";
}

TEST(LargeInput, EveryFormatAsFromOneProcessor) {
  if (under_wine()) GTEST_SKIP() << "taskset is a Linux tool";
  REQUIRE_TOOL("taskset");
  TempDir dir;
  write_file(dir.path + "/big.dat", many_records());
  // Every run at once, each format held to one processor, to a pipe on
  // every processor, and with -o on every processor.
  const char *const kFormats[] = {"text", "vcard", "vcard4", "csv", "json"};
  std::string cmd = "cd '" + dir.path + "' || exit 1; ";
  const std::string conv = std::string("'") + convert_bin() + "'";
  for (const char *format : kFormats) {
    std::string f = format;
    cmd += "{ taskset -c 0 " + conv + " -f " + f + " big.dat 2>one." + f + ".err; echo $? >one." +
           f + ".status; } | cat >one." + f + " & ";
    cmd += "{ " + conv + " -f " + f + " big.dat 2>all." + f + ".err; echo $? >all." + f +
           ".status; } | cat >all." + f + " & ";
    cmd += "{ " + conv + " -f " + f + " -o o." + f + " big.dat 2>o." + f + ".err; echo $? >o." +
           f + ".status; } & ";
  }
  cmd += "wait";
  ASSERT_EQ(system(cmd.c_str()), 0);
  for (const char *format : kFormats) {
    std::string f = format;
    std::string one = left(dir.path, "one." + f);
    ASSERT_NE(one.find("<err><exit 0\n>"), std::string::npos) << f << ": " << one.substr(0, 200);
    // Not EXPECT_EQ: a difference would print megabytes.
    std::string all = left(dir.path, "all." + f);
    EXPECT_TRUE(all == one) << f << " to a pipe: " << all.size() << " bytes, not " << one.size();
    std::string to_file = left(dir.path, "o." + f);
    EXPECT_TRUE(to_file == one) << f << " with -o: " << to_file.size() << " bytes, not "
                                << one.size();
  }
  // The one name that is not ASCII was read as GBK and converted, and the
  // header came first.
  const std::string head =
      "\xef\xbb\xbfName,Phone 1 - Value,Phone 2 - Value,E-mail 1 - Value\r\n"
      "\xe5\xbc\xa0\xe4\xb8\x89,13800138000,,zhang@example.cn\r\n";
  std::string csv = read_file(dir.path + "/all.csv");
  EXPECT_EQ(csv.compare(0, head.size(), head), 0) << csv.substr(0, 120);
  std::string json = read_file(dir.path + "/all.json");
  const std::string first = "[\n  {\"name\": \"\xe5\xbc\xa0\xe4\xb8\x89\"";
  EXPECT_EQ(json.compare(0, first.size(), first), 0) << json.substr(0, 120);
}

TEST(LargeInput, TheFirstBadFieldIsNamedWhereverItIs) {
  if (under_wine()) GTEST_SKIP() << "taskset is a Linux tool";
  REQUIRE_TOOL("taskset");
  const std::string good = many_records();
  // A byte that is not GBK, and a field that fills its width without
  // its NUL, in records (from 0) early, late and at the ends of the
  // parts a file of this size is checked in (two or three).
  const struct {
    const char *what;
    std::vector<size_t> bad;  // records whose first number is spoilt
    bool no_nul;              // by a field without its NUL, or else by
                              // a byte that is not GBK
    std::string named;        // what the message begins with
  } kCases[] = {
      {"not GBK early and late", {10, 150000}, false, "record 11, phone 1"},
      {"not GBK at the parts' ends", {66665, 66666, 99999, 100000, 133332, 133333}, false,
       "record 66666, phone 1"},
      {"not GBK at the start of the last part", {133333}, false, "record 133334, phone 1"},
      {"no NUL early and late", {10, 150000}, true, "record 11, phone 1"},
      {"no NUL at the end of the first part", {66665}, true, "record 66666, phone 1"},
      {"no NUL at the end of the second part", {99999, 133332}, true, "record 100000, phone 1"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    std::string file = good;
    for (size_t i : c.bad) {
      size_t at = i * 70 + 20;  // the first number
      if (c.no_nul)
        file.replace(at, 15, std::string(15, '9'));
      else
        file[at + 1] = '\xff';
    }
    write_file(dir.path + "/big.dat", file);
    std::string one = run(dir.path, {"-e", "gbk", "-f", "csv"}, true);
    std::string all = run(dir.path, {"-e", "gbk", "-f", "csv"}, false);
    EXPECT_EQ(all, one) << c.what;
    const std::string said = "\n<err>addressbook-convert: big.dat: " + c.named + ", at";
    EXPECT_EQ(all.compare(0, said.size(), said), 0) << c.what << ": " << all;
  }
}

}  // namespace
