// The command line of addressbook-convert.
#ifndef ADDRESSBOOK_CONVERT_OPTIONS_H
#define ADDRESSBOOK_CONVERT_OPTIONS_H

#include <cstddef>

#include "records.h"
#include "write/formats.h"

// What --from reads contacts from.
enum Source {
  kSourceNone,   // no --from: a record file is converted
  kSourceVcard,  // one or more vCards
  kSourceVdir,   // a directory of cards
  kSourceCsv,    // CSV with a header row
  kSourceJson,   // this program's JSON
};

// Which side --sync gives a contact changed on both sides.
enum Prefer {
  kPreferNone,  // neither: the contact is named and left as it is
  kPreferFile,  // the record file's
  kPreferDir,   // the card directory's
};

struct Options {
  Format format;           // -f FORMAT, text when not given
  InputEncoding encoding;  // -e ENCODING, auto when not given
  const char *output;      // -o OUTPUT, nullptr for standard output (-o -)
  const char *file;        // FILE, "file.txt" when not given, "-" for standard input
  Source from;             // --from FORMAT: FILE is made of INPUT's contacts
  bool skip;               // --skip: the contacts that fit are written
  bool fit;                // --fit: a value too long is cut (a name) or left
                           // out (a number, an e-mail), and the contact kept
  bool replace;            // --replace: FILE is replaced by the contacts,
                           // not added to
  bool help;               // -h or --help: print the usage and nothing else
  bool version;            // -V or --version: print the version and nothing else
  const char *query;       // --query WORD: the contacts that match WORD, for
                           // a mail client; nullptr when not given
  bool force;              // --force: -f vdir or --sync may remove most of the
                           // cards or records
  const char *sync;        // --sync DIR: the card directory FILE is kept in
                           // step with; nullptr when not given
  Prefer prefer;           // --prefer file|dir: which side a conflict goes to
  const char *charset;     // --charset ENC: what the input's text is in where
                           // it does not say; nullptr when not given
  bool dry_run;            // --dry-run: --sync names what it would change and
                           // writes nothing
};

// The most records a file may hold.
const size_t kMaxRecords = 1000000;

// The usage text, ending in a line break.
extern const char kUsage[];

// Reads the arguments into opt. On a usage error puts the reason in err,
// which has room for n bytes, and returns false.
bool parse_options(int argc, char **argv, Options *opt, char *err, size_t n);

#endif  // ADDRESSBOOK_CONVERT_OPTIONS_H
