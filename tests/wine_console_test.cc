// The Windows build in a real console: Wine's, on a pseudo-terminal.
// A Wine program whose standard handles are a terminal gets a console,
// which Wine draws on the terminal with VT escape sequences; these tests
// follow that drawing on a small screen model.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

extern char **environ;

namespace {

const int kRows = 60;   // the terminal's size: the converter's usage fits whole
const int kCols = 120;
const double kDeadline = 60;  // seconds to wait for a screen; Wine is slow when loaded

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// ---- The terminal ----

// What the terminal shows, from the bytes written to it: the text in the
// order it came (escape sequences and CRs left out) and the screen.
struct Screen {
  std::string pending;                         // an escape or character cut short
  std::string transcript;                      // every character and line feed
  std::vector<std::vector<std::string>> cells; // the screen, a character each
  int row = 0, col = 0;                        // the cursor
};

void screen_reset(Screen *s) {
  s->cells.assign(kRows, std::vector<std::string>(kCols, " "));
  s->row = s->col = 0;
}

void line_feed(Screen *s) {
  if (++s->row < kRows) return;
  s->cells.erase(s->cells.begin());
  s->cells.push_back(std::vector<std::string>(kCols, " "));
  s->row = kRows - 1;
}

// Applies the CSI sequence with parameters params and final byte f.
void control_sequence(Screen *s, const std::string &params, char f) {
  std::vector<int> p;
  if (!params.empty() && params[0] == '?') return;  // modes: the cursor's visibility
  for (size_t i = 0; i <= params.size();) {
    size_t j = params.find(';', i);
    if (j == std::string::npos) j = params.size();
    p.push_back(atoi(params.substr(i, j - i).c_str()));
    i = j + 1;
  }
  int a = p.empty() ? 0 : p[0];
  auto clear = [s](int r, int from, int to) {
    for (int c = from; c < to && c < kCols; c++) s->cells[r][c] = " ";
  };
  switch (f) {
    case 'H':
    case 'f':
      s->row = std::max(1, a) - 1;
      s->col = std::max(1, p.size() > 1 ? p[1] : 1) - 1;
      break;
    case 'A': s->row -= std::max(1, a); break;
    case 'B': s->row += std::max(1, a); break;
    case 'C':  // Wine draws a run of blanks so: keep them in the text
      s->col += std::max(1, a);
      s->transcript += std::string(std::max(1, a), ' ');
      break;
    case 'D': s->col -= std::max(1, a); break;
    case 'G': s->col = std::max(1, a) - 1; break;
    case 'K':
      clear(s->row, a == 0 ? s->col : 0, a == 1 ? s->col + 1 : kCols);
      break;
    case 'J':
      if (a == 0) {
        clear(s->row, s->col, kCols);
        for (int r = s->row + 1; r < kRows; r++) clear(r, 0, kCols);
      } else if (a >= 2) {
        for (int r = 0; r < kRows; r++) clear(r, 0, kCols);
      }
      break;
    default: break;  // colours and the like
  }
  s->row = std::min(std::max(s->row, 0), kRows - 1);
  s->col = std::min(std::max(s->col, 0), kCols - 1);
}

void screen_feed(Screen *s, const char *buf, size_t n) {
  std::string b = s->pending + std::string(buf, n);
  size_t i = 0;
  while (i < b.size()) {
    unsigned char c = b[i];
    if (c == 0x1b) {
      if (i + 1 >= b.size()) break;
      if (b[i + 1] == '[') {
        size_t j = i + 2;
        while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7e)) j++;
        if (j >= b.size()) break;
        control_sequence(s, b.substr(i + 2, j - i - 2), b[j]);
        i = j + 1;
      } else if (b[i + 1] == ']') {  // a title: up to BEL or ESC backslash
        size_t j = b.find_first_of("\a\x1b", i + 2);
        if (j == std::string::npos || (b[j] == 0x1b && j + 1 >= b.size())) break;
        i = j + (b[j] == '\a' ? 1 : 2);
      } else {
        i += 2;
      }
    } else if (c < 0x20) {
      if (c == '\r') s->col = 0;
      if (c == '\n') {
        line_feed(s);
        s->transcript += '\n';
      }
      if (c == '\b' && s->col > 0) s->col--;
      i++;
    } else {
      size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (i + len > b.size()) break;
      std::string ch = b.substr(i, len);
      if (s->col >= kCols) {
        s->col = 0;
        line_feed(s);
      }
      s->cells[s->row][s->col++] = ch;
      s->transcript += ch;
      i += len;
    }
  }
  s->pending = b.substr(i);
}

