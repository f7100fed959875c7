// Helpers the tests share.
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "console.h"

extern char **environ;

// ---- Texts ----

const std::string kMenuText =
    "#################################################\n"
    "(1)信息录入功能\n(2)信息浏览功能\n(3)信息查询功能\n(4)信息修改功能\n"
    "(5)系统退出\n(6)信息保存到文件\n"
    "*********************************************************\n";
const std::string kPromptText = "请输入一个数\n";

std::string to_encoding(const std::string &utf8, const char *to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<failed>";
  std::string out(utf8.size() * 4 + 4, '\0');
  char *src = const_cast<char *>(utf8.data());
  size_t src_left = utf8.size();
  char *dst = &out[0];
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<failed>";
  out.resize(out.size() - dst_left);
  return out;
}

std::string to_gbk(const std::string &utf8) { return to_encoding(utf8, "GBK"); }

// ---- Files ----

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/abtest.XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  path = tmpl;
}

TempDir::~TempDir() {
  if (path.empty()) return;
  // Permission tests may leave read-only directories behind.
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
}

// Everything f has left to read.
static std::string read_rest(FILE *f) {
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  return bytes;
}

std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string bytes = read_rest(f);
  fclose(f);
  return bytes;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// ---- In-process console ----

std::string with_console(const std::string &input,
                         const std::function<void()> &body) {
  FILE *in = tmpfile();
  FILE *out = tmpfile();
  if (in == nullptr || out == nullptr) {
    ADD_FAILURE() << "tmpfile: " << strerror(errno);
    return "";
  }
  fwrite(input.data(), 1, input.size(), in);
  fflush(in);
  lseek(fileno(in), 0, SEEK_SET);
  console_open(fileno(in), fileno(out));
  body();
  console_flush();
  std::string written;
  lseek(fileno(out), 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fileno(out), buf, sizeof buf)) > 0) written.append(buf, n);
  fclose(in);
  fclose(out);
  return written;
}

xinxi record(const char *name, const char *phone1, const char *phone2,
             const char *email) {
  xinxi r;
  memset(&r, 0, sizeof r);
  strncpy(r.xingming, name, sizeof r.xingming - 1);
  strncpy(r.dianhua1, phone1, sizeof r.dianhua1 - 1);
  strncpy(r.dianhua2, phone2, sizeof r.dianhua2 - 1);
  strncpy(r.youxiang, email, sizeof r.youxiang - 1);
  return r;
}

// ---- The program as a child process ----

