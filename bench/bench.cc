// Benchmark: the address book on a long scripted run, against the limit
// of the machine (cat copying the same output through the same kind of
// pipe), with its write calls and peak memory; its start-up and memory
// against a C program that does the least the same dialogue needs; and
// its write calls, time, peak memory and start-up against a C program of
// the whole dialogue written plainly with stdio (bench/model.c), whose
// output on the long run must be the address book's, byte for byte.
//
//   addressbook_bench PATH-TO-ADDRESSBOOK PATH-TO-BASELINE PATH-TO-MODEL
//   addressbook_bench --script > long.in     (the long run's input, for profiling)
//   addressbook_bench --held PROGRAM         (its peak memory on it, in KiB)
//
// Standalone on purpose: it links nothing of the program, it only runs it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child.h"

namespace {

const int kRuns = 5;                     // timed runs of each command
const int kStartRuns = 301;              // timed start-ups of each program
const int kPeakRuns = 5;                 // peak memory readings of each
const int kHeldRuns = 31;                // exact long-run peaks of each (they vary
                                         // by 250 KiB with where the system maps
                                         // the C library)
const int kCommands = 100000;            // mixed commands after the entries
const double kOutputBuffer = 64 * 1024;  // the program's output buffer
const int kPairRuns = 15;                // timed runs of each of the address
                                         // book and the model, taking turns

// ---- Input ----

// The script's own generator, so every run measures the same bytes.
unsigned long long rng_state = 0x9e3779b97f4a7c15ULL;
unsigned next_random() { return ::next_random(&rng_state); }

// One kind of command in the mix: it is chosen when a roll of 0 to 99 is
// below `upto` and above the row before.
struct Command {
  unsigned upto;       // cumulative share in per cent
  const char *format;  // the answers; %d is the record number 1 to 20
  bool fresh_number;   // takes a new random second number (%08u)
};

const Command kMix[] = {
    {20, "2\n", false},                           // list all 20
    {35, "3\n1\np%d\n", false},                  // search by name, found
    {40, "3\n1\nnobody\n", false},               // ... not found
    {50, "3\n2\n1380000%04d\n", false},          // by first number
    {55, "3\n2\n0215555%04d\n", false},          // by second number
    {60, "3\n2\n000\n", false},                  // ... not found
    {70, "3\n3\nm%d@example.cn\n", false},       // by address
    {75, "3\n3\nnobody@example.cn\n", false},    // ... not found
    {85, "4\np%d\np%d\n1380000%04d\n139%08u\nm%d@example.cn\n", true},  // modify
    {90, "4\nnobody\n", false},                   // modify nobody
    {95, "7\n", false},                           // not on the menu
    {100, "abc\n", false},                        // not a number
};

// 20 entries, kCommands mixed commands, one export and choice 5.
std::string long_script() {
  std::string s;
  char line[160];
  for (int i = 1; i <= 20; i++) {
    if (i % 2)
      snprintf(line, sizeof line, "1\np%d\n1380000%04d\n1\n0215555%04d\nm%d@example.cn\n",
               i, i, i, i);
    else
      snprintf(line, sizeof line, "1\np%d\n1380000%04d\n2\nm%d@example.cn\n", i, i, i);
    s += line;
  }
  for (int c = 0; c < kCommands; c++) {
    int k = static_cast<int>(next_random() % 20) + 1;
    unsigned roll = next_random() % 100;
    const Command *cmd = kMix;
    while (roll >= cmd->upto) cmd++;
    unsigned number = cmd->fresh_number ? next_random() % 100000000 : 0;
    // Every format takes the record number first; only the modification
    // uses the later arguments.
    snprintf(line, sizeof line, cmd->format, k, k, k, number, k);
    s += line;
  }
  s += "6\n5\n";
  return s;
}

bool write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// ---- Running ----

// Runs argv with standard input from in_path and standard output on a
// pipe that is read and discarded (or kept in *keep), in directory cwd.
Run run(const std::vector<std::string> &argv, const std::string &in_path,
        const std::string &cwd, std::string *keep = nullptr) {
  return run_child(argv, in_path, cwd, "", keep);
}

// Times kRuns runs; returns the median seconds. Exits if one fails.
double timed(const std::vector<std::string> &argv, const std::string &in,
             const std::string &cwd, Run *last) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; i++) {
    *last = run(argv, in, cwd);
    if (last->status != 0) {
      fprintf(stderr, "%s exited with %d\n", argv[0].c_str(), last->status);
      exit(1);
    }
    times.push_back(last->seconds);
  }
  return median(times);
}

