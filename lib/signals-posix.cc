// The platform layer on POSIX: the signals held back during a save.
// The signals that end the program wait while a file is replaced or a
// scratch file exists, SIGPIPE and SIGXFSZ are ignored meanwhile, and a
// fault signal removes the temporary file and the scratch file before it
// ends the program.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform-posix.h"

using namespace platform_posix;

namespace {

// What holding the ending signals back put aside, to be given back when
// the last hold is released.
struct SignalHold {
  int holds;                     // holds not yet released
  sigset_t mask_before;          // the signal mask to give back
  struct sigaction xfsz_before;  // SIGXFSZ's action to give back
  struct sigaction pipe_before;  // SIGPIPE's action to give back
};

SignalHold signal_hold;

// A fault signal (SIGBUS, as a bad disk or a file cut short under a
// mapping of the C library's gives, or as another program sends) is not
// held back: it ends the program at once. Before it does, the temporary
// file of a replacement and the scratch file go. Only async-signal-safe
// calls; the signal is raised again with its default action.
void on_fault(int sig) {
  if (replacing.active && replacing.fd >= 0) unlink(replacing.tmp);
  if (scratch.active) unlink(scratch.path);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

namespace platform_posix {

void ending_signals(sigset_t *set) {
  static const int kEnding[] = {
      SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGIO
      SIGIO,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
  };
  sigemptyset(set);
  for (int sig : kEnding) sigaddset(set, sig);
#ifdef SIGRTMIN
  // Those the C library keeps for itself are not among them.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(set, sig);
#endif
}

bool hold_signals() {
  if (signal_hold.holds > 0) {
    signal_hold.holds++;
    return true;
  }
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigset_t ending;
  ending_signals(&ending);
  if (sigaction(SIGXFSZ, &ignore, &signal_hold.xfsz_before) != 0) return false;
  if (sigaction(SIGPIPE, &ignore, &signal_hold.pipe_before) != 0) {
    int error = errno;
    sigaction(SIGXFSZ, &signal_hold.xfsz_before, nullptr);
    errno = error;
    return false;
  }
  if (sigprocmask(SIG_BLOCK, &ending, &signal_hold.mask_before) != 0) {
    int error = errno;
    sigaction(SIGPIPE, &signal_hold.pipe_before, nullptr);
    sigaction(SIGXFSZ, &signal_hold.xfsz_before, nullptr);
    errno = error;
    return false;
  }
  signal_hold.holds = 1;
  return true;
}

void release_signals() {
  if (signal_hold.holds == 0 || --signal_hold.holds > 0) return;
  int error = errno;
  sigaction(SIGXFSZ, &signal_hold.xfsz_before, nullptr);
  sigaction(SIGPIPE, &signal_hold.pipe_before, nullptr);
  sigprocmask(SIG_SETMASK, &signal_hold.mask_before, nullptr);
  errno = error;
}

bool catch_faults() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fault;
  sigemptyset(&sa.sa_mask);
  return sigaction(SIGBUS, &sa, nullptr) == 0;
}

}  // namespace platform_posix

