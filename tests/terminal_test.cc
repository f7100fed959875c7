// The program on a real pseudo-terminal: prompts show before it waits,
// and an entry clears the screen.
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

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kClear = "\033[H\033[2J\033[3J";

// The program running on the slave side of a pseudo-terminal.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (under_wine()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
    int slave;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    // No echo, no CR LF on output: the screen bytes are the program's.
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      if (chdir(dir_.path.c_str()) != 0) _exit(126);
      execl(ADDRESSBOOK_BIN, ADDRESSBOOK_BIN, static_cast<char *>(nullptr));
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

  // Reads the screen until it ends with `tail`, for at most five seconds.
  // Returns what arrived since the last call.
  std::string read_until(const std::string &tail) {
    std::string got;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      if (got.size() >= tail.size() &&
          got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
        return got;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long spent = (now.tv_sec - start.tv_sec) * 1000 +
                   (now.tv_nsec - start.tv_nsec) / 1000000;
      struct pollfd p = {master_, POLLIN, 0};
      if (spent >= 5000 || poll(&p, 1, static_cast<int>(5000 - spent)) <= 0) {
        ADD_FAILURE() << "the screen never ended with \"" << tail << "\"; it shows \""
                      << got << "\"";
        return got;
      }
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        ADD_FAILURE() << "the terminal closed; it showed \"" << got << "\"";
        return got;
      }
      got.append(buf, n);
    }
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  TempDir dir_;
  int master_ = -1;
  pid_t pid_ = -1;
};

TEST_F(Terminal, PromptsShowBeforeTheProgramWaits) {
  // Each prompt must be on the screen while nothing has been typed yet.
  read_until("请输入一个数\n");
  type("1\n");
  read_until("请输入姓名：");
  type("张三\n");
  read_until("请输入电话号码1：");
  type("138\n");
  read_until("是否存入电话号码2，1。是 2.否");
  type("2\n");
  read_until("请输入电子邮箱：");
}

TEST_F(Terminal, AnEntryClearsTheScreen) {
  read_until("请输入一个数\n");
  type("1 a 1 2 b\n");
  std::string screen = read_until("请输入一个数\n");
  EXPECT_NE(screen.find("请输入电子邮箱：" + kClear + "#####"), std::string::npos) << screen;
  // Listing does not clear.
  type("2\n");
  screen = read_until("请输入一个数\n");
  EXPECT_EQ(screen.find('\033'), std::string::npos) << screen;
  type("5\n");
  read_until("*********************************************************\n");
  int status;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Pipe, NoEscapeByteOnAPipe) {
  RunResult r = run_program("1 a 1 2 b 1 c 2 1 3 d 2 5");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
}

}  // namespace
