// Fuzz target: arbitrary bytes as a record file for addressbook-convert.
// The first byte chooses the encoding asked for and the one the listing
// is in; the rest is the file, read by the shared reader from a scratch
// file and, when it passes the check, written in every streamed format
// into memory. After each input it checks what must always hold of the
// results, and aborts (a finding) when something does not.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "records.h"
#include "write/clean.h"
#include "write/formats.h"
#include "write/output.h"

namespace {

void fail(const char *what) {
  fprintf(stderr, "invariant broken: %s\n", what);
  abort();
}

// The scratch file the input is written to, removed again at exit.
char scratch[4096];
int quiet_fd = -1;  // /dev/null, for the converter's warnings
int error_fd = -1;  // standard error as it was

void remove_scratch() { unlink(scratch); }

void init() {
  const char *bases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
  for (const char *base : bases) {
    if (base == nullptr) continue;
    snprintf(scratch, sizeof scratch, "%s/abconvfuzz.XXXXXX", base);
    int fd = mkstemp(scratch);
    if (fd >= 0) {
      close(fd);
      atexit(remove_scratch);
      break;
    }
  }
  quiet_fd = open("/dev/null", O_WRONLY);
  error_fd = dup(2);
  if (quiet_fd < 0 || error_fd < 0) fail("no /dev/null or standard error");
}

// Every physical line of a card ends in CR LF, holds at most 75 octets
// and no control character; there is one card per record that keeps a
// byte once its control characters are left out (records, here).
void check_cards(const char *s, size_t n, size_t records) {
  size_t cards = 0, line = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      if (i + 1 >= n || s[i + 1] != '\n') fail("a CR without its LF in a card");
      if (line > 75) fail("a card's line longer than 75 octets");
      line = 0;
      i++;
      continue;
    }
    if (c < 0x20 || c == 0x7f) fail("a control character in a card");
    if (line == 0 && n - i >= 11 && memcmp(s + i, "BEGIN:VCARD", 11) == 0) cards++;
    line++;
  }
  if (n > 0 && s[n - 1] != '\n') fail("a card not ended by a line break");
  if (cards != records) fail("not one card per record with text");
}

void check(Format fmt, const char *s, size_t n, size_t records) {
  switch (fmt) {
    case kFormatVcard:
    case kFormatVcard4: check_cards(s, n, records); break;
    case kFormatCsv:
      if (n < 3 || memcmp(s, "\xef\xbb\xbf", 3) != 0) fail("CSV without its byte order mark");
      break;
    case kFormatJson:
      if (n < 3 || s[0] != '[' || memcmp(s + n - 2, "]\n", 2) != 0) fail("JSON not an array");
      for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(s[i]) < 0x20 && s[i] != '\n')
          fail("a control character unescaped in JSON");
      break;
    default:
      if (records == 0 && n != 0) fail("a listing of no records");
  }
}

// The records of f that have a card.
size_t records_with_cards(const RecordFile *f) {
  size_t n = 0;
  RecordText t;
  for (size_t i = 0; i < f->count; i++) {
    record_text(f, i, &t);
    n += record_has_text(&t);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (scratch[0] == '\0') init();
  if (size == 0) return 0;
  static const InputEncoding kWanted[] = {kInputAuto, kInputUtf8, kInputGbk, kInputGb18030};
  InputEncoding wanted = kWanted[data[0] & 3];
  Encoding listing = (data[0] & 4) != 0 ? kGbk : kUtf8;
  FILE *f = fopen(scratch, "wb");
  if (f == nullptr) fail("cannot write the scratch file");
  if (fwrite(data + 1, 1, size - 1, f) != size - 1 || fclose(f) != 0)
    fail("cannot write the scratch file");

  RecordFile rf;
  RecordError e;
  if (!read_record_file(scratch, 1000000, false, &rf, &e)) return 0;
  static const Format kFormats[] = {kFormatText, kFormatVcard, kFormatVcard4, kFormatCsv,
                                    kFormatJson};
  for (Format fmt : kFormats) {
    Encoding target = fmt == kFormatText ? listing : kUtf8;
    if (!settle_record_file(&rf, 1000000, wanted, target, false, &e)) break;
    Output o;
    output_to_memory(&o);
    dup2(quiet_fd, 2);
    write_records(&rf, fmt, &o);
    dup2(error_fd, 2);
    if (o.failed) fail("memory ran out");
    bool cards = fmt == kFormatVcard || fmt == kFormatVcard4;
    check(fmt, o.data, o.len, cards ? records_with_cards(&rf) : rf.count);
    output_discard(&o);
  }
  free_record_file(&rf);
  return 0;
}
