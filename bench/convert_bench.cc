// Benchmark of addressbook-convert on 1,000,000 records: each streamed
// format into a pipe, with -e naming the input's encoding and without
// (the encoding guessed, as most runs are), against cat copying the same
// output through the same kind of pipe (medians of several runs, as
// ratios), and the peak memory of each format written with -o, against
// the input's size. Then --from vcard --skip on a phone's export of
// 100,000 cards with photos and --from csv --skip on 1,000,000 rows of
// Google's CSV, against cat reading the same file (the CSV also against
// Python's csv module reading it), and against the same on a tenth of
// the input, with the peak memory of each; both with names repeated
// over and over and with distinct random names, as a user's are. Then --sync of a directory of
// 20,000 of those cards, each a file, the first sync and a second with
// nothing changed, on two processors, against cat reading the same
// files; and, beside it, vdirsyncer syncing 1,000 of them to a Radicale
// of its own, when both are installed: what the user waits for anyway.
//
//   addressbook_convert_bench PATH-TO-ADDRESSBOOK-CONVERT [FORMAT...]
//
// With formats named, only those of the streamed ones are timed, the
// --from --skip runs only when one of them is "import", and the --sync
// runs only when one is "sync".
//
// Standalone on purpose: it links nothing of the program, it only runs it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child.h"

