// The platform layer on Linux and other POSIX systems.
//
// Written against the C library alone, with fixed buffers: the program
// needs nothing else at run time.
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#ifndef F_OFD_SETLK
#include <sys/file.h>
#endif
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#else
// The kernel's file flags, as chattr sets them, where the C library
// comes without the kernel's headers (musl, whose ioctl takes an int).
#define FS_IOC_GETFLAGS static_cast<int>(_IOR('f', 1, long))
#define FS_IOC_SETFLAGS static_cast<int>(_IOW('f', 2, long))
#define FS_SYNC_FL 0x00000008
#define FS_NODUMP_FL 0x00000040
#define FS_NOATIME_FL 0x00000080
#endif
#endif

#include "codec.h"
#include "encoding_names.h"
#include "platform.h"

namespace {
bool catch_faults();
}  // namespace

void platform_init() {
  // Set once, before any save: a fault signal then removes a save's
  // temporary file. Should it fail, a fault leaves such a file behind,
  // and nothing else changes.
  bool caught = catch_faults();
  (void)caught;
}

namespace {

// Which of descriptors 0, 1 and 2 were closed when the program started,
// and are the null device now.
bool closed_at_start[3];

// True when fd was closed at start: reading and writing it fail.
bool was_closed(int fd) {
  if (fd < 0 || fd > 2 || !closed_at_start[fd]) return false;
  errno = EBADF;
  return true;
}

}  // namespace

bool platform_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so fd itself: those below are open.
    int null = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (null < 0) return false;
    if (null != fd) {
      bool moved = dup2(null, fd) == fd;
      if (close(null) != 0 || !moved) return false;
    }
    closed_at_start[fd] = true;
  }
  return true;
}

void platform_arguments(int *, char ***) {}

