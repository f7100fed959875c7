// The command line: [-f FORMAT] [-e ENCODING] [-o OUTPUT] [FILE], read
// with getopt_long (the C library's; MinGW's on Windows, over the
// arguments platform_arguments made UTF-8).
#include "options.h"

#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "encoding_names.h"
#include "i18n.h"
#include "read/words.h"

const char kUsage[] =
    N_("usage: addressbook-convert [-f FORMAT] [-e ENCODING] [-o OUTPUT] [FILE]\n"
    "       addressbook-convert --from FORMAT [-e ENCODING] [--skip] [--fit] [--replace]\n"
    "                           [--charset ENC] -o FILE [INPUT]\n"
    "       addressbook-convert --query WORD [-e ENCODING] [FILE]\n"
    "       addressbook-convert --sync DIR [-e ENCODING] [--prefer file|dir] [--force]\n"
    "                           [--dry-run] [FILE]\n"
    "\n"
    "Writes the contacts of an address book record file in a format that\n"
    "other programs read, in UTF-8 (the listing in the console's encoding).\n"
    "FILE is file.txt when not given; - is standard input.\n"
    "\n"
    "  -f, --format FORMAT      text (the listing, the default), vcard\n"
    "                           (vCard 3.0), vcard4 (vCard 4.0), csv, json,\n"
    "                           xlsx (a workbook, needs -o) or vdir (one card\n"
    "                           per file in the directory -o names)\n"
    "  -e, --encoding ENCODING  the encoding of the fields in FILE: auto (the\n"
    "                           default, guessed), gbk, gb18030 or utf-8\n"
    "  -o, --output OUTPUT      replace the file OUTPUT with the result, all\n"
    "                           or nothing; - is standard output, the default\n"
    "  --from FORMAT            add the contacts in INPUT (standard input when\n"
    "                           not given) that the record file -o FILE does not\n"
    "                           hold yet, or make FILE of them: vcard, vdir (a\n"
    "                           directory of cards), csv or json; -e then names\n"
    "                           FILE's encoding (the console's when not given)\n"
    "  --skip                   with --from: write the contacts that fit,\n"
    "                           naming each one left out\n"
    "  --fit                    with --from: cut a name too long, leave out a\n"
    "                           number or e-mail too long, naming each contact\n"
    "  --replace                with --from: replace FILE with INPUT's contacts\n"
    "  --charset ENC            with --from: the input's text is in ENC (any\n"
    "                           charset the system converts: Shift_JIS, Big5,\n"
    "                           windows-1252...) where it does not say\n"
    "  --query WORD             print the contacts with an e-mail that match\n"
    "                           WORD (in the name, its pinyin or initials, a\n"
    "                           number or the e-mail) as mutt's query_command\n"
    "                           and aerc's address-book-cmd read them\n"
    "  --sync DIR               make FILE and the card directory DIR hold the\n"
    "                           same contacts, each side taking the other's\n"
    "                           changes since the last sync (-e names FILE's\n"
    "                           encoding when it is new)\n"
    "  --prefer file|dir        with --sync: a field changed on both sides\n"
    "                           takes FILE's or DIR's value\n"
    "  --force                  let -f vdir or --sync remove more than half of\n"
    "                           the cards (or --sync of the records)\n"
    "  --dry-run                with --sync: name each change it would make,\n"
    "                           and write nothing\n"
    "  -h, --help               print this help\n"
    "  -V, --version            print the version\n");