namespace {

const int kRuns = 5;             // timed runs of each command
const int kPairRuns = 15;        // timed runs of each of two commands
                                 // compared, taking turns
const size_t kRecords = 1000000;  // records in the input
const size_t kRecordSize = 70;

// ---- Input ----

// Family and given names, the same characters in UTF-8 and in GBK.
const char *const kUtf8Chars[] = {"张", "王", "李", "刘", "陈", "杨", "明", "华", "伟", "芳"};
const char *const kGbkChars[] = {"\xd5\xc5", "\xcd\xf5", "\xc0\xee", "\xc1\xf5", "\xb3\xc2",
                                 "\xd1\xee", "\xc3\xf7", "\xbb\xaa", "\xce\xb0", "\xb7\xbc"};

// The inputs: names repeated (1,000 of them, which the guess's memory of
// fields it has read makes nearly free), or every name its own, as a
// user's data would be: random 2-4 hanzi of GB2312's first level, seeded,
// in UTF-8 or GBK, or in UTF-8 with every other name a Latin one (a few
// of them accented).
enum InputKind { kRepeatedUtf8, kRepeatedGbk, kDistinctUtf8, kDistinctGbk, kDistinctMixed };
const int kInputKinds = 5;
const char *const kInputNames[kInputKinds] = {"UTF-8", "GBK", "UTF-8", "GBK", "mixed"};
bool distinct(int kind) { return kind >= kDistinctUtf8; }
bool gbk_input(int kind) { return kind == kRepeatedGbk || kind == kDistinctGbk; }

// The names' own generator, so that every run reads the same names.
unsigned long long name_state = 0x2545f4914f6cdd1dULL;
unsigned next_name_random() { return next_random(&name_state); }

// One random hanzi of GB2312's first level (rows B0-D7; D7FA-D7FE are
// empty) appended to name, as GBK or as UTF-8.
void append_hanzi(std::string *name, bool gbk) {
  unsigned lead, trail;
  do {
    lead = 0xb0 + next_name_random() % 40;
    trail = 0xa1 + next_name_random() % 94;
  } while (lead == 0xd7 && trail >= 0xfa);
  char gb[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  if (gbk) {
    name->append(gb, 2);
    return;
  }
  // In UTF-8 by the C library's converter, once for the whole level:
  // every one of its hanzi is three bytes.
  static std::string level;
  if (level.empty()) {
    std::string gbk_level;
    for (unsigned l = 0xb0; l <= 0xd7; l++)
      for (unsigned t = 0xa1; t <= 0xfe; t++) gbk_level += {static_cast<char>(l), static_cast<char>(t)};
    level.resize(gbk_level.size() * 3 / 2);
    iconv_t cd = iconv_open("UTF-8", "GBK");
    char *in = &gbk_level[0], *out = &level[0];
    size_t in_left = gbk_level.size(), out_left = level.size();
    // D7FA-D7FE are not characters: the conversion stops there, after
    // every hanzi.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      perror("iconv_open");
      exit(1);
    }
    iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
  }
  name->append(level, ((lead - 0xb0) * 94 + (trail - 0xa1)) * 3, 3);
}

// A Latin name of 5 to 14 letters, "Given Family", one in ten with an
// accented letter (UTF-8).
std::string latin_name() {
  static const char *const kGiven[] = {"Anna", "Paul", "Marie", "Jan", "Luca", "Emma", "Noah",
                                       "Sofia", "Karl", "Eva"};
  static const char *const kFamily[] = {"Smith", "Meyer", "Rossi", "Novak", "Dubois", "Costa",
                                        "Berg", "Klein", "Moreau", "Silva"};
  std::string s = std::string(kGiven[next_name_random() % 10]) + " " +
                  kFamily[next_name_random() % 10];
  if (next_name_random() % 10 == 0) s += "\xc3\xa9";  // é
  return s;
}

// Record i of an input of the given kind: its name, a mobile number, for
// every other record a landline, and an address.
void make_record(size_t i, int kind, char *r) {
  memset(r, 0, kRecordSize);
  bool gbk = gbk_input(kind);
  std::string name;
  if (kind == kDistinctMixed && i % 2 == 1) {
    name = latin_name();
  } else if (distinct(kind)) {
    int chars = 2 + static_cast<int>(next_name_random() % 3);
    for (int c = 0; c < chars; c++) append_hanzi(&name, gbk);
  } else {
    const char *const *chars = gbk ? kGbkChars : kUtf8Chars;
    name = std::string(chars[i % 10]) + chars[i / 10 % 10] + chars[i / 100 % 10];
  }
  memcpy(r, name.data(), name.size());
  unsigned n = static_cast<unsigned>(i % 10000000);  // seven digits at most
  snprintf(r + 20, 15, "139%08u", n);
  if (i % 2 == 0) snprintf(r + 35, 15, "010-%08u", n);
  snprintf(r + 50, 20, "u%u@example.cn", n);
}

bool write_input(const std::string &path, int kind, size_t records = kRecords) {
  name_state = 0x2545f4914f6cdd1dULL;  // the same names in every file of a kind
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  char r[kRecordSize];
  bool ok = true;
  for (size_t i = 0; i < records && ok; i++) {
    make_record(i, kind, r);
    ok = fwrite(r, 1, sizeof r, f) == sizeof r;
  }
  return fclose(f) == 0 && ok;
}

// ---- Phone and Google exports, read with --from --skip ----

const size_t kCards = 100000;   // cards in the phone's export
const size_t kRows = 1000000;   // rows in the CSV
const int kImportRuns = 5;      // timed runs of each, taking turns with cat

// A PHOTO property of 1,536 bytes (2,048 in base64), folded as phones
// fold it: lines of 75 octets, each next one starting with a space.
std::string make_photo() {
  const char *const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string value;
  unsigned x = 12345;
  for (int i = 0; i < 2048; i++) {
    x = x * 1103515245u + 12345u;
    value += kDigits[(x >> 16) % 64];
  }
  std::string line = "PHOTO;ENCODING=b;TYPE=JPEG:" + value, folded;
  size_t at = 0, room = 75;
  while (at < line.size()) {
    if (at > 0) folded += "\r\n ";
    size_t n = std::min(room, line.size() - at);
    folded.append(line, at, n);
    at += n;
    room = 74;
  }
  return folded + "\r\n";
}

// The family and given names of contact i in UTF-8: of ten characters,
// a hundred names over and over, which the guess's cache of known fields
// makes nearly free; or, distinct, a random hanzi of GB2312's first
// level and one or two more, as a user's contacts are.
void contact_names(size_t i, bool distinct, std::string *family, std::string *given) {
  if (!distinct) {
    *family = kUtf8Chars[i % 10];
    *given = kUtf8Chars[i / 10 % 10];
    return;
  }
  family->clear();
  given->clear();
  append_hanzi(family, false);
  for (unsigned c = 1 + next_name_random() % 2; c > 0; c--) append_hanzi(given, false);
}

// Card i in the shape of a phone's 3.0 export, CR LF line ends, with
// its photo; with a UID when uid; its name distinct or not.
std::string phone_card(size_t i, const std::string &photo, bool uid, bool distinct = false) {
  unsigned n = static_cast<unsigned>(i % 10000000);
  std::string family_name, given_name;
  contact_names(i, distinct, &family_name, &given_name);
  const char *family = family_name.c_str(), *given = given_name.c_str();
  char head[512];
  snprintf(head, sizeof head,
           "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
           "%s%s%sN:%s;%s;;;\r\nFN:%s%s\r\nitem1.EMAIL;type=INTERNET;type=pref:u%u@example.cn\r\n"
           "TEL;type=CELL;type=VOICE:139 %04u %04u\r\n"
           "item2.TEL;type=HOME;type=VOICE:010-%08u\r\n",
           uid ? "UID:phone-" : "", uid ? std::to_string(i).c_str() : "", uid ? "\r\n" : "",
           family, given, family, given, n, n / 10000, n % 10000, n);
  return head + photo + "END:VCARD\r\n";
}

// cards cards in the shape of a phone's 3.0 export, CR LF line ends,
// their names distinct or not.
bool write_cards(const std::string &path, size_t cards, bool distinct) {
  name_state = 0x2545f4914f6cdd1dULL;  // the same names in every file
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::string photo = make_photo();
  bool ok = true;
  for (size_t i = 0; i < cards && ok; i++) {
    std::string card = phone_card(i, photo, false, distinct);
    ok = fwrite(card.data(), 1, card.size(), f) == card.size();
  }
  return fclose(f) == 0 && ok;
}

// A directory of cards files, dir/NAME.vcf, each a phone's card with a
// UID; their names go to *names.
bool write_card_files(const std::string &dir, size_t cards, std::vector<std::string> *names) {
  if (mkdir(dir.c_str(), 0700) != 0) return false;
  std::string photo = make_photo();
  for (size_t i = 0; i < cards; i++) {
    char name[64];
    snprintf(name, sizeof name, "%08zx-phone.vcf", i);
    names->push_back(name);
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    std::string card = phone_card(i, photo, true);
    bool ok = fwrite(card.data(), 1, card.size(), f) == card.size();
    if (fclose(f) != 0 || !ok) return false;
  }
  return true;
}

// rows contacts in the shape of Google Contacts' CSV export, their names
// distinct or (a thousand) over and over.
bool write_rows(const std::string &path, size_t rows, bool distinct) {
  name_state = 0x2545f4914f6cdd1dULL;  // the same names in every file
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fputs("\xef\xbb\xbf" "First Name,Middle Name,Last Name,Phonetic First Name,"
                  "Nickname,Birthday,Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,"
                  "Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,"
                  "Address 1 - Label,Address 1 - Formatted\r\n",
                  f) >= 0;
  for (size_t i = 0; i < rows && ok; i++) {
    unsigned n = static_cast<unsigned>(i % 10000000);
    std::string first = std::string(kUtf8Chars[i / 10 % 10]) + kUtf8Chars[i / 100 % 10];
    std::string last = kUtf8Chars[i % 10];
    if (distinct) contact_names(i, true, &last, &first);
    ok = fprintf(f,
                 "%s,,%s,,,,,* myContacts,* Home,u%u@example.cn,Mobile,139 %04u %04u,"
                 "Home,010-%08u,,\r\n",
                 first.c_str(), last.c_str(), n, n / 10000, n % 10000, n) > 0;
  }
  return fclose(f) == 0 && ok;
}

// ---- Running ----

// The processors the benchmark may run on (fewer under taskset).
int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// True when taskset is there to run a command on two processors.
bool have_taskset() {
  return processors() > 2 && system("taskset -c 0,1 true >/dev/null 2>&1") == 0;
}

// Runs argv with standard input from /dev/null and standard output on a
// pipe that is read and discarded, or into the file out_path.
Run run(const std::vector<std::string> &argv, const std::string &out_path = "") {
  return run_child(argv, "/dev/null", ".", out_path);
}

// Median seconds of kRuns runs into a pipe. Exits if one fails.
double timed(const std::vector<std::string> &argv) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; i++) {
    Run r = run(argv);
    if (r.status != 0) {
      fprintf(stderr, "%s exited with %d\n", argv[0].c_str(), r.status);
      exit(1);
    }
    times.push_back(r.seconds);
  }
  return median(times);
}

