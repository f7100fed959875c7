// addressbook-convert -f xlsx: the workbook read back by openpyxl and by
// LibreOffice, which must see every value exactly as it was typed.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const std::string kPrefix = "addressbook-convert: ";

// Values a spreadsheet would take for numbers, dates or formulas, and
// the longest fields, each of which must come back as the same text.
const std::vector<std::vector<std::string>> kRows = {
    {"张三", "013800000000", "+8613812345678", "zhang@例.cn"},
    {"=1+1", "13812345678", "", "=HYPERLINK(\"x\")"},
    {"Nineteen-bytes-name", "12345678901234", "00861380013800", "nineteen12@bytes.cn"},
    {"1.5E+3", "0", "-1", "a,b\"c@q.cn"},
    {"2024-01-02", "+86 138", "1/2", "@x"},
};

// A directory with file.txt of kRows.
struct Fixture {
  Fixture() { write_file(dir.path + "/file.txt", record_file(kRows)); }
  TempDir dir;
};

TEST(Workbook, EveryCellIsTheTextAsTypedInAStringCell) {
  REQUIRE_WORKING("python3-openpyxl", "/usr/bin/python3 -c 'import openpyxl'");
  Fixture fx;
  write_file(fx.dir.path + "/out.xlsx", std::string(100000, 'o'));  // replaced whole
  RunResult r = convert({"-f", "xlsx", "-o", "out.xlsx"}, fx.dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::string want =
      "Sheet1\n"
      "Name|s\tPhone 1 - Value|s\tPhone 2 - Value|s\tE-mail 1 - Value|s\n";
  for (const auto &row : kRows) {
    for (size_t k = 0; k < row.size(); k++)
      want += (k > 0 ? "\t" : "") + (row[k].empty() ? "-" : row[k] + "|s");  // no cell if empty
    want += "\n";
  }
  // Frozen under the bold header; each column as wide as its widest
  // text and one more, a Chinese character counting two.
  want += "frozen A2\nbold\tbold\tbold\tbold\n20\t16\t16\t20\n";
  EXPECT_EQ(read_back("xlsx", fx.dir.path + "/out.xlsx"), want);
  EXPECT_EQ(list_dir(fx.dir.path), (std::vector<std::string>{"file.txt", "out.xlsx"}));
}

TEST(Workbook, ControlCharactersAreLeftOutOfTheCellsAsTheWarningSays) {
  REQUIRE_WORKING("python3-openpyxl", "/usr/bin/python3 -c 'import openpyxl'");
  // A workbook would keep them as _x0001_ escapes: openpyxl reads those
  // back as text, so a cell made from the field as it was shows it.
  TempDir dir;
  write_file(dir.path + "/file.txt",
             record_file({{"a\x01" "b", "138\x1b" "00", "\x7f", "x\ty@q.cn"}}));
  RunResult r = convert({"-f", "xlsx", "-o", "out.xlsx"}, dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, kPrefix + "record 1, name: control characters left out\n" + kPrefix +
                       "record 1, phone 1: control characters left out\n" + kPrefix +
                       "record 1, phone 2: control characters left out\n" + kPrefix +
                       "record 1, e-mail: control characters left out\n");
  std::string got = read_back("xlsx", dir.path + "/out.xlsx");
  size_t row = got.find('\n', got.find('\n') + 1) + 1;
  EXPECT_EQ(got.substr(row, got.find('\n', row) - row), "ab|s\t13800|s\t-\txy@q.cn|s") << got;
}

TEST(Workbook, LibreOfficeReadsTheValuesTheCsvHolds) {
  if (under_wine()) GTEST_SKIP() << "the workbook of the .exe is read by openpyxl";
  REQUIRE_WORKING("LibreOffice Calc (libreoffice-calc-nogui)", "command -v soffice");
  REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
  Fixture fx;
  ASSERT_EQ(convert({"-f", "xlsx", "-o", "out.xlsx"}, fx.dir.path).exit_status, 0);
  ASSERT_EQ(convert({"-f", "csv", "-o", "out.csv"}, fx.dir.path).exit_status, 0);
  // A profile of its own, so that no other LibreOffice holds it. Fields
  // separated by commas, quoted with '"', in UTF-8 (76).
  std::string cmd = "cd '" + fx.dir.path + "' && HOME='" + fx.dir.path +
                    "' soffice -env:UserInstallation=file://" + fx.dir.path +
                    "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' "
                    "--outdir calc out.xlsx";
  std::string said = shell_transcript(cmd);
  ASSERT_EQ(read_file(fx.dir.path + "/calc/out.csv").empty(), false) << said;
  std::string calc = read_back("csv", fx.dir.path + "/calc/out.csv");
  // The one difference: the CSV writer puts an apostrophe before a cell a
  // spreadsheet would run (=, @, a sign before more than a number); the
  // workbook holds the same value as text, without it.
  std::string csv = read_back("csv", fx.dir.path + "/out.csv");
  for (const char *cell : {"=1+1", "=HYPERLINK", "@x"}) {
    size_t at = csv.find(std::string("'") + cell);
    ASSERT_NE(at, std::string::npos) << cell << "\n" << csv;
    csv.erase(at, 1);
  }
  EXPECT_EQ(calc, csv);
  EXPECT_NE(calc.find("013800000000\t+8613812345678"), std::string::npos) << calc;
  EXPECT_NE(calc.find("=1+1\t13812345678"), std::string::npos) << calc;
}

TEST(Workbook, NeedsAnOutputFile) {
  Fixture fx;
  for (const char *format : {"xlsx", "vdir"}) {
    RunResult r = convert({"-f", format}, fx.dir.path);
    EXPECT_EQ(r.exit_status, 2) << format;
    EXPECT_EQ(r.out, "") << format;
    std::string want = kPrefix + "-f " + format + " needs -o " +
                       (std::string(format) == "xlsx" ? "FILE" : "DIR") + "\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want) << format;
  }
  EXPECT_EQ(list_dir(fx.dir.path), std::vector<std::string>{"file.txt"});
}

TEST(Workbook, AWorkbookThatCannotBeWrittenLeavesTheOldFileAndSaysWhy) {
  Fixture fx;
  RunResult r = convert({"-f", "xlsx", "-o", "no-such-dir/out.xlsx"}, fx.dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "no-such-dir/out.xlsx: No such file or directory\n");
  EXPECT_EQ(list_dir(fx.dir.path), std::vector<std::string>{"file.txt"});
  if (under_wine()) return;  // Wine cannot run as another user with this prefix
  // A directory the program may not write: as nobody when run as root,
  // whom permission bits do not stop.
  RunOptions opt;
  opt.cwd = fx.dir.path;
  if (geteuid() == 0) {
    opt.uid = 65534;
    ASSERT_EQ(chown(fx.dir.path.c_str(), opt.uid, opt.uid), 0);
  }
  ASSERT_EQ(mkdir((fx.dir.path + "/locked").c_str(), 0755), 0);
  write_file(fx.dir.path + "/locked/out.xlsx", "keep");
  ASSERT_EQ(chmod((fx.dir.path + "/locked").c_str(), 0555), 0);
  opt.argv = {convert_bin(), "-f", "xlsx", "-o", "locked/out.xlsx"};
  r = run_program("", opt);
  chmod((fx.dir.path + "/locked").c_str(), 0755);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrefix + "locked/out.xlsx: Permission denied\n");
  EXPECT_EQ(read_file(fx.dir.path + "/locked/out.xlsx"), "keep");
  EXPECT_EQ(list_dir(fx.dir.path + "/locked"), std::vector<std::string>{"out.xlsx"});
}

}  // namespace
