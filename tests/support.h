// Helpers the tests share: a scratch directory, the console wired to real
// files in-process, and the built program run as a child process.
#ifndef ADDRESSBOOK_TESTS_SUPPORT_H
#define ADDRESSBOOK_TESTS_SUPPORT_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "xinxi.h"

// The main menu and the number prompt, as the program writes them in
// UTF-8.
extern const std::string kMenuText;
extern const std::string kPromptText;

// utf8 converted to GBK by the C library's converter, "<failed>" if it
// cannot be.
std::string to_gbk(const std::string &utf8);

// utf8 in the encoding named (iconv's name) by the C library's converter,
// "<failed>" if it cannot be.
std::string to_encoding(const std::string &utf8, const char *to);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents
// when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;  // absolute path of the directory
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Writes a whole file, replacing it.
void write_file(const std::string &path, const std::string &bytes);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &path);

// Runs body with the console reading input from a real file and writing
// to another, then returns everything body wrote.
std::string with_console(const std::string &input,
                         const std::function<void()> &body);

// A record built from its four fields.
xinxi record(const char *name, const char *phone1, const char *phone2,
             const char *email);

// How to run the program as a child process.
struct RunOptions {
  std::string cwd;               // working directory; empty: a fresh one,
                                 // removed after the run
  std::vector<std::string> env;  // NAME=value entries added to the environment
  long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, -1 for none;
                                 // SIGXFSZ keeps its default action
  uid_t uid = 0;                 // run as this user (with its group) unless 0
  std::string stdin_path;        // if set, standard input is this file and
                                 // the input argument is ignored
  std::string stdout_path;       // if set, standard output goes to this file
                                 // (RunResult::out stays empty)
  std::vector<std::string> wrapper;  // a command the program is run under,
                                     // e.g. strace and its options
  std::vector<std::string> argv;  // a program and its arguments; empty:
                                  // the address book alone. Under Wine
                                  // the .exe of the same name beside
                                  // ADDRESSBOOK_WINE_EXE, its standard
                                  // output kept as it is, CR LF and all,
                                  // but for the address book's
};

// What a run of the program left.
struct RunResult {
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
  int exit_status = -1;  // the exit status, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 when it exited
  long max_rss_kb = 0;   // peak resident memory of the child
};

// True when the tests run the Windows build under Wine: the environment
// variable ADDRESSBOOK_WINE_EXE names the .exe. Its CR LF line breaks
// are then folded to LF before the output (of the address book) and the
// error output (of any program) are compared.
bool under_wine();

// s with every CR LF folded to LF.
std::string fold_crlf(const std::string &s);

// Runs the built program with input on a pipe to its standard input and
// its output on pipes. The environment is the test's own without any
// locale variable, plus opt.env. Run as another user, it is a copy of
// the program in a directory that anyone may enter, since the build tree
// may lie where only its owner can go. Fails the current test if the
// program does not end within 20 seconds.
RunResult run_program(const std::string &input, const RunOptions &opt = {});

// The reference runs, NAME.in and NAME.out beside each other, or an empty
// path when they are not present.
std::string reference_dir();

// The test's own environment without any locale variable: what the
// program is started with.
std::vector<std::string> clean_environment();

// Bytes the console reads from its input at once.
const size_t kReadSize = 4 * 1024;

// Input in which the first `head` bytes of `token` end the console's
// first read and the rest begins the second: `before`, then spaces,
// then the token. Fed from a regular file, the split is exact.
std::string across_first_read(const std::string &before, const std::string &token,
                              size_t head);

// The four fields of record i of a record file, each up to its first NUL.
std::vector<std::string> record_fields(const std::string &file, size_t i);

// The four fields of a record in memory, in the same form.
std::vector<std::string> record_fields(const xinxi &r);

// Environment entries under which the address book speaks GBK: under
// Wine the Chinese code page, otherwise a zh_CN.GBK locale that localedef
// makes in dir. Empty when no such locale can be made here.
std::vector<std::string> gbk_environment(const std::string &dir);

// True when strace, which the fault and signal tests run the program
// under, is installed.
bool have_strace();

// Runs opt.argv[0] (with opt's other settings) under strace, which stops
// it with SIGSTOP just after the nth of the system calls `calls`
// (strace's names, comma-separated) that name the file `path` (as the
// program names it: strace compares the names, and says when it had to
// make an absolute one of a relative path); while it
// is stopped, runs meanwhile (what another program does at that moment),
// then lets it go on to its end. *paused says whether it stopped at all:
// false when it ended without making that call. Needs strace.
RunResult run_paused_after(RunOptions opt, const std::string &path, const std::string &calls,
                           int nth, const std::function<void()> &meanwhile, bool *paused);

// The programs the end-to-end tests run: those built beside the tests,
// or another build of them (static, musl, another architecture) that
// the environment variables ADDRESSBOOK_TEST_BIN and
// ADDRESSBOOK_TEST_CONVERT_BIN name. ADDRESSBOOK_TEST_RUNNER, when set,
// is a command they are run under (qemu-user for another architecture).
const char *addressbook_bin();
const char *convert_bin();

// True under continuous integration (CI=true), where everything the
// tests need is installed.
bool under_ci();

// Skips the current test for want of a tool or a locale, saying why;
// under CI fails it instead, since there the want is a fault of CI.
#define SKIP_FOR_WANT_OF(why)                                          \
  do {                                                                 \
    if (under_ci()) {                                                  \
      FAIL() << why << " (CI=true: everything the tests need must be there)"; \
    } else {                                                           \
      GTEST_SKIP() << why;                                             \
    }                                                                  \
  } while (0)

// Runs cmd with /bin/sh and returns what it wrote to standard output;
// its exit status (or -1) goes to *status.
std::string shell_output(const std::string &cmd, int *status);

// True when the command `name` is found on PATH.
bool have_tool(const std::string &name);

// True when the shell command probe, run with its output discarded,
// succeeds: a tool that is not a command (a Python module) is there.
bool tool_works(const std::string &probe);

// Runs the shell command cmd and gives its standard output and error,
// with "<exit N>" after them when it did not succeed.
std::string shell_transcript(const std::string &cmd);

// End the current test when a tool is missing: a failure under
// continuous integration, a skip with a message elsewhere. The command
// `name` must be on PATH; or the shell command probe must succeed.
#define REQUIRE_TOOL(name)                                  \
  do {                                                      \
    if (!have_tool(name)) SKIP_FOR_WANT_OF((name) << " is not installed"); \
  } while (0)
#define REQUIRE_WORKING(name, probe)                        \
  do {                                                      \
    if (!tool_works(probe)) SKIP_FOR_WANT_OF((name) << " is not installed"); \
  } while (0)

#endif  // ADDRESSBOOK_TESTS_SUPPORT_H