bool have(const char *tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Counts the program's reads of standard input and writes to standard
// output on the long run, from a full strace of those two calls; its
// output into out_path when that is not empty (/dev/null), else a pipe.
bool count_calls(const std::string &program, const std::string &in,
                 const std::string &dir, long *reads, long *writes,
                 const std::string &out_path = "") {
  std::string trace = dir + "/trace.txt";
  Run r = run_child({"strace", "-o", trace, "-e", "trace=read,write", program}, in, dir,
                    out_path);
  if (r.status != 0) return false;
  FILE *f = fopen(trace.c_str(), "r");
  if (f == nullptr) return false;
  *reads = *writes = 0;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, "read(0,", 7) == 0) (*reads)++;
    if (strncmp(line, "write(1,", 8) == 0) (*writes)++;
  }
  fclose(f);
  return true;
}

// Peak resident memory of the program on input in, in MiB, measured by
// this benchmark started afresh with --peak.
double peak_mib(const std::string &program, const std::string &in, const std::string &dir) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) {
    perror("/proc/self/exe");
    exit(1);
  }
  self[n] = '\0';
  std::string null_in = dir + "/empty";
  if (!write_file(null_in, "")) exit(1);
  std::string report;
  run({self, "--peak", program, in}, null_in, dir, &report);
  return atol(report.c_str()) / 1024.0;
}

// The peak resident memory of the program in KiB, read from
// /proc/PID/status (VmHWM) while it waits for the last command of
// script, which ends it: the kernel's own count at exit (ru_maxrss) is
// kept per processor and may be short by up to about a hundred KiB, as
// much as the difference measured. Its standard input and output are
// pipes the benchmark writes and drains; the program waits for the last
// command when all else has been read from its input, nothing is left
// of its output, and it is asleep. Returns -1 where /proc cannot say.
long held_peak_kib(const std::string &program, const std::string &script,
                   const std::string &cwd) {
  size_t last = script.size() >= 2 ? script.size() - 2 : 0;  // the final "5\n"
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    perror("pipe");
    exit(1);
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(1);
  }
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // A program that ended early fails the run below, rather than the
  // benchmark; the programs started later get the usual SIGPIPE back.
  void (*was)(int) = signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  char status_path[64];
  snprintf(status_path, sizeof status_path, "/proc/%d/status", static_cast<int>(pid));
  size_t sent = 0;
  long peak = -1;
  bool gone = false;  // it ended before its last command
  static char buf[1 << 16];
  double give_up = now() + 60;  // the long run takes a tenth of a second
  while (peak < 0 && !gone) {
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    poll(fds, sent < last ? 2 : 1, 2);
    ssize_t got;
    while ((got = read(out[0], buf, sizeof buf)) > 0) {
    }
    // Its output ended (it has exited, or closed it), or it takes far
    // too long: no peak to read.
    siginfo_t ended = {};
    if (got == 0 || now() > give_up ||
        (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == pid))
      break;
    while (sent < last) {
      ssize_t n = write(in[1], script.data() + sent, last - sent);
      if (n < 0 && errno == EPIPE) gone = true;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    int unread_in = 1, unread_out = 1;
    if (sent < last || ioctl(in[1], FIONREAD, &unread_in) != 0 ||
        ioctl(out[0], FIONREAD, &unread_out) != 0 || unread_in != 0 || unread_out != 0)
      continue;
    FILE *f = fopen(status_path, "r");
    if (f == nullptr) break;  // it is gone
    char line[256];
    bool asleep = false;
    long hwm = -1;
    while (fgets(line, sizeof line, f) != nullptr) {
      if (strncmp(line, "State:\tS", 8) == 0) asleep = true;
      if (strncmp(line, "State:\tZ", 8) == 0) gone = true;
      if (strncmp(line, "VmHWM:", 6) == 0) hwm = atol(line + 6);
    }
    fclose(f);
    if (asleep && ioctl(out[0], FIONREAD, &unread_out) == 0 && unread_out == 0) peak = hwm;
  }
  if (peak < 0) kill(pid, SIGKILL);
  fcntl(in[1], F_SETFL, 0);
  if (peak >= 0 && write(in[1], script.data() + last, script.size() - last) < 0) perror("write");
  close(in[1]);
  fcntl(out[0], F_SETFL, 0);
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  signal(SIGPIPE, was);
  int status;
  if (waitpid(pid, &status, 0) != pid || peak < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s did not end well on the long run\n", program.c_str());
    exit(1);
  }
  return peak;
}

