// addressbook-convert: the contacts of a record file that the address
// book saved, as a listing, vCard, CSV, JSON, a workbook or a directory
// of cards.
#include <stdio.h>
#include <string.h>

#include "codec.h"
#include "convert_platform.h"
#include "encoding_names.h"
#include "i18n.h"
#include "import.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "query.h"
#include "records.h"
#include "sync/run.h"
#include "texts.h"
#include "version.h"
#include "write/formats.h"
#include "write/output.h"
#include "write/vdir.h"
#include "write/workbook.h"

namespace {

void say_usage_error(const char *what) {
  say_problem(nullptr, what);
  platform_write(2, _(kUsage), strlen(_(kUsage)));
}

// Writes the settled file f to standard output or, with output, to the
// file it names, replaced once the whole result is there. Returns the
// exit status.
int write_streamed(const RecordFile *f, const Options &opt) {
  Output o;
  if (opt.output == nullptr) {
    output_to_stdout(&o);
  } else if (!output_to_file(&o, opt.output)) {
    say_problem(opt.output, file_error_text(o.error));
    return 1;
  }
  write_records(f, opt.format, &o);
  if (!output_close(&o)) {
    say_problem(opt.output != nullptr ? opt.output : _("standard output"),
                file_error_text(o.error));
    return 1;
  }
  return 0;
}

// Prints the contacts of the settled file f (UTF-8) that match the
// query, in the console's encoding. Returns the exit status: 0 when some
// matched, 1 when none did or the output failed.
int write_query_result(const RecordFile *f, const char *query) {
  char word[kFieldTextRoom * 4];
  long n = convert_text(arguments_encoding(), kUtf8, query, strlen(query), word, sizeof word,
                        nullptr);
  if (n < 0) snprintf(word, sizeof word, "%s", query);  // compared as it is
  // The records were settled in UTF-8, to be matched; the lines go out in
  // the console's encoding, which a Windows console is then told.
  set_encoding(platform_console_encoding());
  Output o;
  output_to_stdout(&o);
  size_t found = write_query(f, word, current_encoding(), &o);
  if (!output_close(&o)) {
    say_problem(_("standard output"), file_error_text(o.error));
    return 1;
  }
  return found > 0 ? 0 : 1;
}

// Says why the file path (null: standard input), named input, is not a
// record file: the problem e, or that it is another program's export.
void say_not_records(const char *path, const char *input, const RecordError *e) {
  ExportKind kind = export_instead(path, e);
  if (kind != kExportNone) {
    say_export_file(input, kind);
    return;
  }
  char err[512];
  describe_problem(e, err, sizeof err);
  say_problem(input, err);
}

}  // namespace

int main(int argc, char **argv) {
  if (!platform_standard_streams()) return 1;
  platform_init();
  platform_arguments(&argc, &argv);
  convert_platform_init();
  i18n_init();
  Options opt;
  char err[512];
  if (!parse_options(argc, argv, &opt, err, sizeof err)) {
    say_usage_error(err);
    return 2;
  }
  // The listing is for people: in the console's encoding, as the address
  // book's own. Every file format is UTF-8.
  if ((opt.format == kFormatText && opt.query == nullptr) || opt.from != kSourceNone)
    set_encoding(platform_console_encoding());
  if (opt.help) return write_stdout(_(kUsage), strlen(_(kUsage))) ? 0 : 1;
  if (opt.version) {
    static const char kVersion[] = "addressbook-convert " ADDRESSBOOK_VERSION "\n";
    return write_stdout(kVersion, sizeof kVersion - 1) ? 0 : 1;
  }

  bool from_stdin = strcmp(opt.file, "-") == 0;
  const char *input = from_stdin ? _("standard input") : opt.file;
  // The input is never replaced by its own conversion, whatever path or
  // link names it: refused before anything is read.
  if (opt.output != nullptr && platform_same_file(from_stdin ? nullptr : opt.file, opt.output)) {
    snprintf(err, sizeof err, _("-o %s is the input file itself; it would be lost"), opt.output);
    say_usage_error(err);
    return 2;
  }

  if (opt.from != kSourceNone) return import_contacts(opt);
  if (opt.sync != nullptr) return sync_contacts(opt);

  // The whole file is read and checked before anything is written.
  RecordFile f;
  RecordError e;
  if (!read_record_file(from_stdin ? nullptr : opt.file, kMaxRecords, false, &f, &e)) {
    say_not_records(from_stdin ? nullptr : opt.file, input, &e);
    return 1;
  }
  if (!settle_record_file(&f, kMaxRecords, opt.encoding, current_encoding(), false, &e)) {
    say_not_records(from_stdin ? nullptr : opt.file, input, &e);
    free_record_file(&f);
    return 1;
  }
  if (f.guess_close) {
    snprintf(err, sizeof err, _("the encoding is hard to tell; read as %s (-e says which it is)"),
             encoding_name(f.encoding));
    say_problem(input, err);
  }

  int status = 0;
  if (opt.query != nullptr) {
    status = write_query_result(&f, opt.query);
  } else if (opt.format == kFormatXlsx || opt.format == kFormatVdir) {
    bool ok = opt.format == kFormatXlsx ? write_xlsx(&f, opt.output, err, sizeof err)
                                        : write_vdir(&f, opt.output, opt.force, err, sizeof err);
    if (!ok) {
      say_problem(opt.output, err);
      status = 1;
    }
  } else {
    status = write_streamed(&f, opt);
  }
  free_record_file(&f);
  return status;
}
