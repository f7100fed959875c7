// The platform layer on POSIX: files and paths. Opening a file to read
// it (a regular one alone, where someone else may write the directory),
// what a descriptor is, its identity, reads at an offset, the room a
// large input is read into, canonical paths and the directory a path is
// in, random bytes, and the system's words for an error in the user's
// language and the console's encoding.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "codec.h"
#include "encoding_names.h"
#include "platform.h"
#include "platform-posix.h"

using namespace platform_posix;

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

bool platform_close(int fd) { return close(fd) == 0; }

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

namespace platform_posix {

// ---- Paths ----

bool put_path(char *out, size_t at, const char *s, size_t n) {
  if (at + n >= kPathSize) return false;
  memcpy(out + at, s, n);
  out[at + n] = '\0';
  return true;
}

size_t base_offset(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

void dir_of(const char *path, char *dir) {
  size_t at = base_offset(path);
  if (at == 0) {
    put_path(dir, 0, ".", 1);
  } else {
    put_path(dir, 0, path, at == 1 ? 1 : at - 1);  // "/" keeps its slash
  }
}

}  // namespace platform_posix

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

bool platform_same_file(const char *input, const char *path) {
  struct stat a, b;
  if (input == nullptr ? fstat(0, &a) != 0 : stat(input, &a) != 0) return false;
  if (stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
