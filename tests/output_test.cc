// The program's standard output end to end: it is written in pieces of
// 64 KiB, before a read that may wait for input, before a save and at the
// end, and a failing one ends the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Many prompts: entries, listings, searches, failed modifications. Their
// output is smaller than the program's 64 KiB output buffer.
std::string entries() {
  std::string s;
  for (int i = 0; i < 6; i++) {
    std::string n = std::to_string(i);
    s += "1 name" + n + " " + n + " 1 9" + n + " m" + n + " 2 3 1 name" + n + " 4 nobody ";
  }
  return s;
}

// The sizes of the writes to standard output in an strace log of write
// calls, in their order.
std::vector<long> output_writes(const std::string &log) {
  std::vector<long> sizes;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    size_t eq = line.rfind("= ");
    if (line.compare(0, 8, "write(1,") == 0 && eq != std::string::npos)
      sizes.push_back(atol(line.c_str() + eq + 2));
    pos = end + 1;
  }
  return sizes;
}

// The script read from a regular file, whose reads never wait: standard
// output is written when 64 KiB have gathered, before the save, and at
// the end; never before a read.
TEST(Output, WrittenInPiecesOf64KiBBeforeASaveAndAtTheEnd) {
  if (under_wine()) GTEST_SKIP() << "strace cannot follow the program inside Wine";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed: write calls not counted");
  std::string listings;
  for (int i = 0; i < 300; i++) listings += "2 ";
  const struct {
    const char *what;
    std::string script;
    size_t pieces;  // the writes of 64 KiB first, at least
  } kCases[] = {
      {"a short dialogue and a save", entries() + "6 5", 0},
      {"listings past 128 KiB, a save", entries() + listings + "6 5", 2},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/script", c.script);
    RunOptions opt;
    opt.cwd = dir.path;
    opt.stdin_path = dir.path + "/script";
    std::string log = dir.path + "/trace";
    // The sanitizers' leak check cannot run under ptrace: it is turned off.
    opt.wrapper = {"strace", "-qq", "-o", log, "-e", "trace=write", "-e", "signal=none",
                   "-E", "ASAN_OPTIONS=detect_leaks=0"};
    RunResult r = run_program("", opt);
    ASSERT_EQ(r.exit_status, 0) << c.what << r.err;
    ASSERT_NE(r.out.find("姓名:name5"), std::string::npos) << c.what;
    // The pieces, the rest before the save, the rest at the end.
    std::vector<long> sizes = output_writes(read_file(log));
    ASSERT_GE(sizes.size(), c.pieces + 2) << c.what;
    for (size_t i = 0; i + 2 < sizes.size(); i++) EXPECT_EQ(sizes[i], 65536) << c.what;
    EXPECT_LE(sizes[sizes.size() - 2], 65536) << c.what;
    EXPECT_LE(sizes.back(), 65536) << c.what;
    // The write before the save ends with the menu's prompt that read
    // the 6.
    long before_save = 0;
    for (size_t i = 0; i + 1 < sizes.size(); i++) before_save += sizes[i];
    EXPECT_EQ(r.out.compare(static_cast<size_t>(before_save) - kPromptText.size(),
                            kPromptText.size(), kPromptText),
              0)
        << c.what;
  }
}

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A script fed through a pipe a line at a time, each 100 ms after the
// prompt for it appeared: every prompt is on the other end of standard
// output before its answer is sent, the screen so far exactly what the
// whole dialogue shows up to there.
TEST(Output, APromptIsSeenBeforeEachAnswerOfASlowPipe) {
  if (under_wine()) GTEST_SKIP() << "the pipes are the test's own, POSIX's";
  const std::vector<std::string> kLines = {"1 \xe5\xbc\xa0\xe4\xb8\x89 138 2 m@a.cn",
                                           "2", "7", "3 1 \xe5\xbc\xa0\xe4\xb8\x89",
                                           "abc", "5"};
  std::string whole;
  for (const std::string &l : kLines) whole += l + "\n";
  RunResult all = run_program(whole);
  ASSERT_EQ(all.exit_status, 0);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> env = clean_environment();
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  TempDir dir;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    char *argv[] = {const_cast<char *>(addressbook_bin()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  void (*was)(int) = signal(SIGPIPE, SIG_IGN);
  std::string seen;
  size_t prompts = 0;  // menu prompts seen so far
  auto read_until = [&](size_t count, double patience) {
    // Reads until the screen has `count` menu prompts; false on a timeout
    // or the end of the output.
    double give_up = now_seconds() + patience;
    for (;;) {
      size_t n = 0, at = 0;
      while ((at = seen.find(kPromptText, at)) != std::string::npos) {
        n++;
        at += kPromptText.size();
      }
      if (n >= count) return true;
      struct pollfd p = {out[0], POLLIN, 0};
      int left = static_cast<int>((give_up - now_seconds()) * 1000);
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t got = read(out[0], buf, sizeof buf);
      if (got <= 0) return false;
      seen.append(buf, static_cast<size_t>(got));
    }
  };
  for (size_t i = 0; i < kLines.size(); i++) {
    // A line of the script answers a menu's prompt, and the questions
    // after it come with it: the entry's four answers are on its line.
    prompts++;
    ASSERT_TRUE(read_until(prompts, 30)) << "no prompt before line " << i << ":\n" << seen;
    size_t end = 0;
    for (size_t k = 0; k < prompts; k++) end = all.out.find(kPromptText, end) + kPromptText.size();
    EXPECT_EQ(seen, all.out.substr(0, end)) << "before line " << i;
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    std::string line = kLines[i] + "\n";
    ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  close(in[1]);
  read_until(static_cast<size_t>(-1), 30);  // the rest, to the end
  close(out[0]);
  signal(SIGPIPE, was);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seen, all.out);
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
  // The first 64 KiB are written; the next write, before the save, fails
  // (an I/O error, as a terminal gone away gives). The entries read so
  // far are in the table, the save is never made, and nothing more is
  // written to standard output.
  if (under_wine()) GTEST_SKIP() << "strace runs POSIX programs";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  std::string listings;
  for (int i = 0; i < 100; i++) listings += "2 ";
  write_file(dir.path + "/in", entries() + listings + "6 5");
  // An empty book that exists, so that the first write is the dialogue's.
  write_file(dir.path + "/book.dat", "");
  RunOptions opt;
  opt.cwd = dir.path;
  opt.stdin_path = dir.path + "/in";
  opt.argv = {addressbook_bin(), "book.dat"};
  RunResult whole = run_program("", opt);  // the dialogue that should have been shown
  ASSERT_GT(whole.out.size(), 65536u);
  write_file(dir.path + "/book.dat", "");
  opt.wrapper = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write",
                 "-e", "inject=write:error=EIO:when=2"};
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, whole.out.substr(0, 65536));
  EXPECT_EQ(r.err,
            "addressbook: 标准输出：无法写入：Input/output error\n"
            "addressbook: book.dat: 对话已无法显示，修改没有保存到这个文件\n");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"book.dat", "in"}));
  EXPECT_EQ(read_file(dir.path + "/book.dat"), "");
}

}  // namespace