namespace {

// ---- Encoding ----

// The value of the first of the three variables that is set and not
// empty, as setlocale takes them in turn; null when none is.
const char *first_set(const char *const (&variables)[3]) {
  for (const char *variable : variables) {
    const char *value = getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// The encoding of the codeset in the name of the locale the environment
// names. Used when that locale is not installed, so that the C library
// cannot tell: the variable that setlocale would have used (LC_ALL, else
// LC_CTYPE, else LANG) is read as language_TERRITORY.CODESET@modifier.
Encoding locale_name_encoding() {
  static const char *const kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char *name = first_set(kVariables);
  if (name == nullptr) return kUtf8;
  const char *dot = strchr(name, '.');
  if (dot == nullptr) return kUtf8;
  char codeset[32];
  size_t n = 0;
  for (const char *p = dot + 1; *p != '\0' && *p != '@'; p++) {
    if (n + 1 >= sizeof codeset) return kUtf8;  // no codeset is that long
    codeset[n++] = *p;
  }
  codeset[n] = '\0';
  return encoding_of_codeset(codeset);
}

}  // namespace

namespace {

// The console's encoding as the environment gives it.
Encoding learn_console_encoding() {
  // The character type locale of the environment names the codeset. Put
  // the C locale back afterwards: nothing else may depend on the locale.
  Encoding by_name = locale_name_encoding();
  if (setlocale(LC_CTYPE, "") == nullptr) return by_name;
  Encoding e = encoding_of_codeset(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, "C");
  // A C library that accepts every locale name and answers UTF-8 for
  // each (musl does) has not loaded the locale the name asks for: a
  // codeset in the name then counts, as for a locale not installed.
  if (e == kUtf8 && by_name != kUtf8) return by_name;
  return e;
}

}  // namespace

Encoding platform_console_encoding() {
  // Learnt once per run: loading the locale twice for each message about
  // a contact was most of an import's time.
  // (A flag, not a static initialised by a call: that would need the C++
  // runtime's guard, and the address book needs the C library alone.)
  static bool learnt = false;
  static Encoding console = kUtf8;
  if (!learnt) {
    console = learn_console_encoding();
    learnt = true;
  }
  return console;
}

bool platform_wants_chinese() {
  // gettext's order: LANGUAGE (a list, the first counts) unless the
  // locale is C, then the variable that names the messages' locale.
  static const char *const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  const char *name = first_set(kVariables);
  if (name == nullptr || strcmp(name, "C") == 0 ||
      strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0)
    return false;
  const char *language = getenv("LANGUAGE");
  if (language != nullptr && *language != '\0') name = language;
  if (strncmp(name, "zh_CN", 5) == 0) return true;
  // "zh" alone (or with a codeset) is taken as Simplified Chinese.
  return strncmp(name, "zh", 2) == 0 && strchr(".@:", name[2]) != nullptr;
}

bool platform_console_reads_program_encoding() { return false; }

bool platform_catalogue_open(const char *domain, const char *dir, const char *codeset) {
  if (setlocale(LC_MESSAGES, "") == nullptr) return false;
  if (bindtextdomain(domain, dir) == nullptr) return false;
  // A C library that converts to UTF-8 alone (musl) says no to others.
  const char *set = bind_textdomain_codeset(domain, codeset);
  return set != nullptr || strcmp(codeset, "UTF-8") == 0;
}

const char *platform_catalogue_text(const char *domain, const char *msgid) {
  return dgettext(domain, msgid);
}

long platform_read(int fd, char *buf, size_t n) {
  if (was_closed(fd)) return -1;
  for (;;) {
    ssize_t r = read(fd, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

bool platform_write(int fd, const char *buf, size_t n) {
  if (was_closed(fd)) return false;
  while (n > 0) {
    ssize_t r = write(fd, buf, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool platform_is_console(int fd) { return isatty(fd) == 1; }

bool platform_input_ready(int fd) {
  if (was_closed(fd)) return true;  // its read fails at once
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // Input, its end (POLLHUP) or an error are all there at once; nothing
  // yet, or a failure to tell, may wait.
  return r > 0;
}

void platform_clear_console(int fd) {
  // Home the cursor, clear the screen, clear the scrollback.
  static const char kClear[] = "\033[H\033[2J\033[3J";
  platform_write(fd, kClear, sizeof kClear - 1);
}

// ---- Files ----

bool platform_names_are_utf8() { return false; }

int platform_open_read(const char *path, int *error) {
  // Without waiting: opening a FIFO for reading would otherwise wait for
  // a writer, for good if none comes. The caller looks at what it is
  // before it reads; reads of what it then reads wait as usual.
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

FileKind platform_file_kind(int fd, uint64_t *size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return kFileOther;
  if (S_ISDIR(st.st_mode)) return kFileDirectory;
  if (S_ISFIFO(st.st_mode)) return kFileFifo;
  if (!S_ISREG(st.st_mode)) return kFileOther;
  *size = static_cast<uint64_t>(st.st_size);
  return kFileRegular;
}


int64_t platform_now_ns() {
  // The clock the file system stamps with: its coarse tick, so that a
  // file written after this moment is never stamped before it.
  struct timespec t;
#ifdef CLOCK_REALTIME_COARSE
  if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0 && clock_gettime(CLOCK_REALTIME, &t) != 0)
    return 0;
#else
  if (clock_gettime(CLOCK_REALTIME, &t) != 0) return 0;
#endif
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool platform_canonical_path(const char *path, char *out, size_t n) {
  const char *slash = strrchr(path, '/');
  const char *name = slash != nullptr ? slash + 1 : path;
  if (*name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  char dir[PATH_MAX];
  size_t dir_len = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  if (dir_len >= sizeof dir) return false;
  if (slash == nullptr) {
    memcpy(dir, ".", 2);
  } else {
    memcpy(dir, path, dir_len);
    dir[dir_len] = '\0';
  }
  char *real = realpath(dir, nullptr);
  if (real == nullptr) return false;
  int len = snprintf(out, n, "%s%s%s", real, strcmp(real, "/") == 0 ? "" : "/", name);
  free(real);
  return len > 0 && static_cast<size_t>(len) < n;
}

char *platform_room(size_t n) {
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // A large input is read in faster in huge pages where the system gives
  // them: far fewer pages to fault in and clear.
  if (n >= (4u << 20)) (void)madvise(p, n, MADV_HUGEPAGE);
#endif
  return static_cast<char *>(p);
}

void platform_room_ready(char *p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  // From the start of p's page: madvise takes whole pages.
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || n == 0) return;
  uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(page - 1);
  size_t length = n + (reinterpret_cast<uintptr_t>(p) - start);
  // An older kernel refuses the advice (EINVAL): the pages then fault in
  // as the read writes them, which is only slower.
  (void)madvise(reinterpret_cast<void *>(start), length, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void platform_room_free(char *p, size_t n) {
  // Only ever unmapping what platform_room mapped: nothing to say on failure.
  (void)munmap(p, n);
}

long platform_read_at(int fd, char *buf, size_t n, uint64_t offset) {
  for (;;) {
    ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

namespace {
void ending_signals(sigset_t *set);
}  // namespace

bool platform_close(int fd) { return close(fd) == 0; }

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

int platform_last_error() { return errno; }

namespace {

// The English words for error: the C locale's, whatever the messages'
// locale is, put back as it was.
const char *english_error_text(int error, const char *messages) {
  setlocale(LC_MESSAGES, "C");
  const char *text = strerror(error);
  if (messages != nullptr) setlocale(LC_MESSAGES, messages);
  return text;
}

}  // namespace

const char *platform_error_text(int error) {
  // The words in the language of the environment's messages locale, in
  // its own codeset: strerror in the program's C character type gives
  // them as question marks. The character type is the environment's
  // only meanwhile, the messages' locale put back as it was (the
  // converter's catalogue has set it), and the words converted to the
  // console's encoding: English where they cannot be shown there or the
  // locale is not installed.
  static char words[1024];
  Encoding console = platform_console_encoding();  // learnt first: it sets the locale too
  const char *was = setlocale(LC_MESSAGES, nullptr);
  char messages[256];
  bool kept = was != nullptr && strlen(was) < sizeof messages;
  if (kept) memcpy(messages, was, strlen(was) + 1);
  const char *back = kept ? messages : nullptr;
  if (setlocale(LC_CTYPE, "") == nullptr || setlocale(LC_MESSAGES, "") == nullptr) {
    setlocale(LC_CTYPE, "C");
    return english_error_text(error, back);
  }
  const char *text = strerror(error);
  size_t n = strlen(text);
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; i++) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  InputEncoding named;
  const char *codeset = nl_langinfo(CODESET);
  long len = -1;
  if (ascii && n < sizeof words) {
    memcpy(words, text, n + 1);
    len = static_cast<long>(n);
  } else if (encoding_by_name(codeset, &named) && named != kInputAuto) {
    len = convert_text(encoding_of_codeset(codeset), console, text, n, words, sizeof words,
                       nullptr);
  }
  setlocale(LC_CTYPE, "C");
  if (len < 0) return english_error_text(error, back);
  if (back != nullptr) setlocale(LC_MESSAGES, back);
  return words;
}

#ifdef ADDRESSBOOK_NO_SYSTEM_CHARSETS
// A fully static glibc build: iconv would need modules it cannot load.
bool platform_charset_known(const char *) { return false; }

long platform_charset_to_utf8(const char *, const char *, size_t, char *, size_t) { return -2; }
#else
bool platform_charset_known(const char *charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

long platform_charset_to_utf8(const char *charset, const char *s, size_t n, char *out,
                              size_t size) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char *in = const_cast<char *>(s);
  char *to = out;
  size_t in_left = n, out_left = size - 1;
  size_t r = iconv(cd, &in, &in_left, &to, &out_left);
  // The end of the input: a shift state (ISO-2022) goes back to its start.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &to, &out_left);
  if (iconv_close(cd) != 0) r = static_cast<size_t>(-1);
  if (r == static_cast<size_t>(-1) || in_left != 0) return -1;
  *to = '\0';
  return static_cast<long>(to - out);
}
#endif

namespace {

// ---- Paths ----

// Room for any path the export works with; a longer one is an error.
const size_t kPathSize = PATH_MAX;

// Copies the n bytes of s and a NUL to out (kPathSize bytes) at offset
// at. Returns false when they do not fit.
bool put_path(char *out, size_t at, const char *s, size_t n) {
  if (at + n >= kPathSize) return false;
  memcpy(out + at, s, n);
  out[at + n] = '\0';
  return true;
}

// The offset of path's last component: just after its last slash, 0
// when it has none.
size_t base_offset(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Writes the directory part of path to dir (kPathSize bytes), "." when
// it has none.
void dir_of(const char *path, char *dir) {
  size_t at = base_offset(path);
  if (at == 0) {
    put_path(dir, 0, ".", 1);
  } else {
    put_path(dir, 0, path, at == 1 ? 1 : at - 1);  // "/" keeps its slash
  }
}

}  // namespace

bool platform_parent_exists(const char *path) {
  char dir[kPathSize];
  if (strlen(path) >= kPathSize) return false;
  dir_of(path, dir);
  // A directory we may not search still exists; only a missing one, or
  // a file where a directory should be, does not.
  struct stat st;
  if (stat(dir, &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return S_ISDIR(st.st_mode);
}

namespace {

// Follows symbolic links from name and leaves in path (kPathSize bytes)
// the path of the file they lead to, which need not exist yet. A
// relative link target is taken from the link's own directory. Returns
// false on an error, a link loop or a path too long.
bool resolve_links(const char *name, char *path) {
  errno = ENAMETOOLONG;
  if (!put_path(path, 0, name, strlen(name))) return false;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    // A link the kernel would not follow (one planted by another user in
    // a sticky directory that anyone may write, where the system protects
    // links) is not followed by hand either: the kernel's own walk from
    // here says so with EACCES, whatever the link leads to.
    struct stat followed;
    if (stat(path, &followed) != 0 && errno == EACCES) return false;
    char target[kPathSize];
    ssize_t n = readlink(path, target, sizeof target);
    if (n < 0) return false;
    errno = ENAMETOOLONG;
    if (n == 0 || static_cast<size_t>(n) >= sizeof target) return false;
    size_t at = target[0] == '/' ? 0 : base_offset(path);
    if (!put_path(path, at, target, static_cast<size_t>(n))) return false;
  }
  errno = ELOOP;
  return false;
}

// Writes to tmp (kPathSize bytes) the template of a temporary file
// beside target: ".NAME.XXXXXX" in target's directory, NAME cut short
// where the whole would pass the longest name a directory holds.
bool temporary_name(const char *target, char *tmp) {
  size_t at = base_offset(target);
  const char *base = target + at;
  size_t base_len = strlen(base);
  if (base_len > NAME_MAX - 8) base_len = NAME_MAX - 8;  // room for "." and ".XXXXXX"
  return put_path(tmp, 0, target, at) && put_path(tmp, at, ".", 1) &&
         put_path(tmp, at + 1, base, base_len) &&
         put_path(tmp, at + 1 + base_len, ".XXXXXX", 7);
}

// Creates the temporary file named by the template tmp (temporary_name's,
// ending in six X's), the X's replaced by letters and digits, for reading and writing, ours alone
// (0600); returns its descriptor, or -1 with errno set. It does what
// mkostemp does, with a name drawn from the random bytes the kernel
// gives every program it starts, the process, where the system placed
// this program's stack and code, and a count of the names tried: the
// library's name generator would page in a block of the C library that a
// run of the address book otherwise never touches. O_EXCL keeps a name
// that exists, of whatever kind, from being opened.
int open_temporary(char *tmp) {
  static unsigned long long drawn;  // names tried so far in this run
  static const char kDigits[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char *x = tmp + strlen(tmp) - 6;
  int here = 0;
  unsigned long long seed = reinterpret_cast<unsigned long long>(&here) ^
                            (reinterpret_cast<unsigned long long>(&open_temporary) << 17) ^
                            (static_cast<unsigned long long>(getpid()) << 40);
#ifdef AT_RANDOM
  const unsigned char *random = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM));
  if (random != nullptr)
    for (int i = 0; i < 8; i++) seed ^= static_cast<unsigned long long>(random[i]) << (8 * i);
#endif
  for (int attempt = 0; attempt < 10000; attempt++) {
    // splitmix64 over the seed and the count.
    unsigned long long v =
        seed ^ (__atomic_add_fetch(&drawn, 1, __ATOMIC_RELAXED) * 0x9e3779b97f4a7c15ULL);
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
    v ^= v >> 31;
    for (int i = 0; i < 6; i++, v /= 62) x[i] = kDigits[v % 62];
    int fd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// ---- Export ----

// The signals whose default action ends the program and that come from
// outside it: from the terminal, the system, a timer or another program.
// A replacement holds them back until it is done, so that they never
// leave a temporary file behind or a file half rewritten. The signals of
// a fault in the program itself (SIGSEGV, SIGBUS and the like) are not
// held: held back, they would end it at once all the same. SIGPIPE and
// SIGXFSZ are ignored meanwhile instead, so that the write they stand for
// fails and is reported.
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

// What holding the ending signals back put aside, to be given back when
// the last hold is released.
struct SignalHold {
  int holds;                     // holds not yet released
  sigset_t mask_before;          // the signal mask to give back
  struct sigaction xfsz_before;  // SIGXFSZ's action to give back
  struct sigaction pipe_before;  // SIGPIPE's action to give back
};

SignalHold signal_hold;

// Holds the ending signals back and ignores SIGXFSZ and SIGPIPE, until
// release_signals: a write past the file-size limit or into a closed
// pipe then fails with EFBIG or EPIPE, to be cleaned up and reported,
// rather than end the program. Returns false with errno set.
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

// Releases a hold. The last one gives back the signal mask and the two
// actions, which cannot fail with what they were given back; a signal
// that came meanwhile takes effect here, with the work it waited for
// over. errno stays as it was.
void release_signals() {
  if (signal_hold.holds == 0 || --signal_hold.holds > 0) return;
  int error = errno;
  sigaction(SIGXFSZ, &signal_hold.xfsz_before, nullptr);
  sigaction(SIGPIPE, &signal_hold.pipe_before, nullptr);
  sigprocmask(SIG_SETMASK, &signal_hold.mask_before, nullptr);
  errno = error;
}

// The permission bits a new record file gets: its owner's alone, as
// befits personal data, less what the umask takes away.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0600 & ~mask;
}

#ifdef __linux__
// The access control list, kept as an extended attribute of this name.
const char kAclAttribute[] = "system.posix_acl_access";

// True for a failure to copy an attribute other than the access control
// list that only means it is not ours to copy: one of a name space we may
// not read or set (trusted.*, security.*, user.* of a file we may not
// read), one the file system does not take, or one gone meanwhile.
bool not_ours_to_copy(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA;
}

// Copies each extended attribute of the file at path, the access control
// list among them, to fd. Returns false, with errno set, when one could
// not be read or set for another reason, or the access control list not
// at all: without it the new file would let in whom the list kept out.
bool copy_attributes(const char *path, int fd) {
  char names[65536];  // the most the kernel lists
  ssize_t n = listxattr(path, names, sizeof names);
  if (n < 0) return errno == ENOTSUP;  // a file system without them
  static char value[65536];  // the largest value the kernel holds
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
    const char *name = names + at;
    bool acl = strcmp(name, kAclAttribute) == 0;
    ssize_t len = getxattr(path, name, value, sizeof value);
    if (len < 0 && errno == ENODATA) continue;
    if (len < 0 || fsetxattr(fd, name, value, static_cast<size_t>(len), 0) != 0) {
      if (acl || !not_ours_to_copy(errno)) return false;
    }
  }
  return true;
}

#if defined(FS_IOC_GETFLAGS) && defined(FS_IOC_SETFLAGS)
// True for a failure of the flags' ioctl that means the file system has
// no such flags.
bool no_flags(int error) { return error == ENOTTY || error == ENOTSUP || error == EINVAL; }

// Gives fd the file flags of the file at path that say how the file is
// kept rather than what may be done with it (no access times, no dump,
// synchronous writes, as chattr sets them). Where the file system has no
// flags, or the old file may not be opened to read them, there is
// nothing to copy.
bool copy_flags(const char *path, int fd) {
  const int kKept = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL;
  int old_fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (old_fd < 0) return errno == EACCES || errno == EPERM;
  int old_flags = 0, flags = 0;
  bool got = ioctl(old_fd, FS_IOC_GETFLAGS, &old_flags) == 0;
  int error = errno;
  if (close(old_fd) != 0) return false;
  if (!got) {
    errno = error;
    return no_flags(error);
  }
  if ((old_flags & kKept) == 0) return true;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return no_flags(errno);
  flags |= old_flags & kKept;
  return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}
#else
bool copy_flags(const char *, int) { return true; }
#endif
#else
bool copy_attributes(const char *, int) { return true; }
bool copy_flags(const char *, int) { return true; }
#endif

// Gives the temporary file fd, whose bytes are all written, the target's
// owner, group, permissions, extended attributes (the access control
// list among them) and file flags, or a new file's permissions. Returns
// false, with errno set, on an error. The owner comes after the data and
// the mode after the owner: a write by a user other than root, and a
// change of owner, each clear the setuid and setgid bits.
bool give_permissions(int fd, const char *target, const struct stat *old) {
  if (old == nullptr) return fchmod(fd, new_file_mode()) == 0;
  // Keep the owner when we may (as root); otherwise the file becomes
  // ours, as any program that rewrites a file makes it, in the old group
  // when we belong to it. A group we cannot give loses its bits rather
  // than hand them to a group of ours.
  mode_t mode = old->st_mode & 07777;
  if (fchown(fd, old->st_uid, old->st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      if (errno != EPERM) return false;
      mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
  }
  if (fchmod(fd, mode) != 0) return false;
  if (!copy_attributes(target, fd) || !copy_flags(target, fd)) return false;
  // An access control list just copied gives the group bits from its
  // mask: a group not kept gets none all the same.
  bool group_lost = (mode & S_IRWXG) == 0 && (old->st_mode & S_IRWXG) != 0;
  return !group_lost || fchmod(fd, mode) == 0;
}

// Flushes the directory entry that a rename changed to disk. The rename
// has happened by then, so only a real failure to sync counts: file
// systems that cannot sync a directory say EINVAL, and a directory we
// may write but not read cannot be opened for it (EACCES). Closing a
// descriptor that was only read from loses nothing, so its result does
// not matter.
bool sync_dir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool refused_by_directory(int error) { return error == EACCES || error == EPERM; }

// True when n bytes fit under the file-size limit (ulimit -f).
bool within_size_limit(size_t n) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
  if (rl.rlim_cur == RLIM_INFINITY || n <= rl.rlim_cur) return true;
  errno = EFBIG;
  return false;
}

// Makes sure that the first n bytes of fd have room on the disk, without
// changing its size or bytes: a rewrite in place must not find the disk
// full part of the way. A file system that cannot say so ahead
// (EOPNOTSUPP) is written to without it.
bool reserve_room(int fd, size_t n) {
  if (n == 0) return true;
#ifdef FALLOC_FL_KEEP_SIZE
  for (;;) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) == 0) return true;
    if (errno != EINTR) break;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS;
#else
  // posix_fallocate grows the file to n bytes; the rewrite then writes
  // all of them and cuts it to n.
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) >= n) return true;
  int error = posix_fallocate(fd, 0, static_cast<off_t>(n));
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return true;
  errno = error;
  return false;
#endif
}

// True while platform_replace_entry runs: the name is replaced as it is,
// never through a link.
bool replacing_entry = false;

// True while platform_create_entry runs: the name is given only when
// nothing has it.
bool creating_entry = false;

// While platform_replace_entry_if runs: what the commit asks, just before
// the new file takes the old one's place, and whether it said no.
bool (*replace_still)(void *ctx) = nullptr;
void *replace_still_ctx = nullptr;
bool replace_declined = false;

// True when the caller of platform_replace_entry_if, if any, still wants
// the old file replaced; otherwise notes that it did not.
bool still_wanted() {
  if (replace_still == nullptr || replace_still(replace_still_ctx)) return true;
  replace_declined = true;
  errno = EAGAIN;  // not reported: the caller knows from *declined
  return false;
}

// Opens the file target to write it where it is: through links, unless
// a card directory's entry is replaced.
int open_target(const char *target) {
  return open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC | (replacing_entry ? O_NOFOLLOW : 0));
}

// Rewrites the file target with the n bytes of data, in place: what a
// directory that will not let us replace the file still allows. Not
// atomic: a failure part of the way can leave a mixture, so what can be
// known to fail (a file-size limit, a disk without room for it) is
// refused before anything is written.
bool rewrite_in_place(const char *target, const char *data, size_t n) {
  if (!within_size_limit(n)) return false;
  int fd = open_target(target);
  if (fd < 0) return false;
  if (!reserve_room(fd, n)) {
    int error = errno;
    close(fd);  // nothing was written through it
    errno = error;
    return false;
  }
  bool ok = platform_write(fd, data, n) &&
            ftruncate(fd, static_cast<off_t>(n)) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0) return false;
  errno = error;
  return ok;
}

// True when the file target may be opened for writing; errno says why not.
bool may_write(const char *target) {
  int fd = open_target(target);
  return fd >= 0 && close(fd) == 0;
}

// ---- Holding the record file ----

// The file this process holds against a second writer (platform_hold_file).
struct Hold {
  bool wanted;            // a path is to be held
  char path[kPathSize];   // that path, as given
  int fd;                 // the file held there, -1 when none
};

Hold holding = {false, {0}, -1};

// Locks the whole of the open file fd for as long as it stays open: a
// write lock when it is open for writing, else a read lock, which a
// write lock elsewhere still excludes. The lock belongs to the open file
// (an OFD lock on Linux, flock elsewhere), not to the process, so that
// closing another descriptor of the same file, as reading it does, keeps
// it. Returns false with errno set: EAGAIN (or EACCES, EWOULDBLOCK) when
// another holds it.
bool lock_open_file(int fd, bool writable) {
#ifdef F_OFD_SETLK
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = static_cast<short>(writable ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to any end the file may come to have
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
#else
  return flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

bool held_elsewhere(int error) {
  return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

bool same_inode(const struct stat *a, const struct stat *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// Makes fd the file held, letting go of the one held before.
void hold_fd(int fd) {
  if (holding.fd >= 0) close(holding.fd);  // a lock's descriptor: nothing to lose
  holding.fd = fd;
}

// One attempt at holding the file at path. Returns false, with nothing
// done, when the file at path changed meanwhile and the attempt is to be
// made again.
bool try_hold(const char *path, HoldResult *result, int *error) {
  struct stat at, opened;
  if (stat(path, &at) != 0) {
    *error = errno;
    *result = errno == ENOENT || errno == ENOTDIR ? kHoldNothing : kHoldFailed;
    return true;
  }
  if (!S_ISREG(at.st_mode)) {
    *result = kHoldNothing;
    return true;
  }
  if (holding.fd >= 0 && fstat(holding.fd, &opened) == 0 && same_inode(&opened, &at)) {
    *result = kHoldTaken;
    return true;
  }
  // Non-blocking, should a FIFO have taken the regular file's place.
  bool writable = true;
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    writable = false;  // held all the same, though we cannot save to it
    fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno == ENOENT) return false;  // gone since the stat
    *error = errno;
    *result = kHoldFailed;
    return true;
  }
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return false;
  }
  if (!lock_open_file(fd, writable)) {
    *error = errno;
    close(fd);
    if (*error == ENOLCK) {
      *result = kHoldTaken;  // no locks to be had on this file system
    } else {
      *result = held_elsewhere(*error) ? kHoldElsewhere : kHoldFailed;
    }
    return true;
  }
  // A file opened just before another program put a new one at path is
  // locked in vain: only the file still at path counts.
  if (stat(path, &at) != 0 || !same_inode(&at, &opened)) {
    close(fd);
    return false;
  }
  hold_fd(fd);
  *result = kHoldTaken;
  return true;
}

// The one replacement under way, from platform_replace_begin to its
// commit or abort.
struct Replacement {
  bool active;                   // begun, and neither committed nor aborted
  bool exists;                   // target existed when it began
  bool held;                     // the file replaced is the one held
  struct stat old;               // target's status then, when it existed
  char target[kPathSize];        // the file replaced, links followed
  char tmp[kPathSize];           // the temporary file beside it
  int fd;                        // the temporary file, -1 when there is none
  char *kept;                    // without a temporary file (the directory
                                 // refused one): the bytes, for the commit
                                 // to write in place
  size_t kept_len;               // bytes of kept in use
  size_t kept_cap;               // bytes allocated for kept
};

Replacement replacing;

// A scratch file made by platform_scratch_file, until
// platform_scratch_remove.
struct Scratch {
  bool active;           // made and not yet removed
  char path[kPathSize];  // its path
};

Scratch scratch;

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

// Sets on_fault for SIGBUS. Returns false with errno set.
bool catch_faults() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fault;
  sigemptyset(&sa.sa_mask);
  return sigaction(SIGBUS, &sa, nullptr) == 0;
}


// Ends the replacement: removes the temporary file and frees what is kept.
// errno stays as it was, for the caller to report.
void end_replacement() {
  int error = errno;
  if (replacing.fd >= 0) {
    close(replacing.fd);
    unlink(replacing.tmp);
  }
  replacing.fd = -1;
  free(replacing.kept);
  replacing.kept = nullptr;
  replacing.kept_len = replacing.kept_cap = 0;
  replacing.active = false;
  errno = error;
  release_signals();
}

// Finds the file to replace and makes the temporary file beside it, or
// settles on a rewrite in place. Returns false with errno set.
bool begin_replacement(const char *name) {
  Replacement *r = &replacing;
  if (replacing_entry) {
    errno = ENAMETOOLONG;
    if (!put_path(r->target, 0, name, strlen(name))) return false;
  } else if (!resolve_links(name, r->target)) {
    return false;
  }
  // An existing file must be a regular file that we may write, exactly
  // as opening it for writing would demand.
  r->exists = (replacing_entry ? lstat(r->target, &r->old) : stat(r->target, &r->old)) == 0;
  if (!r->exists && errno != ENOENT) return false;
  if (r->exists && creating_entry) {
    errno = EEXIST;
    return false;
  }
  if (r->exists && !S_ISREG(r->old.st_mode)) {
    errno = S_ISDIR(r->old.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (r->exists && !may_write(r->target)) return false;
  if (!temporary_name(r->target, r->tmp)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The temporary file is ours alone (0600) while it fills; it gets its
  // owner and mode at the commit.
  r->fd = open_temporary(r->tmp);
  if (r->fd < 0) {
    // A directory that will not take a new file: an existing one is
    // rewritten in place at the commit.
    return r->exists && refused_by_directory(errno);
  }
  return true;
}

// Reads the whole temporary file back into replacing.kept, for a rewrite
// in place after all. Returns false with errno set.
bool keep_temporary() {
  Replacement *r = &replacing;
  struct stat st;
  if (fstat(r->fd, &st) != 0) return false;
  size_t n = static_cast<size_t>(st.st_size);
  r->kept = static_cast<char *>(malloc(n > 0 ? n : 1));
  if (r->kept == nullptr) {
    errno = ENOMEM;
    return false;
  }
  r->kept_cap = n;
  for (r->kept_len = 0; r->kept_len < n;) {
    ssize_t got = pread(r->fd, r->kept + r->kept_len, n - r->kept_len,
                        static_cast<off_t>(r->kept_len));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    r->kept_len += static_cast<size_t>(got);
  }
  return true;
}

// Renames from to to, with the same system call as the C library's
// rename(): that function sits among the library's printf code, a block
// that a run of the address book would otherwise never page in.
int rename_file(const char *from, const char *to) {
#if defined(SYS_rename)
  return static_cast<int>(syscall(SYS_rename, from, to));
#elif defined(SYS_renameat)
  return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
#else
  return rename(from, to);
#endif
}

// True when a link, made in a file system without them, would never be:
// a new file there is made by O_EXCL instead.
bool no_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK ||
         error == ENOSYS;
}

// Makes the new file at target as O_EXCL makes one, with the bytes of
// the temporary file, where the file system has no hard links: not all
// at once, but never over a file that is there. Returns false with errno
// set (EEXIST when something is there).
bool create_by_exclusive_open(const char *target) {
  if (!keep_temporary()) return false;
  const Replacement *r = &replacing;
  int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                new_file_mode());
  if (fd < 0) return false;
  bool ok = platform_write(fd, r->kept, r->kept_len) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) return false;
  if (!ok) {
    unlink(target);  // ours, made just now and not whole
    errno = error;
  }
  return ok;
}

// Renames from to to only when nothing has the name to, in one step
// (Linux's RENAME_NOREPLACE). False with errno set: EEXIST when
// something is there, EINVAL or ENOSYS where the system cannot.
bool rename_no_replace(const char *from, const char *to) {
#if defined(SYS_renameat2)
  return syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0;
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return false;
#endif
}

// Gives the whole, flushed temporary file target's name, which nothing
// has, as O_EXCL would: by a rename that replaces nothing, or where the
// system has none, by link(2), which gives a name only when it is free
// (the temporary name then goes with the replacement's end). Returns
// false with errno set (EEXIST when something is there).
bool create_in_place() {
  Replacement *r = &replacing;
  if (rename_no_replace(r->tmp, r->target)) {
    close(r->fd);  // only its name mattered, and that is the card's now
    r->fd = -1;
  } else if (errno != EINVAL && errno != ENOSYS) {
    return false;
  } else if (link(r->tmp, r->target) != 0) {
    if (!no_hard_links(errno) || !create_by_exclusive_open(r->target)) return false;
  }
  char dir[kPathSize];
  dir_of(r->target, dir);
  return sync_dir(dir);
}

// Puts the new bytes in place. Returns false with errno set.
bool commit_replacement() {
  Replacement *r = &replacing;
  if (r->fd >= 0) {
    if (!give_permissions(r->fd, r->target, r->exists ? &r->old : nullptr)) return false;
    if (fsync(r->fd) != 0) return false;
    if (creating_entry) return create_in_place();
    if (!still_wanted()) return false;
    // The new file is held before it takes the old one's place.
    if (r->held && !lock_open_file(r->fd, true) && errno != ENOLCK) return false;
    if (rename_file(r->tmp, r->target) == 0) {
      if (r->held) {
        hold_fd(r->fd);  // the lock now held, on the file at the path
      } else {
        close(r->fd);  // only its name mattered, and that is gone
      }
      r->fd = -1;
      char dir[kPathSize];
      dir_of(r->target, dir);
      return sync_dir(dir);
    }
    // A sticky directory lets us make a file but not rename it over
    // another user's: rewrite that one in place after all.
    if (!r->exists || !refused_by_directory(errno) || !keep_temporary()) return false;
  }
  if (!still_wanted()) return false;
  return rewrite_in_place(r->target, r->kept, r->kept_len);
}

}  // namespace

bool platform_replace_begin(const char *name, int *error) {
  Replacement *r = &replacing;
  if (r->active) {
    *error = EBUSY;
    return false;
  }
  // The ending signals wait until the replacement is over.
  if (!hold_signals()) {
    *error = errno;
    return false;
  }
  r->active = true;
  r->held = holding.wanted && strcmp(name, holding.path) == 0;
  r->fd = -1;
  r->kept = nullptr;
  r->kept_len = r->kept_cap = 0;
  if (begin_replacement(name)) return true;
  *error = errno;
  end_replacement();
  return false;
}

bool platform_replace_write(const char *data, size_t n, int *error) {
  Replacement *r = &replacing;
  if (r->fd >= 0) {
    if (platform_write(r->fd, data, n)) return true;
    *error = errno;
    return false;
  }
  if (r->kept_cap - r->kept_len < n) {
    size_t cap = r->kept_cap == 0 ? 65536 : r->kept_cap;
    while (cap - r->kept_len < n) cap *= 2;
    char *p = static_cast<char *>(realloc(r->kept, cap));
    if (p == nullptr) {
      *error = ENOMEM;
      return false;
    }
    r->kept = p;
    r->kept_cap = cap;
  }
  memcpy(r->kept + r->kept_len, data, n);
  r->kept_len += n;
  return true;
}

bool platform_replace_commit(int *error) {
  bool ok = commit_replacement();
  if (!ok) *error = errno;
  end_replacement();
  return ok;
}

void platform_replace_abort() {
  if (replacing.active) end_replacement();
}

bool platform_same_file(const char *input, const char *path) {
  struct stat a, b;
  if (input == nullptr ? fstat(0, &a) != 0 : stat(input, &a) != 0) return false;
  if (stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- Directories ----

bool platform_make_dir(const char *path) {
  if (mkdir(path, 0700) == 0) return true;
  struct stat st;
  if (errno != EEXIST) return false;
  if (stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool platform_make_dirs(const char *path) {
  char prefix[4096];
  size_t n = strlen(path);
  if (n >= sizeof prefix) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Each directory above path, from the top: at every slash that follows
  // a part of the name.
  for (size_t at = 1; at < n; at++) {
    if (path[at] != '/' || path[at - 1] == '/') continue;
    memcpy(prefix, path, at);
    prefix[at] = '\0';
    if (!platform_make_dir(prefix)) return false;
  }
  return platform_make_dir(path);
}

bool platform_list_dir(const char *path, bool (*each)(const char *name, void *ctx),
                       void *ctx) {
  DIR *d = opendir(path);
  if (d == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent *e = readdir(d);
    if (e == nullptr) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!each(e->d_name, ctx)) break;
  }
  int error = errno;
  closedir(d);
  errno = error;
  return error == 0;
}

bool platform_remove_file(const char *path) { return unlink(path) == 0; }

bool platform_scratch_file(const char *name, char *tmp, size_t n) {
  char path[kPathSize];
  if (scratch.active) {
    errno = EBUSY;
    return false;
  }
  if (!temporary_name(name, path) || strlen(path) >= n) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Until it is removed, the ending signals wait, as for a replacement,
  // and a fault signal removes it before the program ends.
  if (!hold_signals()) return false;
  int fd = open_temporary(path);
  if (fd < 0) {
    release_signals();
    return false;
  }
  memcpy(scratch.path, path, strlen(path) + 1);
  scratch.active = true;
  if (close(fd) != 0) {
    int error = errno;
    platform_scratch_remove(path);
    errno = error;
    return false;
  }
  memcpy(tmp, path, strlen(path) + 1);
  return true;
}

int platform_open_regular(const char *path, int *error) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    return fd;  // O_NONBLOCK means nothing to a regular file
  }
  // Already failing: the reason given is the one above.
  if (close(fd) != 0) return -1;
  return -1;
}

bool platform_scratch_remove(const char *tmp) {
  bool ok = unlink(tmp) == 0;
  if (scratch.active && strcmp(tmp, scratch.path) == 0) {
    scratch.active = false;
    release_signals();
  }
  return ok;
}

bool platform_replace_entry(const char *path, const char *data, size_t n) {
  replacing_entry = true;
  bool ok = platform_replace_file(path, data, n);
  replacing_entry = false;
  return ok;
}

bool platform_create_entry(const char *path, const char *data, size_t n) {
  creating_entry = true;
  bool ok = platform_replace_entry(path, data, n);
  creating_entry = false;
  return ok;
}

bool platform_replace_entry_if(const char *path, const char *data, size_t n,
                               bool (*still)(void *ctx), void *ctx, bool *declined) {
  replace_still = still;
  replace_still_ctx = ctx;
  replace_declined = false;
  bool ok = platform_replace_entry(path, data, n);
  *declined = replace_declined;
  replace_still = nullptr;
  replace_still_ctx = nullptr;
  return ok;
}

bool platform_random_bytes(void *p, size_t n) {
  unsigned char *out = static_cast<unsigned char *>(p);
  size_t got = 0;
#ifdef SYS_getrandom
  while (got < n) {
    long r = syscall(SYS_getrandom, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // ENOSYS on an old kernel: the device below
    got += static_cast<size_t>(r);
  }
#endif
  if (got == n) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  while (got < n) {
    long r = platform_read(fd, reinterpret_cast<char *>(out) + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);  // only read from: nothing to lose
  return got == n;
}

namespace {

int64_t nanoseconds(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void identity_of(const struct stat &st, FileIdentity *id) {
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<uint64_t>(st.st_size);
  id->modified_ns = nanoseconds(st.st_mtim);
  id->changed_ns = nanoseconds(st.st_ctim);
}

}  // namespace

bool platform_fd_identity(int fd, FileIdentity *id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  identity_of(st, id);
  return true;
}

bool platform_entry_identity(const char *path, FileIdentity *id, bool *regular) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  identity_of(st, id);
  *regular = S_ISREG(st.st_mode);
  return true;
}

HoldResult platform_hold_file(const char *path, int *error) {
  *error = 0;
  if (strlen(path) >= kPathSize) {
    *error = ENAMETOOLONG;
    return kHoldFailed;
  }
  memcpy(holding.path, path, strlen(path) + 1);
  holding.wanted = true;
  HoldResult result;
  for (int attempt = 0; attempt < 100; attempt++)
    if (try_hold(path, &result, error)) return result;
  *error = EAGAIN;  // replaced again and again while we tried
  return kHoldFailed;
}