// Peak resident memory of argv in MiB, measured by this benchmark started
// afresh with --peak: a child forked from the benchmark would count the
// benchmark's own resident pages. -1 when the command fails.
double peak_mib(const std::vector<std::string> &argv) {
  std::vector<std::string> cmd = {"/proc/self/exe", "--peak"};
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  char report[] = "/tmp/abcbench-peak.XXXXXX";
  int fd = mkstemp(report);
  if (fd < 0) exit(1);
  close(fd);
  Run r = run(cmd, report);
  FILE *f = fopen(report, "r");
  long kb = -1;
  if (f != nullptr) {
    if (fscanf(f, "%ld", &kb) != 1) kb = -1;
    fclose(f);
  }
  unlink(report);
  return r.status == 0 && kb >= 0 ? kb / 1024.0 : -1;
}

// Median seconds of n runs of each of a and b into a pipe, the two taking
// turns so that both see the same machine. Exits if one fails.
void paired_times(const std::vector<std::string> &a, const std::vector<std::string> &b, int n,
                  double *ta, double *tb) {
  std::vector<double> va, vb;
  for (int i = 0; i < n; i++) {
    Run ra = run(a), rb = run(b);
    if (ra.status != 0 || rb.status != 0) {
      fprintf(stderr, "%s exited with %d, %d\n", a[0].c_str(), ra.status, rb.status);
      exit(1);
    }
    va.push_back(ra.seconds);
    vb.push_back(rb.seconds);
  }
  *ta = median(va);
  *tb = median(vb);
}

