// The program on a real pseudo-terminal: prompts show before it waits,
// an entry clears the screen, and Ctrl-D ends the input.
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

}  // namespace