namespace {

// A format's name as a user may type it.
struct FormatName {
  const char *word;  // in lower case
  Format format;     // what it stands for
};

const FormatName kFormatNames[] = {
    {"text", kFormatText},     {"txt", kFormatText},      {"vcard", kFormatVcard},
    {"vcard3", kFormatVcard},  {"vcf", kFormatVcard},     {"vcard4", kFormatVcard4},
    {"csv", kFormatCsv},       {"json", kFormatJson},     {"xlsx", kFormatXlsx},
    {"vdir", kFormatVdir},
};

// True when a and b are the same ASCII letters, case aside.
bool same_word(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

bool format_by_name(const char *word, Format *f) {
  for (const FormatName &n : kFormatNames)
    if (same_word(word, n.word)) {
      *f = n.format;
      return true;
    }
  return false;
}

// --from's formats, as a user may type them.
struct SourceName {
  const char *word;  // in lower case
  Source source;     // what it stands for
};

const SourceName kSourceNames[] = {{"vcard", kSourceVcard}, {"vcard3", kSourceVcard},
                                   {"vcard4", kSourceVcard}, {"vcf", kSourceVcard},
                                   {"vdir", kSourceVdir},    {"csv", kSourceCsv},
                                   {"json", kSourceJson}};

bool source_by_name(const char *word, Source *s) {
  for (const SourceName &n : kSourceNames)
    if (same_word(word, n.word)) {
      *s = n.source;
      return true;
    }
  return false;
}

// The long options that have no letter.
const int kOptionFrom = 256;
const int kOptionSkip = 257;
const int kOptionForce = 258;
const int kOptionSync = 259;
const int kOptionPrefer = 260;
const int kOptionDryRun = 261;
const int kOptionReplace = 262;
const int kOptionFit = 263;
const int kOptionCharset = 270;

}  // namespace

bool parse_options(int argc, char **argv, Options *opt, char *err, size_t n) {
  static const option kLong[] = {{"format", required_argument, nullptr, 'f'},
                                 {"encoding", required_argument, nullptr, 'e'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"from", required_argument, nullptr, kOptionFrom},
                                 {"skip", no_argument, nullptr, kOptionSkip},
                                 {"fit", no_argument, nullptr, kOptionFit},
                                 {"replace", no_argument, nullptr, kOptionReplace},
                                 {"query", required_argument, nullptr, 'q'},
                                 {"force", no_argument, nullptr, kOptionForce},
                                 {"sync", required_argument, nullptr, kOptionSync},
                                 {"prefer", required_argument, nullptr, kOptionPrefer},
                                 {"charset", required_argument, nullptr, kOptionCharset},
                                 {"dry-run", no_argument, nullptr, kOptionDryRun},
                                 {nullptr, 0, nullptr, 0}};
  opt->format = kFormatText;
  opt->encoding = kInputAuto;
  opt->output = nullptr;
  opt->file = nullptr;
  opt->help = false;
  opt->version = false;
  opt->from = kSourceNone;
  opt->skip = false;
  opt->fit = false;
  opt->replace = false;
  opt->force = false;
  opt->sync = nullptr;
  opt->prefer = kPreferNone;
  opt->charset = nullptr;
  opt->dry_run = false;
  bool format_given = false, output_given = false;
  opt->query = nullptr;
  opterr = 0;  // the messages are ours
  int c;
  while ((c = getopt_long(argc, argv, ":f:e:o:hV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'f':
        format_given = true;
        if (!format_by_name(optarg, &opt->format)) {
          snprintf(err, n, _("unknown format %s"), optarg);
          return false;
        }
        format_given = true;
        break;
      case 'e':
        if (!encoding_by_name(optarg, &opt->encoding)) {
          snprintf(err, n, _("unknown encoding %s"), optarg);
          return false;
        }
        break;
      case kOptionFrom:
        if (!source_by_name(optarg, &opt->from)) {
          snprintf(err, n, _("--from reads vcard, vdir, csv or json, not %s"), optarg);
          return false;
        }
        break;
      case kOptionSkip: opt->skip = true; break;
      case kOptionFit: opt->fit = true; break;
      case kOptionReplace: opt->replace = true; break;
      case 'o':
        output_given = strcmp(optarg, "-") != 0;
        opt->output = strcmp(optarg, "-") == 0 ? nullptr : optarg; break;
      case 'h': opt->help = true; return true;
      case 'V': opt->version = true; return true;
      case 'q': opt->query = optarg; break;
      case kOptionForce: opt->force = true; break;
      case kOptionSync: opt->sync = optarg; break;
      case kOptionCharset: {
        Charset cs;
        if (!charset_by_name(optarg, strlen(optarg), &cs) || !charset_known(&cs)) {
          snprintf(err, n, _("--charset %s: a charset this system cannot convert"), optarg);
          return false;
        }
        opt->charset = optarg;
        break;
      }
      case kOptionDryRun: opt->dry_run = true; break;
      case kOptionPrefer:
        if (strcmp(optarg, "file") == 0) {
          opt->prefer = kPreferFile;
        } else if (strcmp(optarg, "dir") == 0) {
          opt->prefer = kPreferDir;
        } else {
          snprintf(err, n, _("--prefer takes file or dir, not %s"), optarg);
          return false;
        }
        break;
      case ':': snprintf(err, n, _("option %s needs a value"), argv[optind - 1]); return false;
      default:
        // A letter unknown within a cluster (-Vx) is named alone.
        if (optopt != 0)
          snprintf(err, n, _("unknown option -%c"), optopt);
        else
          snprintf(err, n, _("unknown option %s"), argv[optind - 1]);
        return false;
    }
  }
  if (optind < argc) opt->file = argv[optind++];
  if (optind < argc) {
    snprintf(err, n, _("one FILE only, not both %s and %s"), opt->file, argv[optind]);
    return false;
  }
  if (opt->sync != nullptr &&
      (format_given || opt->from != kSourceNone || opt->query != nullptr || output_given)) {
    snprintf(err, n, "%s", _("--sync, --from, --query, -f and -o exclude one another"));
    return false;
  }
  if (opt->prefer != kPreferNone && opt->sync == nullptr) {
    snprintf(err, n, "%s", _("--prefer goes with --sync"));
    return false;
  }
  if (opt->dry_run && opt->sync == nullptr) {
    snprintf(err, n, "%s", _("--dry-run goes with --sync"));
    return false;
  }
  if (opt->skip && opt->from == kSourceNone) {
    snprintf(err, n, _("--skip goes with --from"));
    return false;
  }
  if ((opt->fit || opt->replace) && opt->from == kSourceNone) {
    snprintf(err, n, _("%s goes with --from"), opt->fit ? "--fit" : "--replace");
    return false;
  }
  if (opt->charset != nullptr && (opt->from == kSourceNone || opt->from == kSourceJson)) {
    snprintf(err, n, "%s", _("--charset goes with --from vcard, vdir or csv (JSON is UTF-8)"));
    return false;
  }
  if (opt->from != kSourceNone) {
    if (format_given) {
      snprintf(err, n, _("--from and -f exclude one another"));
      return false;
    }
    if (!output_given) {
      snprintf(err, n, _("--from needs -o FILE, the record file to make"));
      return false;
    }
    if (opt->file == nullptr) opt->file = "-";
  }
  if (opt->file == nullptr) opt->file = "file.txt";
  if (opt->query != nullptr && (format_given || opt->output != nullptr)) {
    snprintf(err, n, _("--query writes its own lines to standard output: no -f or -o"));
    return false;
  }
  if ((opt->format == kFormatXlsx || opt->format == kFormatVdir) && opt->output == nullptr) {
    snprintf(err, n, "-f %s needs -o %s", opt->format == kFormatXlsx ? "xlsx" : "vdir",
             opt->format == kFormatXlsx ? "FILE" : "DIR");
    return false;
  }
  return true;
}