double median_peak(const std::vector<std::string> &argv) {
  std::vector<double> v;
  for (int i = 0; i < 3; i++) v.push_back(peak_mib(argv));
  return median(v);
}

// Median seconds of kImportRuns runs of argv, its standard error (a
// line for every contact left out) into /dev/null, taking turns with
// cat reading in into a pipe, whose median goes in *t_cat. Exits if one
// fails.
// Median seconds of argv importing in, taking turns with cat reading in
// (its median to *t_cat) and, for a CSV file (t_python not null), with
// Python's csv module reading every row of it (its median to *t_python,
// -1 when there is no python3).
double import_time(const std::vector<std::string> &argv, const std::string &in, double *t_cat,
                   double *t_python) {
  std::vector<double> times, cat_times, python_times;
  static const char kReader[] =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
      "    n = sum(1 for row in csv.reader(f))\n";
  bool python = t_python != nullptr && system("python3 -c 'import csv' 2>/dev/null") == 0;
  for (int i = 0; i < kImportRuns; i++) {
    Run r = run_child(argv, "/dev/null", ".", "", nullptr, "/dev/null");
    Run c = run({"cat", in});
    if (r.status != 0 || c.status != 0) {
      fprintf(stderr, "%s exited with %d, cat with %d\n", argv[0].c_str(), r.status, c.status);
      exit(1);
    }
    times.push_back(r.seconds);
    cat_times.push_back(c.seconds);
    if (python) {
      Run p = run({"python3", "-c", kReader, in});
      if (p.status != 0) {
        fprintf(stderr, "python3 exited with %d\n", p.status);
        exit(1);
      }
      python_times.push_back(p.seconds);
    }
  }
  *t_cat = median(cat_times);
  if (t_python != nullptr) *t_python = python ? median(python_times) : -1;
  return median(times);
}

// ---- The sync of a card directory ----

const size_t kSyncCards = 20000;   // cards in the directory the sync keeps
const size_t kAnchorCards = 1000;  // cards vdirsyncer syncs to Radicale
const int kSyncRuns = 5;           // timed runs of each, taking turns

// Runs argv on processors 0 and 1 alone, as a laptop gives it two.
Run on_two(const std::vector<std::string> &argv, const std::string &cwd) {
  cpu_set_t all, two;
  CPU_ZERO(&two);
  CPU_SET(0, &two);
  CPU_SET(1, &two);
  bool pinned = sched_getaffinity(0, sizeof all, &all) == 0 &&
                sched_setaffinity(0, sizeof two, &two) == 0;
  Run r = run_child(argv, "/dev/null", cwd, "", nullptr, "/dev/null");
  if (pinned && sched_setaffinity(0, sizeof all, &all) != 0) exit(1);
  return r;
}