namespace {

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool is_locale_variable(const char *entry) {
  return strncmp(entry, "LANG=", 5) == 0 || strncmp(entry, "LC_", 3) == 0 ||
         strncmp(entry, "LANGUAGE=", 9) == 0;
}

// The command line that runs what opt names: program, which is the
// address book or opt.argv[0] (or a copy of either), with opt.argv's
// arguments, under opt.wrapper; under Wine, "wine" and the .exe of the
// same name.
std::vector<std::string> command_of(const RunOptions &opt, const std::string &program) {
  std::vector<std::string> cmd = {program};
  if (under_wine()) {
    std::string exe = getenv("ADDRESSBOOK_WINE_EXE");
    if (!opt.argv.empty())
      exe = exe.substr(0, exe.rfind('/') + 1) + program.substr(program.rfind('/') + 1) + ".exe";
    cmd = {"wine", exe};
  }
  if (!opt.argv.empty()) cmd.insert(cmd.end(), opt.argv.begin() + 1, opt.argv.end());
  const char *runner = getenv("ADDRESSBOOK_TEST_RUNNER");
  if (runner != nullptr && *runner != '\0') cmd.insert(cmd.begin(), runner);
  cmd.insert(cmd.begin(), opt.wrapper.begin(), opt.wrapper.end());
  return cmd;
}

// In the child: set up the process as opt says and start the program.
// Never returns.
[[noreturn]] void exec_child(const RunOptions &opt, const std::string &cwd,
                             const std::string &program, int in, int out, int err) {
  if (!opt.stdin_path.empty()) {
    in = open(opt.stdin_path.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
  }
  if (!opt.stdout_path.empty()) {
    out = open(opt.stdout_path.c_str(), O_WRONLY);
    if (out < 0) _exit(126);
  }
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  if (opt.file_size_limit >= 0) {
    // As a shell's ulimit -f gives it: SIGXFSZ keeps its default action.
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(opt.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
  }
  if (opt.uid != 0) {
    if (setgroups(0, nullptr) != 0 || setgid(opt.uid) != 0 || setuid(opt.uid) != 0)
      _exit(126);
  }
  // opt.env replaces a variable of the same name.
  auto set_by_options = [&](const std::string &entry) {
    for (const std::string &e : opt.env)
      if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (const std::string &e : clean_environment())
    if (!set_by_options(e)) env.push_back(e);
  for (const std::string &e : opt.env) env.push_back(e);
  if (under_wine()) env.push_back("WINEDEBUG=-all");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> cmd = command_of(opt, program);
  std::vector<char *> argv;
  for (std::string &a : cmd) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

// A copy of the program at path that another user may run, in dir,
// which is made traversable for it.
std::string copy_for_user(const TempDir &dir, const std::string &path) {
  std::string copy = dir.path + path.substr(path.rfind('/'));
  write_file(copy, read_file(path));
  if (chmod(copy.c_str(), 0755) != 0 || chmod(dir.path.c_str(), 0755) != 0)
    ADD_FAILURE() << "chmod: " << strerror(errno);
  return copy;
}

}  // namespace

std::string fold_crlf(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

bool under_wine() {
  const char *exe = getenv("ADDRESSBOOK_WINE_EXE");
  return exe != nullptr && *exe != '\0';
}

RunResult run_program(const std::string &input, const RunOptions &opt) {
  RunResult r;
  TempDir scratch, bin_dir;
  std::string cwd = opt.cwd.empty() ? scratch.path : opt.cwd;
  std::string program = opt.argv.empty() ? addressbook_bin() : opt.argv[0];
  if (opt.uid != 0 && !under_wine()) program = copy_for_user(bin_dir, program);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return r;
  }
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    exec_child(opt, cwd, program, in[0], out[1], err[1]);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The program may stop reading early: a closed pipe is no failure here.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  int to_child = in[1];
  if (input.empty() || !opt.stdin_path.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out[0], from_err = err[0];
  double deadline = now() + 20;
  while (from_out >= 0 || from_err >= 0) {
    struct pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_out, POLLIN, 0},
                            {from_err, POLLIN, 0}};
    int left = static_cast<int>((deadline - now()) * 1000);
    if (left <= 0 || poll(fds, 3, left) <= 0) {
      ADD_FAILURE() << "the program did not finish in time";
      kill(pid, SIGKILL);
      break;
    }
    if (to_child >= 0 && fds[0].revents != 0) {
      ssize_t n = write(to_child, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || sent == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    char buf[65536];
    int *readers[] = {&from_out, &from_err};
    std::string *sinks[] = {&r.out, &r.err};
    for (int i = 0; i < 2; i++) {
      if (*readers[i] < 0 || fds[i + 1].revents == 0) continue;
      ssize_t n = read(*readers[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, n);
      } else {
        close(*readers[i]);
        *readers[i] = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  if (from_out >= 0) close(from_out);
  if (from_err >= 0) close(from_err);
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) == pid) {
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.max_rss_kb = ru.ru_maxrss;
  }
  if (under_wine()) {
    if (opt.argv.empty() || opt.argv[0] == addressbook_bin()) r.out = fold_crlf(r.out);
    r.err = fold_crlf(r.err);
  }
  return r;
}

std::string reference_dir() {
  std::string dir = ADDRESSBOOK_REFERENCE_DIR;
  struct stat st;
  if (stat((dir + "/tour.in").c_str(), &st) != 0) return "";
  return dir;
}

std::vector<std::string> clean_environment() {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; e++)
    if (!is_locale_variable(*e)) env.push_back(*e);
  return env;
}

// ---- The locale of the tools that are not ours ----

namespace {

// python3, khard, vdirsyncer, mandoc, man, sort and the other tools the
// tests start read and write text in the locale's encoding and order it
// by the locale's collation: started from a GBK locale, khard reads our
// UTF-8 cards as GBK and dies, and sort orders file names its own way.
// Every command a test starts inherits the test's environment, so that
// is given one fixed UTF-8 locale, before any test runs, whatever the
// locale the tests were started in. Our own programs get no locale
// variable at all from run_program, only those a test gives them.
bool fix_locale_of_foreign_tools() {
  std::vector<std::string> names;
  for (char **e = environ; *e != nullptr; e++)
    if (is_locale_variable(*e)) names.push_back(std::string(*e, strcspn(*e, "=")));
  for (const std::string &name : names) unsetenv(name.c_str());
  return setenv("LC_ALL", "C.UTF-8", 1) == 0;
}

const bool kForeignToolsLocaleFixed = fix_locale_of_foreign_tools();

}  // namespace

std::string across_first_read(const std::string &before, const std::string &token,
                              size_t head) {
  if (before.size() + head > kReadSize) abort();  // the test's input does not fit one read
  size_t pad = kReadSize - before.size() - head;
  return before + std::string(pad, ' ') + token;
}

std::vector<std::string> record_fields(const std::string &file, size_t i) {
  static const size_t kOffsets[] = {0, 20, 35, 50};
  std::vector<std::string> fields;
  for (size_t off : kOffsets)
    fields.push_back(i * 70 + off < file.size() ? file.c_str() + i * 70 + off : "<missing>");
  return fields;
}

std::vector<std::string> record_fields(const xinxi &r) {
  return {r.xingming, r.dianhua1, r.dianhua2, r.youxiang};
}

std::vector<std::string> gbk_environment(const std::string &dir) {
  // Wine takes the ANSI code page from the locale: 936 for Chinese.
  if (under_wine()) return {"LC_ALL=zh_CN.UTF-8"};
  std::string cmd = "localedef -i zh_CN -f GBK '" + dir + "/zh_CN.GBK' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return {};
  return {"LC_ALL=zh_CN.GBK", "LOCPATH=" + dir};
}

bool have_strace() { return system("strace -V >/dev/null 2>&1") == 0; }

namespace {

// The process stopped under a trace whose program is `program` and
// whose working directory is `cwd`; 0 when there is none.
pid_t stopped_process(const std::string &program, const std::string &cwd) {
  DIR *d = opendir("/proc");
  if (d == nullptr) return 0;
  pid_t found = 0;
  char real_cwd[4096];
  if (realpath(cwd.c_str(), real_cwd) == nullptr) real_cwd[0] = '\0';
  for (struct dirent *e; found == 0 && (e = readdir(d)) != nullptr;) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    std::string proc = "/proc/" + std::string(e->d_name);
    std::string cmdline = read_file(proc + "/cmdline");
    if (cmdline.compare(0, program.size() + 1, program + std::string(1, '\0')) != 0) continue;
    char link[4096];
    ssize_t n = readlink((proc + "/cwd").c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    if (strcmp(link, real_cwd) != 0) continue;
    std::string status = read_file(proc + "/status");
    if (status.find("State:\tt") != std::string::npos ||
        status.find("State:\tT") != std::string::npos)
      found = pid;
  }
  closedir(d);
  return found;
}

}  // namespace

RunResult run_paused_after(RunOptions opt, const std::string &path, const std::string &calls,
                           int nth, const std::function<void()> &meanwhile, bool *paused) {
  TempDir trace_dir;
  const std::string trace = trace_dir.path + "/trace";
  write_file(trace, "");
  std::string cwd = opt.cwd;
  opt.wrapper = {"strace", "-qq", "-o", trace, "-P", path, "-e", "trace=" + calls, "-e",
                 "inject=" + calls + ":signal=SIGSTOP:when=" + std::to_string(nth), "--"};
  opt.env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the leak checker cannot run traced
  *paused = false;
  bool done = false;
  // The other program, at the moment the traced one stops: strace says
  // so in its log, line by line as it happens.
  std::thread other([&] {
    double deadline = now() + 20;
    while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE) && now() < deadline) {
      if (read_file(trace).find("--- stopped by SIGSTOP ---") != std::string::npos) {
        pid_t pid = 0;
        while (pid == 0 && now() < deadline) {
          pid = stopped_process(opt.argv[0], cwd);
          if (pid == 0) usleep(2000);
        }
        if (pid == 0) return;
        *paused = true;
        meanwhile();
        kill(pid, SIGCONT);
        return;
      }
      usleep(2000);
    }
  });
  RunResult r = run_program("", opt);
  __atomic_store_n(&done, true, __ATOMIC_RELEASE);
  other.join();
  return r;
}

namespace {

const char *from_environment(const char *name, const char *built) {
  const char *v = getenv(name);
  return v != nullptr && *v != '\0' ? v : built;
}

}  // namespace

const char *addressbook_bin() { return from_environment("ADDRESSBOOK_TEST_BIN", ADDRESSBOOK_BIN); }

const char *convert_bin() {
  return from_environment("ADDRESSBOOK_TEST_CONVERT_BIN", ADDRESSBOOK_CONVERT_BIN);
}

std::string shell_output(const std::string &cmd, int *status) {
  *status = -1;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out = read_rest(p);
  int raw = pclose(p);
  if (raw != -1 && WIFEXITED(raw)) *status = WEXITSTATUS(raw);
  return out;
}

bool tool_works(const std::string &probe) {
  return system(("(" + probe + ") >/dev/null 2>&1").c_str()) == 0;
}

bool have_tool(const std::string &name) { return tool_works("command -v '" + name + "'"); }

std::string shell_transcript(const std::string &cmd) {
  int status;
  std::string out = shell_output("(" + cmd + ") 2>&1", &status);
  if (status != 0) out += "<exit " + std::to_string(status) + ">";
  return out;
}

bool under_ci() {
  const char *ci = getenv("CI");
  return ci != nullptr && strcmp(ci, "true") == 0;
}
