// addressbook-convert: the contacts of a record file that the address
// book saved, as a listing, vCard, CSV or JSON.
#include <stdio.h>
#include <string.h>

#include "convert_platform.h"
#include "encoding_names.h"
#include "formats.h"
#include "messages.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "records.h"
#include "vdir.h"
#include "workbook.h"
#include "version.h"

namespace {

void say(const char *s) { platform_write(2, s, strlen(s)); }

// Writes "addressbook-convert: WHERE: WHAT" to standard error.
void complain(const char *where, const char *what) {
  say("addressbook-convert: ");
  if (where != nullptr) {
    say(where);
    say(": ");
  }
  say(what);
  say("\n");
}

}  // namespace

int main(int argc, char **argv) {
  platform_init();
  platform_arguments(&argc, &argv);
  convert_platform_init();
  Options opt;
  char err[512];
  if (!parse_options(argc, argv, &opt, err, sizeof err)) {
    complain(nullptr, err);
    say(kUsage);
    return 2;
  }
  if (opt.help) return write_stdout(kUsage, strlen(kUsage)) ? 0 : 1;
  if (opt.version) {
    static const char kVersion[] = "addressbook-convert " ADDRESSBOOK_VERSION "\n";
    return write_stdout(kVersion, sizeof kVersion - 1) ? 0 : 1;
  }

  // The whole file is read and checked before anything is written.
  bool from_stdin = strcmp(opt.file, "-") == 0;
  const char *input = from_stdin ? "standard input" : opt.file;
  RecordFile f;
  RecordError e;
  if (!read_record_file(from_stdin ? nullptr : opt.file, kMaxRecords, false, &f, &e)) {
    describe_problem(&e, err, sizeof err);
    complain(input, err);
    return 1;
  }
  if (!check_record_file(&f, kMaxRecords, opt.encoding, kUtf8, false, &e)) {
    describe_problem(&e, err, sizeof err);
    complain(input, err);
    free_record_file(&f);
    return 1;
  }
  if (f.guess_close) {
    snprintf(err, sizeof err, "the encoding is hard to tell; read as %s (-e says which it is)",
             encoding_name(f.encoding));
    complain(input, err);
  }

  if (opt.format == kFormatXlsx || opt.format == kFormatVdir) {
    bool written = opt.format == kFormatXlsx ? write_xlsx(&f, opt.output, err, sizeof err)
                                             : write_vdir(&f, opt.output, err, sizeof err);
    free_record_file(&f);
    if (!written) complain(opt.output, err);
    return written ? 0 : 1;
  }

  Output o;
  output_open(&o, opt.output == nullptr);
  bool made = write_records(&f, opt.format, &o);
  free_record_file(&f);
  if (!made) {
    output_discard(&o);
    complain(input, "cannot make the cards' UIDs: the system's SHA-1 failed");
    return 1;
  }
  if (!output_close(&o, opt.output)) {
    if (opt.output != nullptr)
      complain(opt.output, o.no_memory ? "out of memory; the file is left as it was"
                                       : "cannot write it; it is left as it was");
    else
      complain("standard output", o.no_memory ? "out of memory" : "cannot write");
    return 1;
  }
  return 0;
}