// Median seconds of kStartRuns runs of each command on input in, the
// two taking turns so that both see the same machine.
void startup_times(const std::vector<std::string> &a, const std::vector<std::string> &b,
                   const std::string &in, const std::string &dir, double *ta, double *tb) {
  std::vector<double> va, vb;
  for (int i = 0; i < kStartRuns; i++) {
    Run ra = run(a, in, dir), rb = run(b, in, dir);
    if (ra.status != 0 || rb.status != 0) {
      fprintf(stderr, "a start-up run failed\n");
      exit(1);
    }
    va.push_back(ra.seconds);
    vb.push_back(rb.seconds);
  }
  *ta = median(va);
  *tb = median(vb);
}

// Median of kPeakRuns readings of peak_mib.
double median_peak_mib(const std::string &program, const std::string &in,
                       const std::string &dir) {
  std::vector<double> v;
  for (int i = 0; i < kPeakRuns; i++) v.push_back(peak_mib(program, in, dir));
  return median(v);
}

// Median seconds of kPairRuns runs of each of a and b on input in, their
// output into out_path (/dev/null) or a pipe when it is empty, taking
// turns so that both see the same machine.
void paired_times(const std::vector<std::string> &a, const std::vector<std::string> &b,
                  const std::string &in, const std::string &dir, const std::string &out_path,
                  double *ta, double *tb) {
  std::vector<double> va, vb;
  for (int i = 0; i < kPairRuns; i++) {
    Run ra = run_child(a, in, dir, out_path), rb = run_child(b, in, dir, out_path);
    if (ra.status != 0 || rb.status != 0) {
      fprintf(stderr, "a timed run failed\n");
      exit(1);
    }
    va.push_back(ra.seconds);
    vb.push_back(rb.seconds);
  }
  *ta = median(va);
  *tb = median(vb);
}

