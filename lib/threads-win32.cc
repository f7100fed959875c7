// The platform layer on Windows: work at once. The processors of the
// machine, and jobs on threads of their own.
#include <windows.h>

#include <cstdlib>

#include "platform.h"

// ---- Work at once ----

int platform_processors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// The thread of a job, and the job.
struct PlatformJob {
  HANDLE thread;        // that runs it
  void (*job)(void *);  // what to do
  void *arg;            // what with
};

namespace {

DWORD WINAPI run_job(LPVOID p) {
  PlatformJob *j = static_cast<PlatformJob *>(p);
  j->job(j->arg);
  return 0;
}

}  // namespace

PlatformJob *platform_start_job(void (*job)(void *), void *arg) {
  PlatformJob *j = static_cast<PlatformJob *>(malloc(sizeof *j));
  if (j == nullptr) return nullptr;
  j->job = job;
  j->arg = arg;
  j->thread = CreateThread(nullptr, 0, run_job, j, 0, nullptr);
  if (j->thread == nullptr) {
    free(j);
    return nullptr;
  }
  return j;
}

void platform_wait_job(PlatformJob *j) {
  // Fails only for a handle that is not a thread's.
  WaitForSingleObject(j->thread, INFINITE);
  CloseHandle(j->thread);
  free(j);
}
