// Doing a few jobs at once, on the threads of the platform layer.
#ifndef ADDRESSBOOK_AT_ONCE_H
#define ADDRESSBOOK_AT_ONCE_H

#include <stddef.h>

// Calls job(jobs + k * size) for each k from 0 to n - 1 (n at most
// kMostAtOnce), at once: each on a thread of its own but the first, which
// the calling thread does; then waits for them all. A job whose thread
// cannot be started is done on the calling thread instead, so that every
// job is done whatever happens.
const int kMostAtOnce = 16;
void run_at_once(void (*job)(void *), void *jobs, size_t size, int n);

#endif  // ADDRESSBOOK_AT_ONCE_H
