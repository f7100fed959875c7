// Fuzz target: arbitrary bytes as the whole standard input of the command
// loop, run in-process with its output captured, in a scratch directory
// where exports write file.txt. After each input it checks what must
// always hold, and aborts (a finding) when something does not.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "command_loop.h"
#include "console.h"
#include "texts.h"

namespace {

void fail(const char *what) {
  fprintf(stderr, "invariant broken: %s\n", what);
  abort();
}

// The scratch directory, removed again at exit.
char scratch[4096];

void remove_scratch_dir() {
  unlink("file.txt");
  rmdir(scratch);
}

// Makes a scratch directory, on a RAM-backed file system when there is
// one, and makes it the working directory.
void enter_scratch_dir() {
  const char *bases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
  for (const char *base : bases) {
    if (base == nullptr) continue;
    snprintf(scratch, sizeof scratch, "%s/abfuzz.XXXXXX", base);
    if (mkdtemp(scratch) != nullptr && chdir(scratch) == 0) {
      atexit(remove_scratch_dir);
      return;
    }
  }
  fail("no scratch directory");
}

// Every name in the working directory other than "file.txt" breaks the
// rule that an export leaves nothing else behind.
void check_directory() {
  DIR *d = opendir(".");
  if (d == nullptr) fail("cannot read the scratch directory");
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (strcmp(e->d_name, "file.txt") != 0) fail("a stray file in the directory");
  }
  closedir(d);
  unlink("file.txt");  // each input starts from an empty directory
}

// The output must end with the menu's last line.
void check_output_tail(int out) {
  static const char kLast[] =
      "*********************************************************\n";
  const off_t n = sizeof kLast - 1;
  off_t size = lseek(out, 0, SEEK_END);
  if (size < n) fail("output shorter than a menu");
  char tail[sizeof kLast];
  if (pread(out, tail, n, size - n) != n) fail("cannot read the output back");
  if (memcmp(tail, kLast, n) != 0) fail("output does not end with the menu");
}

bool holds_terminator(const char *field, size_t width) {
  return memchr(field, '\0', width) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int in = memfd_create("input", MFD_CLOEXEC);
  int out = memfd_create("output", MFD_CLOEXEC);
  if (in < 0 || out < 0) fail("memfd_create");
  if (size > 0 && write(in, data, size) != static_cast<ssize_t>(size)) fail("write input");
  if (lseek(in, 0, SEEK_SET) != 0) fail("lseek");

  console_open(in, out);
  xinxi table[kCapacity];
  int count = -1;
  clear_table(table, &count);
  int status = command_loop(table, &count);

  if (status != 0) fail("status is not 0");
  if (count < 0 || count > kCapacity) fail("count out of range");
  for (const xinxi &r : table) {
    if (!holds_terminator(r.xingming, sizeof r.xingming) ||
        !holds_terminator(r.dianhua1, sizeof r.dianhua1) ||
        !holds_terminator(r.dianhua2, sizeof r.dianhua2) ||
        !holds_terminator(r.youxiang, sizeof r.youxiang))
      fail("a field without its terminator");
  }
  check_output_tail(out);
  check_directory();
  close(in);
  close(out);
  return 0;
}
