// The platform layer on POSIX: work at once. The processors this
// process may run on, and jobs on threads of their own, which never take
// an ending signal.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform.h"
#include "platform-posix.h"

using namespace platform_posix;

// ---- Work at once ----

int platform_processors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 && n < 4096 ? static_cast<int>(n) : 1;
}

// The thread of a job, and the job.
struct PlatformJob {
  pthread_t thread;     // that runs it
  void (*job)(void *);  // what to do
  void *arg;            // what with
};

namespace {

void *run_job(void *p) {
  PlatformJob *j = static_cast<PlatformJob *>(p);
  j->job(j->arg);
  return nullptr;
}

}  // namespace

PlatformJob *platform_start_job(void (*job)(void *), void *arg) {
  PlatformJob *j = static_cast<PlatformJob *>(malloc(sizeof *j));
  if (j == nullptr) return nullptr;
  j->job = job;
  j->arg = arg;
  // The job's thread never takes an ending signal: the process takes it
  // on a thread that may hold it back while it replaces a file.
  sigset_t ending, before;
  ending_signals(&ending);
  if (pthread_sigmask(SIG_BLOCK, &ending, &before) != 0) {
    free(j);
    return nullptr;
  }
  bool started = pthread_create(&j->thread, nullptr, run_job, j) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // gives back what it took
  if (!started) {
    free(j);
    return nullptr;
  }
  return j;
}

void platform_wait_job(PlatformJob *j) {
  // Fails only for a thread that is not there to be joined.
  pthread_join(j->thread, nullptr);
  free(j);
}