// The first --sync of a directory of kSyncCards phone cards into an empty
// record file, then a second with nothing changed, taking turns with cat
// reading every card file (names on its command line, from the
// directory), all on two processors.
void time_sync(const std::string &program, const std::string &dir) {
  std::string cards = dir + "/sync-cards", file = dir + "/sync.dat";
  std::vector<std::string> names;
  if (!write_card_files(cards, kSyncCards, &names)) {
    printf("sync     not measured: the cards cannot be written here\n");
    return;
  }
  double mb = 0;
  for (const std::string &name : names) {
    struct stat st;
    if (stat((cards + "/" + name).c_str(), &st) == 0) mb += st.st_size / 1e6;
  }
  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), names.begin(), names.end());
  std::vector<std::string> sync = {program, "--sync", cards, "-e", "utf-8", file};
  std::vector<double> first, second, cat_times;
  on_two(cat, cards);  // the files in the page cache, as after the phone's sync
  for (int i = 0; i < kSyncRuns; i++) {
    unlink(file.c_str());
    unlink((cards + "/.addressbook-sync").c_str());
    // A card FILE cannot hold (past its 20) is status 1: still a run
    // that went through.
    Run a = on_two(sync, dir), b = on_two(sync, dir), c = on_two(cat, cards);
    if (a.status > 1 || b.status > 1 || c.status != 0) {
      fprintf(stderr, "--sync exited with %d, %d, cat with %d\n", a.status, b.status, c.status);
      exit(1);
    }
    first.push_back(a.seconds);
    second.push_back(b.seconds);
    cat_times.push_back(c.seconds);
  }
  double t_cat = median(cat_times);
  printf("--sync of %zu card files (%.1f MB) on two processors, medians of %d runs taking turns "
         "with cat reading them:\n",
         kSyncCards, mb, kSyncRuns);
  printf("sync     first %7.0fms, nothing changed %7.0fms, cat %5.0fms; first / cat %5.2f "
         "(target 3 at most)\n",
         median(first) * 1e3, median(second) * 1e3, t_cat * 1e3, median(first) / t_cat);
}

// A TCP port on 127.0.0.1 that nothing listens on now, -1 for none.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// True once something accepts connections on port, within 10 seconds.
bool port_up(int port) {
  for (int i = 0; i < 200; i++) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (s >= 0) close(s);
    if (up) return true;
    usleep(50000);
  }
  return false;
}

