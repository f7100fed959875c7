// Running a child with its output on a pipe or in a file.
#include "child.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

unsigned next_random(unsigned long long *state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return static_cast<unsigned>(*state >> 32);
}

Run run_child(const std::vector<std::string> &argv, const std::string &in_path,
              const std::string &cwd, const std::string &out_path, std::string *keep,
              const std::string &err_path) {
  Run r;
  bool piped = out_path.empty();
  int out[2] = {-1, -1};
  if (piped && pipe(out) != 0) {
    perror("pipe");
    exit(1);
  }
  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(1);
  }
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int to = piped ? out[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || to < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0 || chdir(cwd.c_str()) != 0)
      _exit(126);
    if (!err_path.empty()) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
    }
    if (piped) close(out[0]);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (piped) {
    close(out[1]);
    static char buf[1 << 16];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
      r.bytes_out += static_cast<size_t>(n);
      if (keep != nullptr) keep->append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("wait4");
    exit(1);
  }
  r.seconds = now() - start;
  r.max_rss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