// The address book against the model of the dialogue in C: the same
// output and file.txt on the long run, then its write calls and time
// into /dev/null and into a pipe, its peak memory on the long run and
// its start-up, each as a ratio to the model's. False when the two do
// not say the same.
bool against_model(const std::string &program, const std::string &model,
                   const std::string &script, const std::string &long_in,
                   const std::string &tiny_in, const std::string &dir) {
  std::string program_dir = dir + "/program", model_dir = dir + "/model";
  if (mkdir(program_dir.c_str(), 0700) != 0 || mkdir(model_dir.c_str(), 0700) != 0) {
    perror("mkdir");
    return false;
  }
  std::string program_out, model_out;
  Run rp = run({program}, long_in, program_dir, &program_out);
  Run rm = run({model}, long_in, model_dir, &model_out);
  std::string program_file, model_file;
  FILE *f = fopen((program_dir + "/file.txt").c_str(), "rb");
  FILE *g = fopen((model_dir + "/file.txt").c_str(), "rb");
  char buf[4096];
  size_t n;
  while (f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0) program_file.append(buf, n);
  while (g != nullptr && (n = fread(buf, 1, sizeof buf, g)) > 0) model_file.append(buf, n);
  if (f != nullptr) fclose(f);
  if (g != nullptr) fclose(g);
  if (rp.status != 0 || rm.status != 0 || program_out != model_out || f == nullptr ||
      g == nullptr || program_file != model_file) {
    fprintf(stderr, "the model does not say what the address book says on the long run\n");
    return false;
  }
  printf("against the dialogue in C with stdio (bench/model.c), the same %.2f MB out and "
         "file.txt:\n",
         program_out.size() / 1e6);
  std::string().swap(program_out);
  std::string().swap(model_out);
  for (int piped = 0; piped < 2; piped++) {
    std::string out = piped ? "" : "/dev/null";
    const char *where = piped ? "into a pipe" : "into /dev/null";
    long reads, program_writes, model_writes;
    if (have("strace") && count_calls(program, long_in, program_dir, &reads, &program_writes, out) &&
        count_calls(model, long_in, model_dir, &reads, &model_writes, out))
      printf("  %-14s write calls %ld, model %ld: ratio %.2f (target 1 at most)\n", where,
             program_writes, model_writes,
             static_cast<double>(program_writes) / static_cast<double>(model_writes));
    else
      printf("  %-14s write calls not counted, strace is not installed\n", where);
    double t_program, t_model;
    paired_times({program}, {model}, long_in, dir, out, &t_program, &t_model);
    printf("  %-14s time %.2f ms, model %.2f ms, medians of %d runs taking turns: ratio %.2f "
           "(target 0.78 at most)\n",
           where, t_program * 1e3, t_model * 1e3, kPairRuns, t_program / t_model);
  }
  std::vector<double> held_prog, held_model;
  for (int i = 0; i < kHeldRuns; i++) {
    held_prog.push_back(held_peak_kib(program, script, program_dir) / 1024.0);
    held_model.push_back(held_peak_kib(model, script, model_dir) / 1024.0);
  }
  double peak_prog = median(held_prog), peak_model = median(held_model);
  if (peak_prog > 0 && peak_model > 0)
    printf("  peak memory on the long run: %.2f MiB, model %.2f MiB, medians of %d: ratio %.2f "
           "(target 1.10 at most; VmHWM before the last command)\n",
           peak_prog, peak_model, kHeldRuns, peak_prog / peak_model);
  else
    printf("  peak memory on the long run: not measured, /proc cannot say\n");
  double t_start, t_model_start;
  startup_times({program}, {model}, tiny_in, dir, &t_start, &t_model_start);
  printf("  start-up on input 5, median of %d: %.3f ms, model %.3f ms: ratio %.2f (target 1.10 "
         "at most)\n",
         kStartRuns, t_start * 1e3, t_model_start * 1e3, t_start / t_model_start);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--script") == 0) {
    std::string script = long_script();
    return fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
  }
  if (argc == 3 && strcmp(argv[1], "--held") == 0) {
    printf("%ld\n", held_peak_kib(argv[2], long_script(), "."));
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "--peak") == 0) {
    // A fresh small process that starts the program and reports its peak
    // memory: a child forked from the large benchmark would inherit the
    // benchmark's own resident pages and report those.
    Run r = run({argv[2]}, argv[3], ".");
    printf("%ld\n", r.max_rss_kb);
    return r.status;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: %s PATH-TO-ADDRESSBOOK PATH-TO-BASELINE PATH-TO-MODEL\n", argv[0]);
    return 2;
  }
  char real[4096], real_baseline[4096], real_model[4096];
  if (realpath(argv[1], real) == nullptr || realpath(argv[2], real_baseline) == nullptr ||
      realpath(argv[3], real_model) == nullptr) {
    perror("realpath");
    return 2;
  }
  std::string program = real, baseline = real_baseline, model = real_model;
  char tmpl[] = "/tmp/abbench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = tmpl;

  std::string script = long_script();
  std::string long_in = dir + "/long.in";
  if (!write_file(long_in, script)) return 1;
  std::string output;
  run({program}, long_in, dir, &output);  // warm-up, and the bytes for cat
  std::string long_out = dir + "/long.out";
  if (!write_file(long_out, output)) return 1;

  Run last;
  double t_prog = timed({program}, long_in, dir, &last);
  double t_cat = timed({"cat"}, long_out, dir, &last);
  double mb_in = script.size() / 1e6, mb_out = output.size() / 1e6;
  int commands = 20 + kCommands + 2;

  printf("long run: %d commands, %.2f MB in, %.2f MB out, %d runs each\n", commands, mb_in,
         mb_out, kRuns);
  printf("  addressbook  median %7.2f ms  %6.2f M commands/s  %7.1f MB/s out\n", t_prog * 1e3,
         commands / t_prog / 1e6, mb_out / t_prog);
  printf("  cat          median %7.2f ms                       %7.1f MB/s out\n", t_cat * 1e3,
         mb_out / t_cat);
  printf("  ratio addressbook / cat: %.2f (target 2.5 at most)\n", t_prog / t_cat);

  long reads, writes;
  if (have("strace") && count_calls(program, long_in, dir, &reads, &writes)) {
    double ideal = output.size() / kOutputBuffer;
    printf("write calls: %ld on the long run; output / 64 KiB buffer = %.0f (%+.1f %%); "
           "input waits (reads of standard input): %ld\n",
           writes, ideal, (writes - ideal) / ideal * 100, reads);
  } else {
    printf("write calls: not counted, strace is not installed\n");
  }

  // Peak memory: the long run, a one-token run, and one 64 MiB token.
  std::string tiny_in = dir + "/tiny.in", huge_in = dir + "/huge.in";
  if (!write_file(tiny_in, "5\n")) return 1;
  if (!write_file(huge_in, "1 " + std::string(64u << 20, 'x') + " 5\n")) return 1;
  std::string().swap(output);
  double long_mib = peak_mib(program, long_in, dir);
  double huge_mib = peak_mib(program, huge_in, dir);
  double tiny_mib = peak_mib(program, tiny_in, dir);
  printf("peak memory: %.2f MiB on the long run, %.2f MiB with a 64 MiB token, "
         "%.2f MiB for choice 5 alone (target under 4 MiB)\n",
         long_mib, huge_mib, tiny_mib);
  // The long run against the C baseline given the same input (it reads it
  // all), each read exactly before its last command, medians of
  // kHeldRuns readings each, taking turns.
  std::vector<double> held_prog, held_base;
  for (int i = 0; i < kHeldRuns; i++) {
    held_prog.push_back(held_peak_kib(program, script, dir) / 1024.0);
    held_base.push_back(held_peak_kib(baseline, script, dir) / 1024.0);
  }
  double long_prog = median(held_prog), long_base = median(held_base);
  if (long_prog > 0 && long_base > 0)
    printf("  ratio peak memory on the long run, addressbook / C baseline: %.2f MiB / %.2f MiB = "
           "%.2f (target 1.05 at most; VmHWM before the last command)\n",
           long_prog, long_base, long_prog / long_base);
  else
    printf("  ratio peak memory on the long run: not measured, /proc cannot say\n");

  // Start-up and memory against the C baseline, on input "5".
  double t_start, t_base;
  startup_times({program}, {baseline}, tiny_in, dir, &t_start, &t_base);
  double peak_prog = median_peak_mib(program, tiny_in, dir);
  double peak_base = median_peak_mib(baseline, tiny_in, dir);
  printf("start-up on input 5, median of %d: addressbook %.3f ms, C baseline %.3f ms\n",
         kStartRuns, t_start * 1e3, t_base * 1e3);
  printf("  ratio start-up addressbook / C baseline: %.2f (target 1.10 at most)\n",
         t_start / t_base);
  printf("  ratio peak memory addressbook / C baseline: %.2f MiB / %.2f MiB = %.2f "
         "(target 1.20 at most)\n",
         peak_prog, peak_base, peak_prog / peak_base);

  // Start-up with a full record file to read, check, guess the encoding
  // of and convert, against start-up without one.
  std::string book;
  for (int i = 0; i < 20; i++) {
    char rec[70] = {};
    snprintf(rec, 20, "\xe5\xbc\xa0\xe4\xb8\x89%d", i);  // 张三 and a number, in UTF-8
    snprintf(rec + 20, 15, "1380000%04d", i);
    snprintf(rec + 35, 15, "0215555%04d", i);
    snprintf(rec + 50, 20, "m%d@example.cn", i);
    book.append(rec, sizeof rec);
  }
  if (!write_file(dir + "/book.dat", book)) return 1;
  double t_file, t_plain;
  startup_times({program, "book.dat"}, {program}, tiny_in, dir, &t_file, &t_plain);
  printf("start-up with a 20-record FILE, median of %d: %.3f ms, without FILE %.3f ms\n",
         kStartRuns, t_file * 1e3, t_plain * 1e3);
  printf("  ratio start-up with FILE / without: %.2f (target 1.10 at most)\n", t_file / t_plain);

  if (!against_model(program, model, script, long_in, tiny_in, dir)) return 1;

  std::string cleanup = "rm -rf '" + dir + "'";
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  return 0;
}
