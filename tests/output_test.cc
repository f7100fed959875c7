// The program's standard output end to end: it is written only when the
// program is about to wait for input, and a failing one stops nothing.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Many prompts: entries, listings, searches, failed modifications. Their
// output is far smaller than the program's 64 KiB output buffer.
std::string entries() {
  std::string s;
  for (int i = 0; i < 10; i++) {
    std::string n = std::to_string(i);
    s += "1 name" + n + " " + n + " 1 9" + n + " m" + n + " 2 3 1 name" + n + " 4 nobody ";
  }
  return s;
}

// Counts the lines of an strace log that start with `call`.
long count_calls(const std::string &log, const std::string &call) {
  long n = 0;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    if (log.compare(pos, call.size(), call) == 0) n++;
    pos = end + 1;
  }
  return n;
}

TEST(Output, WrittenOnlyBeforeAWaitForInput) {
  if (under_wine()) GTEST_SKIP() << "strace cannot follow the program inside Wine";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed: write calls not counted");
  TempDir dir;
  write_file(dir.path + "/script", entries() + "6 5");
  RunOptions opt;
  opt.cwd = dir.path;
  // From a regular file the script arrives in one read; a read that finds
  // the end follows.
  opt.stdin_path = dir.path + "/script";
  std::string log = dir.path + "/trace";
  // The sanitizers' leak check cannot run under ptrace: it is turned off.
  opt.wrapper = {"strace", "-qq", "-o", log, "-e", "trace=read,write", "-e", "signal=none",
                 "-E", "ASAN_OPTIONS=detect_leaks=0"};
  RunResult r = run_program("", opt);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_LT(r.out.size(), 64u * 1024);
  ASSERT_NE(r.out.find("姓名:name9"), std::string::npos);
  std::string trace = read_file(log);
  long reads = count_calls(trace, "read(0,");
  long writes = count_calls(trace, "write(1,");
  EXPECT_EQ(reads, 2) << trace;
  // One write before each read and one when the program leaves; every
  // prompt in between is buffered.
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, reads + 1) << trace;
}

TEST(Output, AFullStandardOutputStopsNothing) {
  // Every write to /dev/full fails with ENOSPC. Nobody sees the dialogue,
  // but the script must still run to its end, the export and the exit
  // coming after the first read, and so after failed writes.
  if (under_wine()) GTEST_SKIP() << "/dev/full is no Windows device";
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path;
  opt.stdout_path = "/dev/full";
  RunResult r = run_program(across_first_read(entries(), "6 5", 0), opt);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::string file = read_file(dir.path + "/file.txt");
  ASSERT_EQ(file.size(), 700u);
  EXPECT_EQ(record_fields(file, 9), (std::vector<std::string>{"name9", "9", "99", "m9"}));
}

}  // namespace