// The screen's lines, trailing blanks and blank lines at the end dropped.
std::string screen_text(const Screen &s) {
  std::vector<std::string> lines;
  for (const auto &row : s.cells) {
    std::string line;
    for (const std::string &ch : row) line += ch;
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return text;
}

// ---- A Windows program in Wine's console ----

struct Session {
  int master = -1;   // our side of the pseudo-terminal
  pid_t pid = -1;    // wine (or strace running wine)
  Screen screen;     // what the terminal shows
  size_t seen = 0;   // transcript bytes already matched by wait_for
  int status = -1;   // the wait status, once the program has ended
};

bool is_locale_variable(const char *e) {
  return strncmp(e, "LANG=", 5) == 0 || strncmp(e, "LC_", 3) == 0 ||
         strncmp(e, "LANGUAGE=", 9) == 0 || strncmp(e, "LOCPATH=", 8) == 0;
}

// The .exe beside the address book's, in build-windows/.
std::string windows_exe(const char *name) {
  std::string exe = getenv("ADDRESSBOOK_WINE_EXE");
  return exe.substr(0, exe.rfind('/') + 1) + name;
}

// Starts argv (wine and the .exe, perhaps behind strace) in cwd on a new
// pseudo-terminal, with the test's environment less its locale, plus env.
void start(Session *s, const std::vector<std::string> &argv, const std::string &cwd,
           const std::vector<std::string> &env) {
  screen_reset(&s->screen);
  struct winsize ws = {kRows, kCols, 0, 0};
  int slave;
  ASSERT_EQ(openpty(&s->master, &slave, nullptr, nullptr, &ws), 0);
  // Raw from the start: Wine's console makes the terminal raw only when
  // the program first reads, and keys typed before that would be
  // echoed and turned from CR into LF by the terminal itself. Ctrl-C
  // still raises SIGINT, which Wine turns into the console's Ctrl-C.
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  cfmakeraw(&t);
  t.c_lflag |= ISIG;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  std::vector<std::string> envs;
  for (char **e = environ; *e != nullptr; e++)
    if (!is_locale_variable(*e)) envs.push_back(*e);
  for (const std::string &e : env) envs.push_back(e);
  envs.push_back("WINEDEBUG=-all");
  std::vector<char *> envp, args;
  for (std::string &e : envs) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> a = argv;
  for (std::string &x : a) args.push_back(&x[0]);
  args.push_back(nullptr);
  s->pid = fork();
  ASSERT_GE(s->pid, 0);
  if (s->pid == 0) {
    close(s->master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(slave);
}

void stop(Session *s) {
  if (s->pid > 0) {
    kill(s->pid, SIGKILL);
    waitpid(s->pid, nullptr, 0);
    s->pid = -1;
  }
  if (s->master >= 0) close(s->master);
  s->master = -1;
}

// Reads what the terminal gets for up to `seconds`, or until done()
// says so. Returns false when the deadline passed first.
template <typename Done>
bool pump(Session *s, double seconds, Done done) {
  double deadline = now() + seconds;
  while (!done()) {
    int left = static_cast<int>((deadline - now()) * 1000);
    if (left <= 0) return false;
    struct pollfd p = {s->master, POLLIN, 0};
    if (poll(&p, 1, std::min(left, 200)) < 0) return false;
    if (p.revents == 0) continue;
    char buf[65536];
    ssize_t n = read(s->master, buf, sizeof buf);
    if (n <= 0) {  // the program has gone, and the terminal with it
      if (s->pid > 0 && waitpid(s->pid, &s->status, 0) == s->pid) s->pid = -1;
      return done();
    }
    screen_feed(&s->screen, buf, static_cast<size_t>(n));
  }
  return true;
}

// Waits until text arrives after what earlier waits matched.
bool wait_for(Session *s, const std::string &text) {
  bool ok = pump(s, kDeadline, [&] {
    size_t at = s->screen.transcript.find(text, s->seen);
    if (at == std::string::npos) return false;
    s->seen = at + text.size();
    return true;
  });
  if (!ok)
    ADD_FAILURE() << "never shown: \"" << text << "\"; the terminal got, after what was "
                  << "seen before: \"" << s->screen.transcript.substr(s->seen) << "\"";
  return ok;
}

// Waits for the program to end; true if it did.
bool wait_end(Session *s) {
  return pump(s, kDeadline, [&] {
    if (s->pid > 0 && waitpid(s->pid, &s->status, WNOHANG) == s->pid) s->pid = -1;
    return s->pid < 0;
  });
}

void type(Session *s, const std::string &keys) {
  ASSERT_EQ(write(s->master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// ---- The console's code page ----

// A console code page and how Wine is made to choose it.
struct CodePage {
  const char *name;  // for the test's name
  bool gbk;          // 936: the program speaks GBK
};

void PrintTo(const CodePage &cp, std::ostream *os) { *os << cp.name; }

// The environment for a code page: LANG=C.UTF-8 gives 437; 936 comes
// from a zh_CN.UTF-8 locale, made here as the locale test makes its GBK
// one. Empty when that cannot be made.
std::vector<std::string> code_page_env(const CodePage &cp, std::string *why) {
  if (!cp.gbk) return {"LANG=C.UTF-8"};
  static TempDir *locales = nullptr;
  static bool made = false;
  if (locales == nullptr) {
    locales = new TempDir;  // kept for the whole run
    std::string cmd = "localedef -i zh_CN -f UTF-8 '" + locales->path +
                      "/zh_CN.UTF-8' >/dev/null 2>&1";
    made = system(cmd.c_str()) == 0;
  }
  if (!made) {
    *why = "localedef could not make a zh_CN.UTF-8 locale here";
    return {};
  }
  return {"LANG=zh_CN.UTF-8", "LOCPATH=" + locales->path};
}

class WineConsole : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    if (!under_wine()) GTEST_SKIP() << "runs the Windows build under Wine";
    std::string why;
    env_ = code_page_env(GetParam(), &why);
    if (env_.empty()) SKIP_FOR_WANT_OF(why);
  }
  void TearDown() override { stop(&s_); }

  void start_program() {
    start(&s_, {"wine", getenv("ADDRESSBOOK_WINE_EXE")}, dir_.path, env_);
  }
  // Text as the program writes it in the console's encoding.
  std::string narrow(const std::string &utf8) { return GetParam().gbk ? to_gbk(utf8) : utf8; }

  TempDir dir_;
  std::vector<std::string> env_;
  Session s_;
};

TEST_P(WineConsole, AChineseEntryIsLegibleListedBackAndSaved) {
  start_program();
  // The menu is legible, and each prompt is on the screen before its
  // answer is typed.
  ASSERT_TRUE(wait_for(&s_, kMenuText + kPromptText));
  EXPECT_EQ(screen_text(s_.screen), kMenuText + kPromptText);
  const char *kDialogue[][2] = {{"", "1\r"},
                                {"请输入姓名：", "张三\r"},
                                {"请输入电话号码1：", "138\r"},
                                {"是否存入电话号码2，1。是 2.否", "2\r"},
                                {"请输入电子邮箱：", "z@q\r"}};
  for (const auto &step : kDialogue) {
    ASSERT_TRUE(wait_for(&s_, step[0]));
    type(&s_, step[1]);
  }
  // The screen is cleared after the entry: only the menu is left.
  ASSERT_TRUE(wait_for(&s_, kMenuText + kPromptText));
  EXPECT_EQ(screen_text(s_.screen), kMenuText + kPromptText);
  type(&s_, "2\r");
  ASSERT_TRUE(wait_for(&s_, "姓名:张三\n电话号码1:138\n电话号码2:\n电子邮箱：z@q\n"));
  ASSERT_TRUE(wait_for(&s_, kPromptText));
  type(&s_, "6\r");
  ASSERT_TRUE(wait_for(&s_, kPromptText));
  type(&s_, "5\r");
  ASSERT_TRUE(wait_end(&s_));
  EXPECT_TRUE(WIFEXITED(s_.status) && WEXITSTATUS(s_.status) == 0);
  // The name went to file.txt in the console's encoding.
  std::string file = read_file(dir_.path + "/file.txt");
  ASSERT_EQ(file.size(), 70u);
  EXPECT_EQ(std::string(file.c_str()), narrow("张三"));
  EXPECT_EQ(std::string(file.c_str() + 50), "z@q");
}

// The converter speaks the console's language: Chinese on code page 936,
// English on 437.
TEST_P(WineConsole, TheConverterRefusesInTheConsolesLanguage) {
  std::string exe = getenv("ADDRESSBOOK_WINE_EXE");
  exe = exe.substr(0, exe.rfind('/') + 1) + "addressbook-convert.exe";
  start(&s_, {"wine", exe, "-x"}, dir_.path, env_);
  std::string first = GetParam().gbk ? "addressbook-convert: 未知的选项 -x\n用法：addressbook-convert"
                                     : "addressbook-convert: unknown option -x\nusage: addressbook-convert";
  ASSERT_TRUE(wait_for(&s_, first)) << screen_text(s_.screen);
  ASSERT_TRUE(wait_end(&s_));
  EXPECT_EQ(screen_text(s_.screen).rfind(first, 0), 0u) << screen_text(s_.screen);
}

TEST_P(WineConsole, ALongRunOfMixedOutputComesThroughWhole) {
  // Twenty names of mixed lengths, listed fifty times without a pause:
  // about 100 KiB, more than the program's buffer and many times the
  // console layer's, so that characters fall across writes.
  std::string entries, listing;
  for (int i = 0; i < 20; i++) {
    std::string name, n = std::to_string(i);
    for (int k = 0; k < i % 6; k++) name += "张";  // 19 bytes at most
    name += std::string(i % 3, 'x') + n;
    entries += "1 " + name + " " + n + " 2 m" + n + " ";
    listing += "姓名:" + name + "\n电话号码1:" + n + "\n电话号码2:\n电子邮箱：m" + n +
               "\n-------------------------\n";
  }
  std::string lists;
  for (int i = 0; i < 50; i++) lists += "2 ";
  start_program();
  ASSERT_TRUE(wait_for(&s_, kPromptText));
  type(&s_, entries + "\r");
  ASSERT_TRUE(wait_for(&s_, "m19\n"));  // the typed line, echoed
  for (int i = 0; i < 20; i++) ASSERT_TRUE(wait_for(&s_, kMenuText + kPromptText));
  type(&s_, lists + "\r");
  ASSERT_TRUE(wait_for(&s_, lists.substr(0, lists.size() - 1) + "\n"));  // no trailing blank
  for (int i = 0; i < 50; i++) {
    ASSERT_TRUE(wait_for(&s_, listing + kMenuText + kPromptText)) << "listing " << i;
  }
  type(&s_, "5\r");
  ASSERT_TRUE(wait_end(&s_));
  EXPECT_EQ(s_.screen.transcript.find("\xEF\xBF\xBD"), std::string::npos)
      << "a character was broken";
}

TEST_P(WineConsole, ThePlatformLayerPassesItsOwnChecks) {
  // Typed Chinese, a surrogate pair, Ctrl-Z then Enter, a character cut
  // between two writes, clearing, the Ctrl-C handler, saves by names of
  // every kind: see win32_console_test.cc.
  start(&s_, {"wine", windows_exe("win32_console_test.exe")}, dir_.path, env_);
  ASSERT_TRUE(wait_end(&s_)) << s_.screen.transcript;
  EXPECT_TRUE(WIFEXITED(s_.status) && WEXITSTATUS(s_.status) == 0) << s_.screen.transcript;
  EXPECT_NE(s_.screen.transcript.find("all passed"), std::string::npos)
      << s_.screen.transcript;
  // What its saves left: each name as given, in any script at either code
  // page, no temporary file.
  std::vector<std::string> names = {"absolute.txt", "café.txt", "plain.txt", "sub", "张.txt",
                                    "한.txt"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_dir(dir_.path), names);
  EXPECT_EQ(list_dir(dir_.path + "/sub"), (std::vector<std::string>{"back.txt", "slash.txt"}));
}

TEST(WineConsoleEvent, CtrlCDuringAnExportLeavesNoTemporaryFile) {
  // The export is held up for real: strace delays its flush to disk by
  // four seconds, and Ctrl-C comes once the temporary file is there.
  if (!under_wine()) GTEST_SKIP() << "runs the Windows build under Wine";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  std::string old(70, 'o');
  write_file(dir.path + "/file.txt", old);
  Session s;
  start(&s,
        {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
         "inject=fsync:delay_enter=4000000", "wine", getenv("ADDRESSBOOK_WINE_EXE")},
        dir.path, {"LANG=C.UTF-8"});
  ASSERT_TRUE(wait_for(&s, kMenuText + kPromptText));
  type(&s, "1 a 1 2 b\r");
  ASSERT_TRUE(wait_for(&s, kMenuText + kPromptText));
  type(&s, "6\r");
  bool appeared = pump(&s, kDeadline, [&] { return list_dir(dir.path).size() > 1; });
  ASSERT_TRUE(appeared) << "no temporary file showed up";
  size_t at_ctrl_c = s.screen.transcript.size();
  type(&s, "\x03");
  ASSERT_TRUE(wait_end(&s));
  stop(&s);
  // Wine runs the handler once a thread takes the SIGINT, which may be
  // after the delayed flush: then the export has finished, and file.txt
  // is new. Either way it is whole, and alone.
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"file.txt"});
  std::string now = read_file(dir.path + "/file.txt");
  xinxi entered = record("a", "1", "", "b");
  std::string fresh(reinterpret_cast<const char *>(&entered), sizeof entered);
  EXPECT_TRUE(now == old || now == fresh) << "file.txt holds \"" << now << "\"";
  if (now == fresh) {
    // strace -f holds up Wine's console host too, which delivers the
    // Ctrl-C: the export may finish and the menu follow before it comes.
    // The program ended all the same (wait_end above).
    printf("(Ctrl-C was handled after the export had finished)\n");
  } else {
    // Ended by Ctrl-C in the middle of the export, not by going on to the
    // menu. (Wine gives exit status 0, so that says nothing.)
    EXPECT_EQ(s.screen.transcript.find("#####", at_ctrl_c), std::string::npos)
        << s.screen.transcript.substr(at_ctrl_c);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, WineConsole,
                         ::testing::Values(CodePage{"cp437", false}, CodePage{"cp936", true}),
                         [](const ::testing::TestParamInfo<CodePage> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