// vdirsyncer's first sync of kAnchorCards of the same cards to a local
// Radicale, each run to a server and a status of its own: one median of
// 3, on two processors like the sync; 0 when either is missing.
double time_vdirsyncer(const std::string &dir) {
  if (system("command -v vdirsyncer >/dev/null 2>&1 && "
             "/usr/bin/python3 -c 'import radicale' >/dev/null 2>&1") != 0)
    return 0;
  std::vector<double> times;
  for (int i = 0; i < 3; i++) {
    std::string base = dir + "/anchor" + std::to_string(i);
    std::vector<std::string> names;
    if (mkdir(base.c_str(), 0700) != 0 || mkdir((base + "/local").c_str(), 0700) != 0 ||
        !write_card_files(base + "/local/book", kAnchorCards, &names))
      return 0;
    int port = free_port();
    std::string conf = base + "/radicale.conf";
    FILE *f = fopen(conf.c_str(), "w");
    if (f == nullptr || port < 0) return 0;
    fprintf(f, "[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = none\n[storage]\n"
               "filesystem_folder = %s/collections\n[logging]\nlevel = warning\n",
            port, base.c_str());
    if (fclose(f) != 0) return 0;
    pid_t server = fork();
    if (server == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execl("/usr/bin/python3", "python3", "-m", "radicale", "--config", conf.c_str(),
             static_cast<char *>(nullptr));
      _exit(127);
    }
    bool ok = server > 0 && port_up(port);
    f = fopen((base + "/vdirsyncer.conf").c_str(), "w");
    ok = ok && f != nullptr &&
         fprintf(f, "[general]\nstatus_path = \"%s/status/\"\n\n[pair up]\na = \"local\"\n"
                    "b = \"server\"\ncollections = [\"from a\"]\n\n[storage local]\n"
                    "type = \"filesystem\"\npath = \"%s/local/\"\nfileext = \".vcf\"\n\n"
                    "[storage server]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:%d/\"\n"
                    "username = \"bench\"\npassword = \"bench\"\n",
                 base.c_str(), base.c_str(), port) > 0;
    if (f != nullptr && fclose(f) != 0) ok = false;
    std::string v = "HOME='" + base + "' vdirsyncer -c '" + base + "/vdirsyncer.conf' ";
    ok = ok && system(("yes | " + v + "discover up >/dev/null 2>&1").c_str()) == 0;
    Run r;
    if (ok) r = on_two({"/bin/sh", "-c", v + "sync up"}, base);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (!ok || r.status != 0) return 0;
    times.push_back(r.seconds);
  }
  return median(times);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "--peak") == 0) {
    // Standard error too into /dev/null: an import names a million
    // contacts there.
    Run r = run_child(std::vector<std::string>(argv + 2, argv + argc), "/dev/null", ".",
                      "/dev/null", nullptr, "/dev/null");
    printf("%ld\n", r.max_rss_kb);
    return r.status;
  }
  if (argc == 4 && strcmp(argv[1], "--input") == 0) {
    // One of the inputs, for profiling: 0 and 1 the repeated names in
    // UTF-8 and GBK, 2 and 3 the distinct ones, 4 distinct with Latin.
    int kind = atoi(argv[2]);
    return kind >= 0 && kind < kInputKinds && write_input(argv[3], kind) ? 0 : 1;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s PATH-TO-ADDRESSBOOK-CONVERT [FORMAT...]\n", argv[0]);
    return 2;
  }
  char real[4096];
  if (realpath(argv[1], real) == nullptr) {
    perror("realpath");
    return 2;
  }
  std::string program = real;
  char tmpl[] = "/tmp/abcbench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = tmpl;
  std::string inputs[kInputKinds];
  for (int kind = 0; kind < kInputKinds; kind++) {
    inputs[kind] = dir + "/input" + std::to_string(kind) + ".txt";
    if (!write_input(inputs[kind], kind)) return 1;
  }
  const std::string &utf8_in = inputs[kRepeatedUtf8];
  double in_mib = kRecords * kRecordSize / 1048576.0;

  // A line at a time, so that a run cut short still shows what it measured.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<const char *> streamed = {"text", "vcard", "vcard4", "csv", "json"};
  bool every_format = argc == 2;
  bool imports = every_format;  // the --from --skip runs, alone with "import"
  bool syncs = every_format;    // the --sync runs, alone with "sync"
  if (!every_format) {
    streamed.clear();
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "import") == 0)
        imports = true;
      else if (strcmp(argv[i], "sync") == 0)
        syncs = true;
      else
        streamed.push_back(argv[i]);
    }
  }
  // On two processors by taskset, where it is there; otherwise on all.
  bool two = have_taskset();
  if (!streamed.empty()) {
    printf("addressbook-convert on %zu records (%.1f MiB of input), medians of %d runs; -e "
           "against guessed: medians of %d runs each, taking turns, into a pipe and with -o, "
           "on all %d processors and on two%s\n",
           kRecords, in_mib, kRuns, kPairRuns, processors(),
           two ? " (taskset -c 0,1)" : " (not measured: no taskset)");
    printf("%-7s %-6s %-8s %6s %7s %7s %6s %6s %7s %7s %7s %7s %9s %9s\n", "format", "input",
           "names", "out MB", "-e", "guessed", "cat", "-e/cat", "g/e", "g/e -o", "g/e 2",
           "g/e 2-o", "peak -o", "peak pipe");
  }
  double worst = 0, worst_guessed = 0, worst_guess_cost = 0;
  for (const char *format : streamed) {
    for (int kind = 0; kind < kInputKinds; kind++) {
      const std::string &in = inputs[kind];
      std::string out = dir + "/out." + format;
      std::vector<std::string> cmd = {program, "-f", format, "-e",
                                      gbk_input(kind) ? "gbk" : "utf-8", in};
      if (run(cmd, out).status != 0) {  // the bytes for cat, and a warm-up
        fprintf(stderr, "%s failed\n", format);
        return 1;
      }
      FILE *f = fopen(out.c_str(), "rb");
      if (f == nullptr) return 1;
      fseek(f, 0, SEEK_END);
      double out_mb = ftell(f) / 1e6;
      fclose(f);
      // The default, the encoding guessed: the same command without -e;
      // each into a pipe and into a file, on all processors and on two.
      std::vector<std::string> guessed = {program, "-f", format, in};
      double t = 0, t_guessed = 0, ratio[4] = {0, 0, 0, 0};
      for (int way = 0; way < 4; way++) {
        bool to_file = way % 2 == 1, on_two = way >= 2;
        if (on_two && !two) continue;
        std::vector<std::string> e = cmd, g = guessed;
        if (to_file) {
          e.insert(e.begin() + 1, {"-o", dir + "/result"});
          g.insert(g.begin() + 1, {"-o", dir + "/result"});
        }
        if (on_two) {
          e.insert(e.begin(), {"taskset", "-c", "0,1"});
          g.insert(g.begin(), {"taskset", "-c", "0,1"});
        }
        double te, tg;
        paired_times(e, g, kPairRuns, &te, &tg);
        if (way == 0) {
          t = te;
          t_guessed = tg;
        }
        ratio[way] = tg / te;
        worst_guess_cost = std::max(worst_guess_cost, ratio[way]);
      }
      double t_cat = timed({"cat", out});
      // Peak memory does not depend on the names: measured on the
      // repeated ones.
      double peak_file = 0, peak_pipe = 0;
      if (!distinct(kind)) {
        std::vector<std::string> to_file = cmd;
        to_file.insert(to_file.begin() + 1, {"-o", dir + "/result"});
        peak_file = median_peak(to_file);
        peak_pipe = median_peak(cmd);
      }
      char peaks[64] = "";
      if (!distinct(kind))
        snprintf(peaks, sizeof peaks, " %5.1f MiB %5.1f MiB", peak_file, peak_pipe);
      printf("%-7s %-6s %-8s %6.1f %5.0fms %5.0fms %4.0fms %6.2f %7.2f %7.2f %7.2f %7.2f%s\n",
             format, kInputNames[kind], distinct(kind) ? "distinct" : "repeated", out_mb, t * 1e3,
             t_guessed * 1e3, t_cat * 1e3, t / t_cat, ratio[0], ratio[1], ratio[2], ratio[3],
             peaks);
      worst = std::max(worst, t / t_cat);
      worst_guessed = std::max(worst_guessed, t_guessed / t_cat);
      unlink(out.c_str());
    }
  }
  if (!streamed.empty())
    printf("worst ratio to cat: %.2f with -e, %.2f guessed (target 3 at most); worst guessed / "
           "-e: %.2f (target 1.2 at most)\npeak memory target: input + 16 MiB = %.1f MiB\n",
           worst, worst_guessed, worst_guess_cost, in_mib + 16);

  // A file of 20 records, as an address book's own: the guess against -e
  // where starting the program is most of the time.
  const int kSmallRuns = 301;
  std::string small_utf8 = dir + "/utf8-20.txt", small_gbk = dir + "/gbk-20.txt";
  if (!write_input(small_utf8, kRepeatedUtf8, 20) || !write_input(small_gbk, kRepeatedGbk, 20)) return 1;
  if (!streamed.empty()) printf("on 20 records, medians of %d runs taking turns:\n", kSmallRuns);
  double worst_small = 0;
  for (const char *format : streamed) {
    for (int gbk = 0; gbk < 2; gbk++) {
      std::string in = gbk ? small_gbk : small_utf8;
      double t, t_guessed;
      paired_times({program, "-f", format, "-e", gbk ? "gbk" : "utf-8", in},
                   {program, "-f", format, in}, kSmallRuns, &t, &t_guessed);
      printf("%-8s %-6s -e %6.3f ms, guessed %6.3f ms, guessed / -e %5.2f\n", format,
             gbk ? "GBK" : "UTF-8", t * 1e3, t_guessed * 1e3, t_guessed / t);
      worst_small = std::max(worst_small, t_guessed / t);
    }
  }
  if (!streamed.empty())
    printf("worst guessed / -e on 20 records: %.2f (target 1.2 at most)\n", worst_small);

  // The workbook and the card directory: to files only, measured as they
  // are. A card directory is a file for every record: it is timed on
  // fewer records, or it alone would take minutes.
  const size_t kVdirRecords = 10000;
  std::string vdir_in = dir + "/utf8-vdir.txt";
  if (every_format && !write_input(vdir_in, kRepeatedUtf8, kVdirRecords)) return 1;
  for (const char *format : {"xlsx", "vdir"}) {
    if (!every_format) break;
    bool cards = strcmp(format, "vdir") == 0;
    std::string target = dir + "/result." + format;
    std::vector<std::string> cmd = {program, "-f", format, "-o", target,
                                    cards ? vdir_in : utf8_in};
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++) {
      Run r = run(cmd, "/dev/null");
      ok = r.status == 0;
      times.push_back(r.seconds);
    }
    if (!ok) {
      printf("%-8s not measured: the program cannot write it here\n", format);
      continue;
    }
    printf("%-8s %7.0fms to the file on %zu records, peak %.1f MiB\n", format,
           median(times) * 1e3, cards ? kVdirRecords : kRecords, median_peak(cmd));
  }
  // Contacts brought in from a phone and from Google, most of them left
  // out with --skip, each named on standard error: on the whole input
  // and on a tenth of it, which should take a tenth of the time.
  if (imports) {
    printf("--from --skip, medians of %d runs taking turns with cat reading the same file into "
           "a pipe, standard error into /dev/null:\n",
           kImportRuns);
    for (int kind = 0; kind < 4; kind++) {
      bool csv = kind % 2 == 1, distinct_names = kind >= 2;
      size_t count = csv ? kRows : kCards;
      double t[2], t_cat[2], t_python[2], mb[2], peak[2];
      for (int tenth = 0; tenth < 2; tenth++) {
        size_t n = tenth ? count / 10 : count;
        std::string in = dir + (csv ? "/google.csv" : "/phone.vcf");
        if (!(csv ? write_rows(in, n, distinct_names) : write_cards(in, n, distinct_names)))
          return 1;
        FILE *f = fopen(in.c_str(), "rb");
        if (f == nullptr) return 1;
        fseek(f, 0, SEEK_END);
        mb[tenth] = ftell(f) / 1e6;
        fclose(f);
        // --replace: each run makes the book anew, rather than finding
        // its contacts already there.
        std::vector<std::string> cmd = {program, "--from", csv ? "csv" : "vcard", "--skip",
                                        "--replace", "-o", dir + "/imported.dat", in};
        t[tenth] = import_time(cmd, in, &t_cat[tenth], csv ? &t_python[tenth] : nullptr);
        peak[tenth] = median_peak(cmd);
        unlink(in.c_str());
      }
      for (int tenth = 0; tenth < 2; tenth++) {
        printf("%-5s %8zu %s, names %-8s (%6.1f MB) %7.0fms, cat %5.0fms, ratio to cat %6.2f, "
               "peak %.1f MiB\n",
               csv ? "csv" : "vcard", tenth ? count / 10 : count, csv ? "rows " : "cards",
               distinct_names ? "distinct" : "repeated", mb[tenth], t[tenth] * 1e3,
               t_cat[tenth] * 1e3, t[tenth] / t_cat[tenth], peak[tenth]);
        if (csv && t_python[tenth] > 0)
          printf("      Python's csv module %7.0fms, ratio to it %.2f (target 0.5 at most)\n",
                 t_python[tenth] * 1e3, t[tenth] / t_python[tenth]);
      }
      if (!csv) printf("vcard ratio to cat on %zu cards: target 3 at most\n", count);
      printf("%-5s time on %zu / time on %zu: %.2f (target about 10)\n", csv ? "csv" : "vcard",
             count, count / 10, t[0] / t[1]);
    }
  }
  if (syncs) {
    time_sync(program, dir);
    double t = time_vdirsyncer(dir);
    if (t > 0)
      printf("anchor   vdirsyncer sync of %zu of those cards to a local Radicale, median of 3 on "
             "two processors: %.0fms\n",
             kAnchorCards, t * 1e3);
    else
      printf("anchor   not measured: vdirsyncer and radicale are not both installed and working\n");
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
