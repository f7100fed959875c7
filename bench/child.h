// Running a program as a child and timing it: what both benchmarks share.
// They link nothing of the programs they measure.
#ifndef ADDRESSBOOK_BENCH_CHILD_H
#define ADDRESSBOOK_BENCH_CHILD_H

#include <stddef.h>

#include <string>
#include <vector>

// What a run of a child left.
struct Run {
  double seconds = 0;    // wall time from fork to exit
  size_t bytes_out = 0;  // bytes read from its standard output (on a pipe)
  long max_rss_kb = 0;   // the child's peak resident memory
  int status = -1;       // exit status, -1 if it did not exit
};

// Seconds on the monotonic clock.
double now();

// The median of v (not empty).
double median(std::vector<double> v);

// The next of a small deterministic generator (xorshift) whose state
// *state is, so that every run measures the same bytes.
unsigned next_random(unsigned long long *state);

// Runs argv in the directory cwd with standard input from in_path. Its
// standard output goes into the file out_path when that is not empty,
// otherwise to a pipe that is read and discarded, or kept in *keep when
// keep is not null. Its standard error goes into the file err_path when
// that is not empty, otherwise where the benchmark's goes. Exits the
// benchmark when it cannot start the child.
Run run_child(const std::vector<std::string> &argv, const std::string &in_path,
              const std::string &cwd, const std::string &out_path = "",
              std::string *keep = nullptr, const std::string &err_path = "");

#endif  // ADDRESSBOOK_BENCH_CHILD_H
