// The program's standard output end to end: it is written only when the
// program is about to wait for input, and a failing one ends the run.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Many prompts: entries, listings, searches, failed modifications. Their
// output is smaller than the program's 16 KiB output buffer.
std::string entries() {
  std::string s;
  for (int i = 0; i < 6; i++) {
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
  ASSERT_LT(r.out.size(), 16u * 1024);
  ASSERT_NE(r.out.find("姓名:name5"), std::string::npos);
  std::string trace = read_file(log);
  long reads = count_calls(trace, "read(0,");
  long writes = count_calls(trace, "write(1,");
  EXPECT_EQ(reads, 2) << trace;
  // One write before each read and one when the program leaves; every
  // prompt in between is buffered.
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, reads + 1) << trace;
}

// A shell command line that runs the program with the shell's
// redirection `redirect` (">&-" closes standard output).
std::vector<std::string> redirected(const std::string &redirect) {
  return {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect};
}

TEST(Output, AStandardOutputThatCannotBeWrittenEndsTheRunWithStatus1) {
  // Nobody sees the dialogue: the script after the first failed write is
  // not acted on (no file.txt), and the failure is said once.
  if (under_wine()) GTEST_SKIP() << "/dev/full and a closed descriptor are POSIX's";
  const std::string kFull = "addressbook: 标准输出：无法写入：No space left on device\n";
  const std::string kClosed = "addressbook: 标准输出：无法写入：Bad file descriptor\n";
  const struct {
    const char *what;
    std::vector<std::string> args;  // the program's arguments
    bool closed;                    // standard output closed, else /dev/full
    std::string err;                // standard error
  } kCases[] = {
      {"the dialogue on /dev/full", {}, false, kFull},
      {"the dialogue with standard output closed", {}, true, kClosed},
      {"--version on /dev/full", {"--version"}, false, kFull},
      {"--help with standard output closed", {"--help"}, true, kClosed},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    RunOptions opt;
    opt.cwd = dir.path;
    if (c.closed) {
      opt.wrapper = redirected(">&-");
    } else {
      opt.stdout_path = "/dev/full";
    }
    opt.argv = {addressbook_bin()};
    opt.argv.insert(opt.argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(across_first_read(entries(), "6 5", 0), opt);
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{}) << c.what;
  }
}

TEST(Output, AWriteThatFailsLaterEndsTheDialogueAndSaysWhatWasNotSaved) {
  // The first screen is written; the write before the second read fails
  // (an I/O error, as a terminal gone away gives). The entries read so
  // far are in the table, the save after them is never read, and
  // nothing more is written to standard output.
  if (under_wine()) GTEST_SKIP() << "strace runs POSIX programs";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  write_file(dir.path + "/in", across_first_read(entries(), "6 5", 0));
  // An empty book that exists, so that the first write is the first screen.
  write_file(dir.path + "/book.dat", "");
  RunOptions opt;
  opt.cwd = dir.path;
  opt.stdin_path = dir.path + "/in";
  opt.wrapper = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write",
                 "-e", "inject=write:error=EIO:when=2"};
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
  opt.argv = {addressbook_bin(), "book.dat"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kMenuText + kPromptText);
  EXPECT_EQ(r.err,
            "addressbook: 标准输出：无法写入：Input/output error\n"
            "addressbook: book.dat: 对话已无法显示，修改没有保存到这个文件\n");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"book.dat", "in"}));
  EXPECT_EQ(read_file(dir.path + "/book.dat"), "");
}

}  // namespace
