// The program on a real pseudo-terminal: prompts show before it waits,
// an entry clears the screen, Ctrl-D ends the input, and what a record
// file or a name brings is shown, never obeyed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const std::string kClear = "\033[H\033[2J\033[3J";

// How long a screen may take to appear. Only a program that hangs needs
// all of it: a wrong screen fails as soon as its first wrong byte
// arrives. Generous, for sanitizer builds on a loaded machine.
const double kPatience = 60;

double seconds_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The program running on the slave side of a pseudo-terminal, in
// canonical mode, with the environment run_program gives it.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (under_wine()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
    int slave;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    // Canonical input; no echo, no CR LF on output: the screen bytes are
    // the program's.
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag |= ICANON;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    eof_ = static_cast<char>(t.c_cc[VEOF]);
    ASSERT_NE(t.c_cc[VEOF], _POSIX_VDISABLE);
    std::vector<std::string> env = clean_environment();
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      if (chdir(dir_.path.c_str()) != 0) _exit(126);
      char *argv[] = {const_cast<char *>(addressbook_bin()), nullptr};
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(slave);
  }

  void TearDown() override {
    if (master_ < 0) return;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads the screen until it shows exactly `want` since the last call.
  // Fails at the first byte that differs, or when the program hangs.
  bool expect_screen(const std::string &want) {
    std::string got;
    double deadline = seconds_now() + kPatience;
    while (got != want) {
      if (want.compare(0, got.size(), got) != 0) {
        ADD_FAILURE() << "the screen shows \"" << got << "\", not \"" << want << "\"";
        return false;
      }
      int left = static_cast<int>((deadline - seconds_now()) * 1000);
      struct pollfd p = {master_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) {
        ADD_FAILURE() << "the screen stopped at \"" << got << "\", not \"" << want << "\"";
        return false;
      }
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        ADD_FAILURE() << "the terminal closed at \"" << got << "\", not \"" << want << "\"";
        return false;
      }
      got.append(buf, n);
    }
    return true;
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Waits for the program to end; true when it exited with status 0.
  bool exits_cleanly() {
    int status;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempDir dir_;
  int master_ = -1;
  pid_t pid_ = -1;
  char eof_ = 0;  // the terminal's end-of-file character, Ctrl-D
};

TEST_F(Terminal, PromptsShowBeforeTheProgramWaits) {
  // Each prompt must be on the screen while nothing has been typed yet.
  ASSERT_TRUE(expect_screen(kMenuText + kPromptText));
  type("1\n");
  ASSERT_TRUE(expect_screen("请输入姓名："));
  type("张三\n");
  ASSERT_TRUE(expect_screen("请输入电话号码1："));
  type("138\n");
  ASSERT_TRUE(expect_screen("是否存入电话号码2，1。是 2.否"));
  type("2\n");
  ASSERT_TRUE(expect_screen("请输入电子邮箱："));
}

TEST_F(Terminal, AnEntryClearsTheScreen) {
  ASSERT_TRUE(expect_screen(kMenuText + kPromptText));
  type("1 a 1 2 b\n");
  ASSERT_TRUE(expect_screen(
      "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否请输入电子邮箱：" +
      kClear + kMenuText + kPromptText));
  // Listing does not clear.
  type("2\n");
  ASSERT_TRUE(expect_screen("姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n"
                            "-------------------------\n" + kMenuText + kPromptText));
  type("5\n");
  ASSERT_TRUE(expect_screen(kMenuText));
  EXPECT_TRUE(exits_cleanly());
}

TEST_F(Terminal, ControlDEndsInputAsOnAPipe) {
  ASSERT_TRUE(expect_screen(kMenuText + kPromptText));
  type("1\n");
  ASSERT_TRUE(expect_screen("请输入姓名："));
  // The first Ctrl-D hands over the name without a line break, the second
  // ends the input: the name is complete, the entry is cut short, and the
  // program leaves as at the end of a piped script.
  type("张三" + std::string(1, eof_) + std::string(1, eof_));
  ASSERT_TRUE(expect_screen("请输入电话号码1：\n" + kMenuText));
  EXPECT_TRUE(exits_cleanly());
  RunResult piped = run_program("1 张三");
  EXPECT_EQ(piped.out, kMenuText + kPromptText + "请输入姓名：请输入电话号码1：\n" + kMenuText);
}

TEST(Pipe, NoEscapeByteOnAPipe) {
  RunResult r = run_program("1 a 1 2 b 1 c 2 1 3 d 2 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
}

// What a run left on a terminal: every byte on its screen (standard
// output and error both) and its exit status.
struct Screen {
  std::string bytes;  // all it wrote
  int status = -1;    // exit status, -1 when it did not exit
};

// Runs argv in dir on a fresh pseudo-terminal, which is its standard
// input, output and error, with clean_environment() and env, the keys
// typed at once; reads the screen until the program has ended.
Screen on_terminal(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &env, const std::string &keys) {
  Screen s;
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return s;
  }
  struct termios t;
  if (tcgetattr(slave, &t) == 0) {
    t.c_lflag |= ICANON;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &t);
  }
  std::vector<std::string> all = clean_environment();
  all.insert(all.end(), env.begin(), env.end());
  std::vector<char *> envp, args;
  for (std::string &e : all) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (std::string &a : copy) args.push_back(&a[0]);
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; fd++) dup2(slave, fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(slave);
  if (pid < 0) {
    close(master);
    ADD_FAILURE() << "fork failed";
    return s;
  }
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    ADD_FAILURE() << "the keys were not typed";
  double deadline = seconds_now() + kPatience;
  for (;;) {
    int left = static_cast<int>((deadline - seconds_now()) * 1000);
    struct pollfd p = {master, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      ADD_FAILURE() << "the program did not end; the screen shows \"" << s.bytes << "\"";
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // every end of the slave closed: the program is gone
    s.bytes.append(buf, n);
  }
  int status;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) s.status = WEXITSTATUS(status);
  close(master);
  return s;
}

