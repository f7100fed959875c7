// Doing a few jobs at once.
#include "at_once.h"

#include "platform.h"

void run_at_once(void (*job)(void *), void *jobs, size_t size, int n) {
  char *base = static_cast<char *>(jobs);
  PlatformJob *started[kMostAtOnce] = {};
  for (int k = 1; k < n && k < kMostAtOnce; k++) started[k] = platform_start_job(job, base + k * size);
  job(base);
  for (int k = 1; k < n; k++) {
    if (k < kMostAtOnce && started[k] != nullptr) {
      platform_wait_job(started[k]);
    } else {
      job(base + k * size);
    }
  }
}
