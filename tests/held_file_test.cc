// The address book with a FILE that others want too: a second address
// book on the same FILE, held off from before its menu to the first
// one's end, and another program that changes FILE between the load and
// a save. Real programs on real pipes, files and locks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const std::string kAsk = "修改尚未保存，是否保存？1.保存 2.不保存";
const std::string kOverwrite = "文件已被另一个程序修改，是否覆盖？1.覆盖 2.不覆盖";
const std::string kHeld = "addressbook: book.dat: 另一个通讯录程序正在使用这个文件\n";
// Said once at the start of a book whose file is not there yet.
const std::string kNewBook = "addressbook: book.dat: 文件不存在，作为新通讯录打开，第一次保存时创建\n";
const std::string kChanged = "addressbook: book.dat: 读入或上次保存之后，文件已被另一个程序修改\n";

const std::string kTwo = record_file({{"张三", "13800138000", "010-1", "z@a.cn"},
                                      {"Li", "139", "", "li@b.cn"}});

double seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

size_t occurrences(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// An address book that runs while the test talks to it, answer by answer.
struct LiveBook {
  pid_t pid = -1;     // the program (under Wine, wine running it)
  int in = -1;        // its standard input
  int out = -1;       // its standard output
  int err = -1;       // its standard error
  std::string said;   // all it wrote to standard output so far, CR LF folded
  std::string raw;    // the same, as written
  std::string errors; // all it wrote to standard error so far
};

// Starts the address book on FILE in dir, under the wrapper's command
// and with the environment entries extra added (the same names replaced).
void start(LiveBook *b, const std::string &dir, const std::string &file,
           const std::vector<std::string> &wrapper = {},
           const std::vector<std::string> &extra = {}) {
  // Closed on exec, so that no later child (nor a Wine service it
  // starts) keeps this one's input open.
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string> cmd = wrapper;
  if (under_wine()) {
    cmd.push_back("wine");
    cmd.push_back(getenv("ADDRESSBOOK_WINE_EXE"));
  } else {
    cmd.push_back(addressbook_bin());
  }
  cmd.push_back(file);
  std::vector<std::string> env;
  for (const std::string &e : clean_environment()) {
    bool replaced = false;
    for (const std::string &x : extra) {
      size_t name = x.find('=') + 1;
      replaced = replaced || e.compare(0, name, x, 0, name) == 0;
    }
    if (!replaced) env.push_back(e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  if (under_wine()) env.push_back("WINEDEBUG=-all");
  b->pid = fork();
  ASSERT_GE(b->pid, 0);
  if (b->pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(126);
    std::vector<char *> argv, envp;
    for (std::string &a : cmd) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  b->in = in[1];
  b->out = out[0];
  b->err = err[0];
  signal(SIGPIPE, SIG_IGN);
}

// Reads what the program has written, waiting up to ms milliseconds for
// something. Returns false when nothing came.
bool read_some(LiveBook *b, int ms) {
  struct pollfd fds[2] = {{b->out, POLLIN, 0}, {b->err, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return false;
  int *from[] = {&b->out, &b->err};
  for (int k = 0; k < 2; k++) {
    if (*from[k] < 0 || fds[k].revents == 0) continue;
    char buf[4096];
    ssize_t n = read(*from[k], buf, sizeof buf);
    if (n <= 0) {
      close(*from[k]);
      *from[k] = -1;
    } else if (k == 0) {
      b->raw.append(buf, static_cast<size_t>(n));
      b->said = fold_crlf(b->raw);
    } else {
      b->errors.append(buf, static_cast<size_t>(n));
    }
  }
  return true;
}

// Reads what the program writes until its output holds `what` `times`
// times, or it ends, or 20 seconds pass. Returns whether it does.
bool wait_for(LiveBook *b, const std::string &what, size_t times = 1) {
  for (double deadline = seconds() + 20; seconds() < deadline;) {
    if (occurrences(b->said, what) >= times) return true;
    if (b->out < 0) return false;
    read_some(b, 100);
  }
  return false;
}

// Types answers to the program.
void type(LiveBook *b, const std::string &answers) {
  ASSERT_EQ(write(b->in, answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()));
}

// Ends the program's input, reads the rest of what it says and waits for
// it to end. Returns its exit status, or -1 when a signal ended it. Fails
// the test, and kills it, when it has not ended within 20 seconds.
int finish(LiveBook *b) {
  if (b->in >= 0) close(b->in);
  b->in = -1;
  int status;
  for (double deadline = seconds() + 20; waitpid(b->pid, &status, WNOHANG) == 0;) {
    if (seconds() > deadline) {
      ADD_FAILURE() << "the program did not end";
      kill(b->pid, SIGKILL);
    }
    read_some(b, 10);
  }
  // All it wrote is in the pipes now, which a Wine service it started
  // may keep open: take what is there, without waiting for their end.
  while ((b->out >= 0 || b->err >= 0) && read_some(b, 0)) continue;
  if (b->out >= 0) close(b->out);
  if (b->err >= 0) close(b->err);
  b->out = b->err = -1;
  b->errors = fold_crlf(b->errors);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The address book run to its end on FILE in dir with input.
RunResult book(const std::string &dir, const std::string &input) {
  RunOptions opt;
  opt.cwd = dir;
  opt.argv = {addressbook_bin(), "book.dat"};
  return run_program(input, opt);
}

// The prompt the program gives when it waits for a menu choice, counted
// from its start: the first comes with the first menu.
const std::string kPrompt = "请输入一个数\n";

// Writes book.dat with kTwo in dir and starts a on it; true once a's
// first menu is there. *file is the book's path.
bool start_on_two(LiveBook *a, const TempDir &dir, std::string *file) {
  *file = dir.path + "/book.dat";
  write_file(*file, kTwo);
  start(a, dir.path, "book.dat");
  return wait_for(a, kPrompt);
}

TEST(BookFileHeld, ASecondAddressBookIsRefusedBeforeItsMenuUntilTheFirstEnds) {
  TempDir dir;
  std::string file;
  LiveBook a;
  ASSERT_TRUE(start_on_two(&a, dir, &file));
  // A adds alice and saves; B, started meanwhile, would add bob: it is
  // refused at once, before its menu, whenever it comes. The save gives
  // FILE a new file, which is held as the old one was, and so after a
  // second save.
  struct stat before, after;
  const size_t kPrompts[] = {1, 3, 4};  // the prompts seen by then
  for (int save = 0; save <= 2; save++) {
    if (save == 1) type(&a, "1 alice 1 2 a@x 6 ");
    if (save == 2) type(&a, "6 ");
    ASSERT_TRUE(wait_for(&a, kPrompt, kPrompts[save])) << a.said;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    if (save > 0) {
      EXPECT_NE(before.st_ino, after.st_ino) << "save " << save << " made a new file";
    }
    before = after;
    RunResult b = book(dir.path, "1 bob 2 2 b@x 6 5");
    EXPECT_EQ(b.exit_status, 1) << "after save " << save;
    EXPECT_EQ(b.out, "") << "after save " << save;
    EXPECT_EQ(b.err, kHeld) << "after save " << save;
    // Other programs read it all the same.
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {convert_bin(), "-f", "csv", "book.dat"};
    RunResult csv = run_program("", opt);
    EXPECT_EQ(csv.exit_status, 0) << "after save " << save << ": " << csv.err;
    EXPECT_EQ(csv.out.find("alice") != std::string::npos, save > 0) << csv.out;
  }
  EXPECT_EQ(record_fields(read_file(file), 2), (std::vector<std::string>{"alice", "1", "", "a@x"}));
  type(&a, "5");
  EXPECT_EQ(finish(&a), 0);
  EXPECT_EQ(a.errors, "");
  // Once it has ended, the next one opens the book with alice in it.
  RunResult b = book(dir.path, "1 bob 2 2 b@x 6 5");
  EXPECT_EQ(b.exit_status, 0) << b.err;
  EXPECT_EQ(b.err, "");
  std::string saved = read_file(file);
  ASSERT_EQ(saved.size(), 4u * 70);
  EXPECT_EQ(record_fields(saved, 2)[0], "alice");
  EXPECT_EQ(record_fields(saved, 3)[0], "bob");
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"book.dat"});
}

TEST(BookFileHeld, TwoNewBooksOnOneNameTheSecondSaveIsRefused) {
  // Neither finds a file to hold; the first save makes one and holds it,
  // and the other's save is then refused rather than lose it.
  TempDir dir;
  const std::string file = dir.path + "/book.dat";
  LiveBook a, b;
  start(&a, dir.path, "book.dat");
  start(&b, dir.path, "book.dat");
  ASSERT_TRUE(wait_for(&a, kPrompt));
  ASSERT_TRUE(wait_for(&b, kPrompt));
  type(&a, "1 alice 1 2 a@x 6 ");
  ASSERT_TRUE(wait_for(&a, kPrompt, 3)) << a.said;
  type(&b, "1 bob 2 2 b@x 6 ");
  ASSERT_TRUE(wait_for(&b, kPrompt, 3)) << b.said;
  EXPECT_NE(b.said.find("error\n"), std::string::npos) << b.said;
  EXPECT_EQ(b.said.find(kOverwrite), std::string::npos) << "nothing to ask: it may not be had";
  // Leaving, B is asked about its changes; its save is refused again.
  type(&b, "5 1 5 2");
  EXPECT_EQ(finish(&b), 1);  // the last save tried failed
  EXPECT_EQ(b.errors, kNewBook + kHeld + kHeld);
  type(&a, "5");
  EXPECT_EQ(finish(&a), 0);
  EXPECT_EQ(read_file(file), record_file({{"alice", "1", "", "a@x"}}));
}

TEST(BookFileHeld, TheHoldEndsWithTheProgramHoweverItEnds) {
  for (int sig : {SIGKILL, SIGTERM}) {
    TempDir dir;
    write_file(dir.path + "/book.dat", kTwo);
    LiveBook a;
    start(&a, dir.path, "book.dat");
    ASSERT_TRUE(wait_for(&a, kPrompt));
    type(&a, "1 alice 1 2 a@x 6 ");
    ASSERT_TRUE(wait_for(&a, kPrompt, 3));
    ASSERT_EQ(book(dir.path, "5").exit_status, 1) << "signal " << sig;
    ASSERT_EQ(kill(a.pid, sig), 0);
    EXPECT_EQ(finish(&a), -1) << "signal " << sig;
    // Nothing is left behind to hold the next one off.
    RunResult b = book(dir.path, "2 5");
    EXPECT_EQ(b.exit_status, 0) << "signal " << sig << ": " << b.err;
    EXPECT_NE(b.out.find("姓名:alice\n"), std::string::npos) << "signal " << sig;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"book.dat"}) << "signal " << sig;
  }
}

TEST(BookFileHeld, AnOpenerLateForASaveLooksAgainAtTheFileAtTheName) {
  // B opens FILE, and its lock is held up, while A saves: the file B
  // opened is no longer FILE by the time B locks it, unhindered. It
  // must look again, find A's new file held, and be refused.
  if (under_wine()) GTEST_SKIP() << "strace";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  std::string file;
  LiveBook a;
  ASSERT_TRUE(start_on_two(&a, dir, &file));
  struct stat old;
  ASSERT_EQ(stat(file.c_str(), &old), 0);
  LiveBook b;
  start(&b, dir.path, "book.dat",
        {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fcntl,?fcntl64:delay_enter=1500000"},
        {"ASAN_OPTIONS=detect_leaks=0"});  // the leak checker cannot run traced
  // Wait until B holds the old file open.
  bool opened = false;
  for (double deadline = seconds() + 20; seconds() < deadline && !opened; usleep(5000)) {
    std::string tracer = std::to_string(b.pid);
    std::string children = read_file("/proc/" + tracer + "/task/" + tracer + "/children");
    int program = atoi(children.c_str());
    if (program <= 0) continue;
    for (int fd = 3; fd < 16 && !opened; fd++) {
      struct stat st;
      std::string link = "/proc/" + std::to_string(program) + "/fd/" + std::to_string(fd);
      opened = stat(link.c_str(), &st) == 0 && st.st_ino == old.st_ino && st.st_dev == old.st_dev;
    }
  }
  ASSERT_TRUE(opened) << "B never opened FILE";
  type(&a, "1 alice 1 2 a@x 6 ");
  ASSERT_TRUE(wait_for(&a, kPrompt, 3));
  type(&b, "2 5");
  EXPECT_EQ(finish(&b), 1) << b.said;
  EXPECT_EQ(b.errors, kHeld);
  EXPECT_EQ(b.said, "");
  type(&a, "5");
  EXPECT_EQ(finish(&a), 0);
}

// ---- Another program changes FILE ----

TEST(BookFileHeld, AFileChangedOnDiskIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string theirs = record_file({{"zed", "9", "", "z@z"}});
  const struct {
    const char *what;
    const char *change;    // what the other program does to FILE
    std::string answers;   // to the question, and after it
    bool asked;            // the save asks before replacing
    bool ours;             // FILE holds our records afterwards
    int status;            // the exit status
  } kCases[] = {
      {"rewritten in place, kept", "write", "2 5 2", true, false, 1},
      {"rewritten in place, overwritten", "write", "1 5", true, true, 0},
      {"a new file renamed over it, kept", "rename", "x 0 2 5 2", true, false, 1},
      {"a new file renamed over it, overwritten", "rename", "1abc 5", true, true, 0},
      {"removed, made again", "remove", "1 5", true, true, 0},
      {"the same bytes put back: nothing lost", "same", "5", false, true, 0},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    std::string file;
    LiveBook a;
    ASSERT_TRUE(start_on_two(&a, dir, &file));
    type(&a, "1 alice 1 2 a@x ");
    ASSERT_TRUE(wait_for(&a, kPrompt, 2)) << c.what;
    std::string change = c.change;
    if (change == "write") {
      int fd = open(file.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
      ASSERT_EQ(close(fd), 0);
    } else if (change == "rename" || change == "same") {
      write_file(file + ".new", change == "same" ? kTwo : theirs);
      ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(file.c_str()), 0);
    }
    std::string before = read_file(file);
    type(&a, "6 " + c.answers);
    int status = finish(&a);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(occurrences(a.said, kOverwrite) > 0, c.asked) << c.what << "\n" << a.said;
    EXPECT_EQ(a.errors, c.asked ? kChanged : "") << c.what;
    std::string now = read_file(file);
    if (c.ours) {
      ASSERT_EQ(now.size(), 3u * 70) << c.what;
      EXPECT_EQ(record_fields(now, 2)[0], "alice") << c.what;
    } else {
      EXPECT_EQ(now, before) << c.what << ": the other program's change is kept";
      // Declined, the save is not done: leaving asks about the changes.
      EXPECT_NE(a.said.find(kOverwrite + kMenuText + kPrompt), std::string::npos) << c.what;
      EXPECT_NE(a.said.find(kAsk), std::string::npos) << c.what;
    }
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"book.dat"}) << c.what;
  }
}

TEST(BookFileHeld, WhatWeSavedIsWhatTheNextSaveComparesWith) {
  // Saved twice with no one else writing: the second save asks nothing.
  // Then another program changes it, the save asks again, and with the
  // input ending at the question nothing is written.
  TempDir dir;
  const std::string file = dir.path + "/book.dat";
  LiveBook a;
  start(&a, dir.path, "book.dat");  // a new book
  ASSERT_TRUE(wait_for(&a, kPrompt));
  type(&a, "1 alice 1 2 a@x 6 1 bob 2 2 b@x 6 ");
  ASSERT_TRUE(wait_for(&a, kPrompt, 5)) << a.said;
  EXPECT_EQ(occurrences(a.said, kOverwrite), 0u);
  EXPECT_EQ(read_file(file).size(), 2u * 70);
  write_file(file, "");  // emptied in place
  type(&a, "4 bob bo 2 2 b@y 6");
  EXPECT_EQ(finish(&a), 1);
  EXPECT_EQ(occurrences(a.said, kOverwrite), 1u);
  EXPECT_EQ(a.errors,
            kNewBook + kChanged + "addressbook: book.dat: 输入已结束，修改没有保存到这个文件\n");
  EXPECT_EQ(read_file(file), "");
}

}  // namespace

namespace {

TEST(BookFileHeld, ASyncOfAHeldFileChangesNothing) {
  // While an address book has FILE open, --sync says so and neither FILE
  // nor the card directory changes, --dry-run as the real run (it holds
  // FILE for reading); once it has ended, the sync runs.
  TempDir dir;
  const std::string file = dir.path + "/book.dat";
  write_file(file, kTwo);
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p1\r\nFN:Phone Only\r\nTEL:5\r\n"
                           "END:VCARD\r\n";
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  write_file(dir.path + "/cards/p1.vcf", card);
  LiveBook a;
  start(&a, dir.path, "book.dat");
  ASSERT_TRUE(wait_for(&a, kPrompt));
  RunResult r;
  for (bool dry : {false, true}) {
    std::vector<std::string> args = {"--sync", "cards", "book.dat"};
    if (dry) args.push_back("--dry-run");
    r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 1) << dry;
    EXPECT_EQ(r.err, "addressbook-convert: book.dat: an address book has it open; nothing changed\n")
        << dry;
    EXPECT_EQ(r.out, "") << dry;
    EXPECT_EQ(read_file(file), kTwo);
    EXPECT_EQ(list_dir(dir.path + "/cards"), std::vector<std::string>{"p1.vcf"});
    EXPECT_EQ(read_file(dir.path + "/cards/p1.vcf"), card);
  }
  type(&a, "5");
  EXPECT_EQ(finish(&a), 0);
  r = convert({"--sync", "cards", "book.dat", "--dry-run"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file), kTwo);
  r = convert({"--sync", "cards", "book.dat"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file).size(), 3u * 70);
}

TEST(BookFileHeld, AnImportIntoAHeldFileChangesNothing) {
  // While an address book has FILE open, --from into it says so and FILE
  // stays as it is, --replace or not; once it has ended, the import runs.
  TempDir dir;
  const std::string file = dir.path + "/book.dat";
  write_file(file, kTwo);
  write_file(dir.path + "/in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:New\r\nTEL:5\r\nEND:VCARD\r\n");
  LiveBook a;
  start(&a, dir.path, "book.dat");
  ASSERT_TRUE(wait_for(&a, kPrompt));
  for (const char *replace : {"", "--replace"}) {
    std::vector<std::string> args = {"--from", "vcard", "-o", "book.dat", "in.vcf"};
    if (*replace != '\0') args.insert(args.begin() + 2, replace);
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 1) << replace;
    EXPECT_EQ(r.err, "addressbook-convert: book.dat: an address book has it open; nothing changed\n")
        << replace;
    EXPECT_EQ(read_file(file), kTwo) << replace;
  }
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"book.dat", "in.vcf"}));
  type(&a, "5");
  EXPECT_EQ(finish(&a), 0);
  RunResult r = convert({"--from", "vcard", "-o", "book.dat", "in.vcf"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(file).size(), 3u * 70);
}

}  // namespace
