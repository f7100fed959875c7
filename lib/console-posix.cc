// The platform layer on Linux and other POSIX systems: the console and
// the standard streams. Descriptors 0, 1 and 2 kept open, the console's
// encoding and the messages' language as the locale names them, the
// C library's catalogue of messages, reads and writes that a signal does
// not cut short, and the terminal cleared.
//
// Written against the C library alone, with fixed buffers, as the whole
// layer is: the program needs nothing else at run time.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "encoding_names.h"
#include "platform.h"
#include "platform-posix.h"

using namespace platform_posix;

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
