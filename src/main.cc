// The address book: an interactive table of up to 20 contacts for a text
// console, kept in a record file: "file.txt" when saved on request, or
// the FILE it was started with.
#include <errno.h>
#include <getopt.h>
#include <string.h>

#include "book.h"
#include "command_loop.h"
#include "console.h"
#include "encoding_names.h"
#include "export_kind.h"
#include "messages.h"
#include "platform.h"
#include "records.h"
#include "texts.h"

namespace {

// What the command line asks for.
struct Arguments {
  const char *file;        // FILE, null when not given
  InputEncoding encoding;  // -e ENCODING, auto when not given
  bool help;               // -h or --help
  bool version;            // -V or --version
};

// Reads the command line into *a. On a usage error says so, with the
// usage, on standard error and returns false.
bool parse_arguments(int argc, char **argv, Arguments *a) {
  static const option kLong[] = {{"encoding", required_argument, nullptr, 'e'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  a->file = nullptr;
  a->encoding = kInputAuto;
  a->help = a->version = false;
  // Most runs have no arguments: the option parser's code is then never
  // brought into memory.
  if (argc <= 1) return true;
  opterr = 0;  // the messages are ours, in Chinese
  int c;
  while ((c = getopt_long(argc, argv, ":e:hV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'e':
        if (!encoding_by_name(optarg, &a->encoding)) {
          say_usage_error("未知的编码：", optarg);
          return false;
        }
        break;
      case 'h': a->help = true; break;
      case 'V': a->version = true; break;
      case ':':
        // The option is the last argument; musl's getopt steps optind
        // past the end for it, glibc's does not.
        say_usage_error("选项缺少它的值：", argv[optind - 1 < argc ? optind - 1 : argc - 1]);
        return false;
      default: {
        // A letter unknown within a cluster (-Vx) is named alone.
        char letter[3] = {'-', static_cast<char>(optopt), '\0'};
        say_usage_error("未知的选项：", optopt != 0 ? letter : argv[optind - 1]);
        return false;
      }
    }
  }
  if (optind < argc) a->file = argv[optind++];
  if (optind < argc) {
    say_usage_error("只能给一个文件，多出的是：", argv[optind]);
    return false;
  }
  return true;
}

// Copies the NUL-terminated value into field, which is size bytes wide.
// The check has made sure that every value fits; one that did not would
// be cut here rather than run into the next field.
void copy_field(char *field, const char *value, size_t size) {
  size_t n = strnlen(value, size - 1);
  memcpy(field, value, n);
  field[n] = '\0';
}

// Says why file cannot be a book: the problem e, or that it is another
// program's export, which the converter brings in.
void say_problem(const char *file, const RecordError *e) {
  ExportKind kind = export_instead(file, e);
  if (kind != kExportNone)
    say_export_file(file, export_word(kind));
  else
    say_record_problem(file, e);
}

// Fills the table from the record file `file`, converted to the
// console's encoding. A file that does not exist, in a directory that
// does, is an empty book, with a word that says so. Returns false, having said why, when the file
// cannot be used.
bool load(const char *file, InputEncoding wanted, xinxi *table, int *count) {
  RecordFile f;
  RecordError e;
  if (!read_record_file(file, kCapacity, true, &f, &e)) {
    // A name that does not exist yet is a new book, unless it could never
    // be a file: an empty name, or one that ends in a slash.
    size_t n = strlen(file);
    bool file_name = n > 0 && file[n - 1] != '/';
    if (e.problem == kProblemOpen && e.error_number == ENOENT && file_name) {
      if (platform_parent_exists(file)) {
        say_new_book(file);
        book_on_disk(nullptr, 0, false);
        return true;
      }
      say_missing_directory(file);
      return false;
    }
    say_problem(file, &e);
    return false;
  }
  Encoding console = current_encoding();
  if (!settle_record_file(&f, kCapacity, wanted, console, true, &e)) {
    say_problem(file, &e);
    free_record_file(&f);
    return false;
  }
  book_on_disk(f.bytes, static_cast<size_t>(f.size), true);
  if (f.guess_close) say_guess_close(file, f.encoding);
  if (f.encoding != console && f.count > 0) say_converted(file, f.encoding, console);
  RecordText t;
  for (size_t i = 0; i < f.count; i++) {
    record_text(&f, i, &t);
    xinxi *r = &table[i];
    copy_field(r->xingming, t.field[kFieldName], kNameSize);
    copy_field(r->dianhua1, t.field[kFieldPhone1], kPhoneSize);
    copy_field(r->dianhua2, t.field[kFieldPhone2], kPhoneSize);
    copy_field(r->youxiang, t.field[kFieldEmail], kEmailSize);
  }
  *count = static_cast<int>(f.count);
  free_record_file(&f);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!platform_standard_streams()) return 1;
  platform_init();
  platform_arguments(&argc, &argv);
  set_encoding(platform_console_encoding());
  Arguments a;
  if (!parse_arguments(argc, argv, &a)) return 2;
  if (a.help || a.version) {
    if (a.help ? say_usage(1) : say_version()) return 0;
    say_output_failed(platform_last_error(), nullptr);
    return 1;
  }

  xinxi table[kCapacity];  // the record table, for the whole run
  int count;               // slots in use
  clear_table(table, &count);
  if (a.file != nullptr) {
    // Held before it is read, so that what is read is what no other
    // address book changes until this one ends. A file that cannot be
    // held for another reason is left for the load to report.
    int error;
    if (platform_hold_file(a.file, &error) == kHoldElsewhere) {
      say_held_elsewhere(a.file);
      return 1;
    }
    if (!load(a.file, a.encoding, table, &count)) return 1;
    book_use_file(a.file);
  }
  console_open(0, 1);
  return command_loop(table, &count);
}
