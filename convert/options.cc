// The command line: [-f FORMAT] [-e ENCODING] [-o OUTPUT] [FILE].
#include "options.h"

#include "encoding_names.h"

#include <stdio.h>
#include <string.h>

const char kUsage[] =
    "usage: addressbook-convert [-f FORMAT] [-e ENCODING] [-o OUTPUT] [FILE]\n"
    "\n"
    "Writes the contacts of an address book record file in a format that\n"
    "other programs read, in UTF-8. FILE is file.txt when not given; - is\n"
    "standard input.\n"
    "\n"
    "  -f FORMAT    text (the listing, the default), vcard (vCard 3.0),\n"
    "               vcard4 (vCard 4.0), csv, json, xlsx (a workbook, with\n"
    "               -o FILE) or vdir (a card per file, with -o DIR)\n"
    "  -e ENCODING  the encoding of the fields in FILE: auto (the default,\n"
    "               guessed), gbk, gb18030 or utf-8\n"
    "  -o OUTPUT    replace the file OUTPUT with the result, all or nothing,\n"
    "               instead of writing it to standard output\n"
    "  -h, --help   print this help\n"
    "  -V, --version  print the version\n";

namespace {

struct Choice {
  const char *word;  // as typed
  int value;         // the Format or InputEncoding it stands for
};

const Choice kFormats[] = {{"text", kFormatText},   {"vcard", kFormatVcard},
                           {"vcard4", kFormatVcard4}, {"csv", kFormatCsv},
                           {"json", kFormatJson},   {"xlsx", kFormatXlsx},
                           {"vdir", kFormatVdir},   {nullptr, 0}};

// Finds word among choices. Returns false when it is not one.
bool choose(const Choice *choices, const char *word, int *value) {
  for (const Choice *c = choices; c->word != nullptr; c++)
    if (strcmp(c->word, word) == 0) {
      *value = c->value;
      return true;
    }
  return false;
}

}  // namespace

bool parse_options(int argc, char **argv, Options *opt, char *err, size_t n) {
  opt->format = kFormatText;
  opt->encoding = kInputAuto;
  opt->output = nullptr;
  opt->file = nullptr;
  opt->help = false;
  opt->version = false;
  bool options_end = false;  // after "--" every argument is a FILE
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (options_end || a[0] != '-' || a[1] == '\0') {
      if (opt->file != nullptr) {
        snprintf(err, n, "one FILE only, not both %s and %s", opt->file, a);
        return false;
      }
      opt->file = a;
      continue;
    }
    if (strcmp(a, "--") == 0) {
      options_end = true;
      continue;
    }
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      opt->help = true;
      return true;
    }
    if (strcmp(a, "-V") == 0 || strcmp(a, "--version") == 0) {
      opt->version = true;
      return true;
    }
    char letter = a[1];
    if (strchr("feo", letter) == nullptr || a[1] == '-') {
      snprintf(err, n, "unknown option %s", a);
      return false;
    }
    // The value is the rest of the argument (-fcsv) or the next one.
    const char *value = a[2] != '\0' ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr) {
      snprintf(err, n, "option -%c needs a value", letter);
      return false;
    }
    int v;
    if (letter == 'o') {
      opt->output = value;
    } else if (letter == 'f') {
      if (!choose(kFormats, value, &v)) {
        snprintf(err, n, "unknown format %s", value);
        return false;
      }
      opt->format = static_cast<Format>(v);
    } else {
      if (!encoding_by_name(value, &opt->encoding)) {
        snprintf(err, n, "unknown encoding %s", value);
        return false;
      }
    }
  }
  if ((opt->format == kFormatXlsx || opt->format == kFormatVdir) && opt->output == nullptr) {
    snprintf(err, n, "-f %s needs -o %s", opt->format == kFormatXlsx ? "xlsx" : "vdir",
             opt->format == kFormatXlsx ? "FILE" : "DIR");
    return false;
  }
  if (opt->file == nullptr) opt->file = "file.txt";
  return true;
}