// The C0 and C1 controls and DEL that may reach a screen: everything
// below a space but the line break, DEL, and UTF-8's C2 80 to C2 9F.
bool has_raw_control(const std::string &screen, bool utf8) {
  for (size_t i = 0; i < screen.size(); i++) {
    unsigned char c = static_cast<unsigned char>(screen[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    if (utf8 && c == 0xc2 && i + 1 < screen.size() &&
        static_cast<unsigned char>(screen[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(screen[i + 1]) <= 0x9f)
      return true;
  }
  return false;
}

// Fields that would drive a screen, and how a terminal shows them.
struct Hostile {
  const char *what;
  std::string name;    // the name field, in the file and on a pipe
  std::string shown;   // as a terminal shows it
  bool gbk;            // in a GBK console, the file read as GBK; else
                       // in UTF-8, as UTF-8
};

const Hostile kHostile[] = {
    {"a window title and a bell", "a\x1b]0;t\x07" "b", "a^[]0;t^Gb", false},
    {"a screen cleared, CR and LF", "\x1b[2J\r\n" "x", "^[[2J^M^Jx", false},
    {"DEL and a C1 CSI", "x\x7f\xc2\x9b" "2J", "x^?M-^[2J", false},
    {"a Chinese name and NUL's neighbour", "张\x01三", "张^A三", false},
    // In GBK C2 80 is a character, and ESC after it a control.
    {"GBK C2 80, then ESC", "\xc2\x80\x1b[5m", "\xc2\x80^[[5m", true},
};

TEST(TerminalShows, ControlCharactersInTheListingAndTheSearchVisibly) {
  for (const Hostile &h : kHostile) {
    TempDir dir;
    std::vector<std::string> env;
    if (h.gbk) {
      env = gbk_environment(dir.path);
      if (env.empty()) SKIP_FOR_WANT_OF("no zh_CN.GBK locale can be made here (localedef)");
    }
    std::vector<std::string> argv = {addressbook_bin(), "-e", h.gbk ? "gbk" : "utf-8", "book.dat"};
    write_file(dir.path + "/book.dat", record_file({{h.name, "1", "", "m"}}));
    // A listing, then a search by number, whose result names the record.
    Screen s = on_terminal(argv, dir.path, env, "2\n3 2 1\n5\n");
    EXPECT_EQ(s.status, 0) << h.what;
    std::string label = h.gbk ? to_gbk("姓名:") : "姓名:";
    EXPECT_NE(s.bytes.find(label + h.shown + "\n"), std::string::npos) << h.what << ": " << s.bytes;
    EXPECT_NE(s.bytes.find("\n" + h.shown + "\n"), std::string::npos) << h.what << ": " << s.bytes;
    EXPECT_FALSE(has_raw_control(s.bytes, !h.gbk)) << h.what << ": " << s.bytes;
    // A pipe keeps the bytes.
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = env;
    opt.argv = argv;
    RunResult piped = run_program("2 5", opt);
    EXPECT_NE(piped.out.find(label + h.name + "\n"), std::string::npos) << h.what;
  }
}

TEST(TerminalShows, ControlCharactersInTheConvertersListingVisibly) {
  for (const Hostile &h : kHostile) {
    if (h.gbk) continue;  // the listing is the address book's, in UTF-8 here
    TempDir dir;
    write_file(dir.path + "/book.dat", record_file({{h.name, "1", "", "m"}}));
    Screen s = on_terminal({convert_bin(), "-e", "utf-8", "-f", "text", "book.dat"}, dir.path, {}, "");
    EXPECT_EQ(s.status, 0) << h.what;
    EXPECT_EQ(s.bytes, "姓名:" + h.shown + "\n电话号码1:1\n电话号码2:\n电子邮箱：m\n"
                       "-------------------------\n") << h.what;
    // To a file, from the same terminal: the bytes as they are.
    s = on_terminal({convert_bin(), "-e", "utf-8", "-f", "text", "-o", "out.txt", "book.dat"}, dir.path, {}, "");
    EXPECT_EQ(s.status, 0) << h.what;
    EXPECT_EQ(read_file(dir.path + "/out.txt"),
              "姓名:" + h.name + "\n电话号码1:1\n电话号码2:\n电子邮箱：m\n"
              "-------------------------\n") << h.what;
  }
}

TEST(TerminalShows, ControlCharactersInNamesInMessagesVisibly) {
  TempDir dir;
  const std::string name = "n\x1b]0;t\x07\x1b[2J/x.dat";  // in no directory there is
  const std::string shown = "n^[]0;t^G^[[2J/x.dat";
  const struct {
    std::vector<std::string> argv;
    std::string message;  // its first line
  } kCases[] = {
      {{addressbook_bin(), name}, "addressbook: " + shown + ": 无法打开：所在的目录不存在\n"},
      {{addressbook_bin(), "-e", "x\x1b[2J"}, "addressbook: 未知的编码：x^[[2J\n"},
      {{convert_bin(), name},
       "addressbook-convert: " + shown + ": cannot open: No such file or directory\n"},
      {{convert_bin(), "-o", name, "-f", "csv", "in.dat"},
       "addressbook-convert: " + shown + ": No such file or directory\n"},
  };
  write_file(dir.path + "/in.dat", record_file({{"a", "1", "", "m"}}));
  for (const auto &c : kCases) {
    Screen s = on_terminal(c.argv, dir.path, {}, "");
    EXPECT_NE(s.status, 0) << c.message;
    EXPECT_EQ(s.bytes.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(has_raw_control(s.bytes, true)) << s.bytes;
  }
}

}  // namespace
