// A large file's records made in slices at once: the same bytes as one
// after another, in every streamed format, and the warnings about
// control characters in the records' order.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "records.h"
#include "support.h"
#include "write/formats.h"

namespace {

// Enough records for a few rounds of slices, the first of 2048 records
// each and the next of what 512 KiB holds, and a part of a slice.
const size_t kRecords = 3 * 4 * 4096 + 17;

// Record i, of fields that every format escapes or folds in its way, some
// of them in slices other than the first; a control character in a few.
std::vector<std::string> row(size_t i) {
  static const char *const kNames[] = {"张三", "a,b;c", "q\"q", "back\\slash", "李四五六七八",
                                       "Ünïcödé", "x", "😀"};
  std::string name = kNames[i % 8];
  if (i % 5000 == 7) name += "\x01";
  return {name, "139" + std::to_string(i % 100000000), i % 3 == 0 ? "" : "010-" + std::to_string(i % 10000),
          "u" + std::to_string(i) + "@example.cn"};
}

// What writing f in fmt with at most `slices` at once comes to, and what
// it said on standard error.
std::string made(const RecordFile *f, Format fmt, int slices, std::string *said) {
  fflush(stderr);
  TempDir dir;
  std::string err_path = dir.path + "/err";
  FILE *err = fopen(err_path.c_str(), "w+");
  int saved = dup(2);
  dup2(fileno(err), 2);
  Output o;
  output_to_memory(&o);
  write_records_in_slices(f, fmt, slices, &o);
  std::string result(o.data, o.len);
  output_discard(&o);
  dup2(saved, 2);
  close(saved);
  fclose(err);
  *said = read_file(err_path);
  return result;
}

// Where a and b first differ, for a failure's message: the results are
// megabytes long.
std::string first_difference(const std::string &a, const std::string &b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
  size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ": \"" + a.substr(from, 80) + "\" against \"" +
         b.substr(from, 80) + "\"";
}

TEST(Slices, MakeWhatOneAfterAnotherMakes) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < kRecords; i++) rows.push_back(row(i));
  TempDir dir;
  std::string path = dir.path + "/big.dat";
  write_file(path, record_file(rows));
  RecordFile f;
  RecordError e;
  ASSERT_TRUE(read_record_file(path.c_str(), 1000000, false, &f, &e));
  for (Format fmt : {kFormatText, kFormatVcard, kFormatVcard4, kFormatCsv, kFormatJson}) {
    ASSERT_TRUE(settle_record_file(&f, 1000000, kInputUtf8, kUtf8, false, &e));
    std::string said_alone, said;
    std::string alone = made(&f, fmt, 1, &said_alone);
    for (int slices : {2, 3, 4}) {
      std::string sliced = made(&f, fmt, slices, &said);
      EXPECT_TRUE(sliced == alone) << "format " << fmt << ", " << slices << " slices, "
                                   << first_difference(sliced, alone);
      EXPECT_EQ(said, said_alone) << "format " << fmt << ", " << slices;
    }
    // Cards leave the control characters out, each with its warning.
    if (fmt == kFormatVcard || fmt == kFormatVcard4) {
      std::string expected;
      for (size_t i = 7; i < kRecords; i += 5000)
        expected += "addressbook-convert: record " + std::to_string(i + 1) +
                    ", name: control characters left out\n";
      EXPECT_EQ(said_alone, expected);
    }
  }
  free_record_file(&f);
}

}  // namespace
