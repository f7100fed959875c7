// addressbook-convert --sync: a record file and a card directory kept in
// step both ways, run for real on real files.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

typedef std::vector<std::vector<std::string>> Rows;

// A card as a phone writes it: its own PRODID and UID, a photo, a note,
// a third number, types and a group.
std::string phone_card(const std::string &uid, const std::string &name,
                       const std::string &tel1, const std::string &tel2 = "") {
  std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone Maker//Contacts 9//EN\r\n"
                     "UID:" + uid + "\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\n"
                     "TEL;TYPE=CELL:" + tel1 + "\r\n";
  if (!tel2.empty()) card += "item1.TEL;TYPE=WORK:" + tel2 + "\r\n";
  card += "TEL;TYPE=HOME:0755-1111\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n"
          "NOTE:met at the fair\\, 2025\r\nX-ANDROID-CUSTOM:vnd.android/nickname;Sam\r\n"
          "END:VCARD\r\n";
  return card;
}

// The rows of a record file.
Rows rows_of(const std::string &file) {
  Rows rows;
  for (size_t i = 0; i * 70 < file.size(); i++) rows.push_back(record_fields(file, i));
  return rows;
}

// The .vcf files of dir with their bytes.
std::map<std::string, std::string> cards_of(const std::string &dir) {
  std::map<std::string, std::string> cards;
  for (const std::string &name : list_dir(dir))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".vcf")
      cards[name] = read_file(dir + "/" + name);
  return cards;
}

RunResult sync(const std::string &cwd, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--sync", "cards"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file.txt");
  return convert(args, cwd);
}

// True when s is a UUID of version 4 in lower-case text form.
bool is_random_uuid(const std::string &s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isxdigit(static_cast<unsigned char>(s[i])) || isupper(s[i]))
      return false;
  }
  return s[14] == '4' && strchr("89ab", s[19]) != nullptr;
}

// s with every UID of a card this program made (a random UUID) as
// "RANDOM", to compare runs.
std::string without_random_uids(std::string s) {
  const std::string mark = "UID:urn:uuid:";
  for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + 1))
    if (is_random_uuid(s.substr(at + mark.size(), 36))) s.replace(at + mark.size(), 36, "RANDOM");
  return s;
}

// Replaces the first `from` in s with `to`.
std::string replaced(std::string s, const std::string &from, const std::string &to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(Sync, TheFirstSyncMatchesAndAddsBothWaysAndTheNextRewritesNothing) {
  TempDir dir;
  // Li Si is on both sides; Wang Wu only in FILE; Zhao Liu only on the phone.
  write_file(dir.path + "/file.txt",
             record_file({{"Li Si", "13900000001", "0755-1111", "li@example.cn"},
                          {"Wang Wu", "13900000002", "", ""}}));
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  write_file(dir.path + "/cards/li.vcf",
             replaced(phone_card("li-uid", "Li Si", "13900000001"), "END:VCARD",
                      "EMAIL:li@example.cn\r\nEND:VCARD"));
  write_file(dir.path + "/cards/zhao.vcf", phone_card("zhao-uid", "Zhao Liu", "13900000003"));
  std::string li = read_file(dir.path + "/cards/li.vcf");
  RunResult r = sync(dir.path, {"-e", "utf-8"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")),
            (Rows{{"Li Si", "13900000001", "0755-1111", "li@example.cn"},
                  {"Wang Wu", "13900000002", "", ""},
                  {"Zhao Liu", "13900000003", "0755-1111", ""}}));
  std::map<std::string, std::string> cards = cards_of(dir.path + "/cards");
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards["li.vcf"], li);  // matched, not doubled or rewritten
  std::string wang;
  for (const auto &c : cards)
    if (c.second.find("FN;CHARSET=UTF-8:Wang Wu\r\n") != std::string::npos) wang = c.first;
  ASSERT_NE(wang, "") << "no card for Wang Wu";
  // A new card's name and UID are one random UUID (version 4), which
  // tells nothing of the contact.
  EXPECT_TRUE(is_random_uuid(wang.substr(0, 36)) && wang.size() == 40) << wang;
  EXPECT_NE(cards[wang].find("\r\nUID:urn:uuid:" + wang.substr(0, 36) + "\r\n"), std::string::npos)
      << cards[wang];
  EXPECT_EQ(convert({"-f", "vcard"}, dir.path).out.find(wang.substr(0, 36)), std::string::npos)
      << "the new card's UID is not derived from the record";

  // Nothing new: nothing is written, and the status is 0.
  std::vector<std::string> files = {"file.txt", "cards/.addressbook-sync"};
  for (const auto &c : cards) files.push_back("cards/" + c.first);
  for (const std::string &f : files) age(dir.path + "/" + f);
  std::map<std::string, time_t> before;
  for (const std::string &f : files) before[f] = mtime(dir.path + "/" + f);
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string &f : files) EXPECT_EQ(mtime(dir.path + "/" + f), before[f]) << f;
  EXPECT_EQ(cards_of(dir.path + "/cards"), cards);
}

// A change, made in FILE (the record's new fields) or in the directory
// (the card's text replaced), or both.
struct Change {
  const char *what;                   // what the case is
  std::vector<std::string> file_row;  // Li Si's new fields; {} unchanged,
                                      // {"-"} removed
  std::string card_from, card_to;     // text of Li Si's card replaced;
                                      // card_to "-": the card removed
  std::vector<std::string> extra;     // more arguments
  int status;                         // the exit status wanted
  std::vector<std::string> row;       // Li Si's record afterwards, {} gone
  const char *card_has;               // a line the card holds then, "" gone
};

TEST(Sync, EachChangeGoesToTheOtherSideAndAConflictWaitsForPrefer) {
  const std::string kOld = "13900000001";
  const Change kCases[] = {
      {"changed in FILE", {"Li Si", "13911111111", "0755-1111", ""}, "", "", {}, 0,
       {"Li Si", "13911111111", "0755-1111", ""}, "TEL;TYPE=CELL:13911111111\r\n"},
      {"changed on the phone", {}, "CELL:13900000001", "CELL:13922222222", {}, 0,
       {"Li Si", "13922222222", "0755-1111", ""}, "TEL;TYPE=CELL:13922222222\r\n"},
      {"changed alike on both", {"Li Si", "13933333333", "0755-1111", ""}, "CELL:13900000001",
       "CELL:13933333333", {}, 0, {"Li Si", "13933333333", "0755-1111", ""},
       "TEL;TYPE=CELL:13933333333\r\n"},
      {"changed differently", {"Li Si", "13944444444", "0755-1111", ""}, "CELL:13900000001",
       "CELL:13955555555", {}, 1, {"Li Si", "13944444444", "0755-1111", ""},
       "TEL;TYPE=CELL:13955555555\r\n"},
      {"changed differently, FILE preferred", {"Li Si", "13944444444", "0755-1111", ""},
       "CELL:13900000001", "CELL:13955555555", {"--prefer", "file"}, 0,
       {"Li Si", "13944444444", "0755-1111", ""}, "TEL;TYPE=CELL:13944444444\r\n"},
      {"changed differently, the phone preferred", {"Li Si", "13944444444", "0755-1111", ""},
       "CELL:13900000001", "CELL:13955555555", {"--prefer", "dir"}, 0,
       {"Li Si", "13955555555", "0755-1111", ""}, "TEL;TYPE=CELL:13955555555\r\n"},
      {"removed from FILE", {"-"}, "", "", {}, 0, {}, ""},
      {"removed on the phone", {}, "", "-", {}, 0, {}, ""},
      {"removed from FILE, changed on the phone", {"-"}, "CELL:13900000001", "CELL:13966666666",
       {}, 1, {}, "TEL;TYPE=CELL:13966666666\r\n"},
      {"removed on the phone, changed in FILE", {"Li Si", "13977777777", "0755-1111", ""}, "",
       "-", {}, 1, {"Li Si", "13977777777", "0755-1111", ""}, ""},
      {"removed on the phone, changed in FILE, FILE preferred",
       {"Li Si", "13977777777", "0755-1111", ""}, "", "-", {"--prefer", "file"}, 0,
       {"Li Si", "13977777777", "0755-1111", ""}, "TEL;TYPE=CELL:13977777777\r\n"},
  };
  for (const Change &c : kCases) {
    TempDir dir;
    Rows others = {{"Wang Wu", "13900000002", "", ""}, {"Zhao Liu", "13900000003", "", ""}};
    write_file(dir.path + "/file.txt", record_file(others));
    ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
    const std::string card = dir.path + "/cards/li.vcf";
    write_file(card, phone_card("li-uid", "Li Si", kOld));
    ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0) << c.what;
    Rows rows = rows_of(read_file(dir.path + "/file.txt"));
    ASSERT_EQ(rows.size(), 3u);
    if (!c.file_row.empty()) {
      if (c.file_row[0] == "-")
        rows.pop_back();
      else
        rows.back() = c.file_row;
      write_file(dir.path + "/file.txt", record_file(rows));
    }
    if (c.card_to == "-")
      ASSERT_EQ(unlink(card.c_str()), 0);
    else if (!c.card_from.empty())
      write_file(card, replaced(read_file(card), c.card_from, c.card_to));
    RunResult r = sync(dir.path, c.extra);
    EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.empty(), c.status == 0) << c.what << "\n" << r.err;
    rows = rows_of(read_file(dir.path + "/file.txt"));
    Rows wanted = others;
    if (!c.row.empty()) wanted.push_back(c.row);
    EXPECT_EQ(rows, wanted) << c.what;
    if (c.card_to == "-" && c.card_has[0] != '\0') {
      // The phone's card is gone: a card of FILE's is made anew.
      bool found = false;
      for (const auto &f : cards_of(dir.path + "/cards"))
        found = found || f.second.find(c.card_has) != std::string::npos;
      EXPECT_TRUE(found) << c.what;
      EXPECT_EQ(sync(dir.path).err, "") << c.what;
      continue;
    }
    std::string now = read_file(card);
    if (c.card_has[0] == '\0') {
      EXPECT_EQ(access(card.c_str(), F_OK), -1) << c.what;
      continue;
    }
    EXPECT_NE(now.find(c.card_has), std::string::npos) << c.what << "\n" << now;
    // The card stays the phone's: its UID, photo, note and third number.
    for (const char *kept : {"UID:li-uid\r\n", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n",
                             "TEL;TYPE=HOME:0755-1111\r\n", "PRODID:-//Phone Maker//"})
      EXPECT_NE(now.find(kept), std::string::npos) << c.what << ": " << kept << "\n" << now;
    // A conflict left alone stays one: the next run says so again.
    if (c.status == 1) EXPECT_EQ(sync(dir.path).exit_status, 1) << c.what;
    else EXPECT_EQ(sync(dir.path).err, "") << c.what;
  }
}

TEST(Sync, ACardRewrittenForFileKeepsEveryLineItDoesNotHold) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  // A 4.0 card with a group, a third number with types, a folded photo
  // and an X- property: only the number FILE changes is rewritten.
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Other//EN\r\nUID:urn:uuid:1\r\nFN:陈静\r\n"
      "N:陈;静;;;\r\nitem1.TEL;TYPE=cell;PREF=1:13800000000\r\nitem1.X-ABLABEL:mine\r\n"
      "TEL;TYPE=work:010-1\r\nTEL;TYPE=home,voice:010-2\r\nEMAIL;TYPE=home:c@j.cn\r\n"
      "PHOTO:data:image/jpeg;base64,AAAA\r\n BBBB\r\nX-SOCIAL:@cj\r\nEND:VCARD\r\n";
  write_file(dir.path + "/cards/c.vcf", card);
  ASSERT_EQ(sync(dir.path, {"-e", "gbk"}).exit_status, 0);
  std::string file = read_file(dir.path + "/file.txt");
  EXPECT_EQ(file.substr(0, 4), to_gbk("陈静")) << "FILE is GBK as -e says";
  write_file(dir.path + "/file.txt", replaced(file, "010-1", "010-9"));
  RunResult r = sync(dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path + "/cards/c.vcf"), replaced(card, "TEL;TYPE=work:010-1\r\n",
                                                           "TEL;TYPE=work:010-9\r\n"));
  EXPECT_EQ(read_file(dir.path + "/file.txt").substr(0, 4), to_gbk("陈静"))
      << "FILE keeps its encoding";
}

TEST(Sync, ACardFileCannotHoldIsNamedAndNeverRemoved) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Li Si", "1", "", ""}}));
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  const std::string long_card = phone_card("x", "A name of far more than nineteen bytes", "2");
  write_file(dir.path + "/cards/long.vcf", long_card);
  for (int run = 0; run < 3; run++) {
    RunResult r = sync(dir.path, {"-e", "utf-8"});
    EXPECT_EQ(r.exit_status, 1) << run;
    EXPECT_NE(r.err.find("cards/long.vcf: name:"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path + "/cards/long.vcf"), long_card) << run;
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), (Rows{{"Li Si", "1", "", ""}}));
  }
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), 2u);

  // A 21st contact: named, kept, and FILE's 20 records left as they are.
  TempDir full;
  Rows twenty;
  for (int i = 0; i < 20; i++) twenty.push_back({"P" + std::to_string(i), std::to_string(i), "", ""});
  write_file(full.path + "/file.txt", record_file(twenty));
  ASSERT_EQ(sync(full.path, {"-e", "utf-8"}).exit_status, 0);
  const std::string extra = phone_card("t21", "Twenty One", "21");
  write_file(full.path + "/cards/t21.vcf", extra);
  for (int run = 0; run < 2; run++) {
    RunResult r = sync(full.path);
    EXPECT_EQ(r.exit_status, 1) << run;
    EXPECT_NE(r.err.find("cards/t21.vcf: more than the 20 contacts"), std::string::npos) << r.err;
    EXPECT_EQ(rows_of(read_file(full.path + "/file.txt")), twenty);
    EXPECT_EQ(read_file(full.path + "/cards/t21.vcf"), extra);
  }
}

TEST(Sync, RemovingMostCardsOrRecordsNeedsForce) {
  for (bool from_file : {true, false}) {
    TempDir dir;
    write_file(dir.path + "/file.txt",
               record_file({{"A", "1", "", ""}, {"B", "2", "", ""}, {"C", "3", "", ""}}));
    ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
    std::map<std::string, std::string> cards = cards_of(dir.path + "/cards");
    if (from_file) {
      write_file(dir.path + "/file.txt", record_file({{"C", "3", "", ""}}));
    } else {
      int n = 0;
      for (const auto &c : cards) {
        if (c.second.find("FN;CHARSET=UTF-8:C\r\n") == std::string::npos && n++ < 2) {
          ASSERT_EQ(unlink((dir.path + "/cards/" + c.first).c_str()), 0);
        }
      }
    }
    std::string file = read_file(dir.path + "/file.txt");
    std::map<std::string, std::string> now = cards_of(dir.path + "/cards");
    RunResult r = sync(dir.path);
    EXPECT_EQ(r.exit_status, 1) << from_file;
    EXPECT_NE(r.err.find("2 of its"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path + "/file.txt"), file);
    EXPECT_EQ(cards_of(dir.path + "/cards"), now);
    r = sync(dir.path, {"--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), (Rows{{"C", "3", "", ""}}));
    EXPECT_EQ(cards_of(dir.path + "/cards").size(), 1u);
  }
}

TEST(Sync, SyncFromAndFormatExcludeOneAnother) {
  TempDir dir;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--sync", "d", "-f", "vcard"},
        std::vector<std::string>{"--sync", "d", "--from", "vcard", "-o", "x"},
        std::vector<std::string>{"--sync", "d", "-o", "x"},
        std::vector<std::string>{"--prefer", "file"},
        std::vector<std::string>{"--sync", "d", "--prefer", "both"}}) {
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
}

TEST(Sync, TheOneWayExportLeavesASyncedDirectoryAndOthersCardsAlone) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"A", "1", "", ""}}));
  ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
  std::map<std::string, std::string> cards = cards_of(dir.path + "/cards");
  write_file(dir.path + "/file.txt", record_file({{"A", "1", "", ""}, {"B", "2", "", ""}}));
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("--sync"), std::string::npos) << r.err;
  EXPECT_EQ(cards_of(dir.path + "/cards"), cards);

  // A card of another program's at the name of a record's card.
  ASSERT_EQ(convert({"-f", "vdir", "-o", "plain"}, dir.path).exit_status, 0);
  std::map<std::string, std::string> plain = cards_of(dir.path + "/plain");
  ASSERT_EQ(plain.size(), 2u);
  const std::string theirs = dir.path + "/plain/" + plain.begin()->first;
  const std::string foreign = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Someone else\r\nEND:VCARD\r\n";
  write_file(theirs, foreign);
  r = convert({"-f", "vdir", "-o", "plain"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find(plain.begin()->first + ": a card this program did not write"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(theirs), foreign);
}

// Sets up a synced pair in dir, then changes both sides: in FILE, A
// changed, B removed and E added; on the phone, C changed and F added.
void changed_on_both_sides(const std::string &dir) {
  write_file(dir + "/file.txt", record_file({{"A", "1", "", ""}, {"B", "2", "", ""},
                                             {"C", "3", "", ""}, {"D", "4", "", ""}}));
  ASSERT_EQ(sync(dir, {"-e", "utf-8"}).exit_status, 0);
  write_file(dir + "/file.txt", record_file({{"A", "11", "", ""}, {"C", "3", "", ""},
                                             {"D", "4", "", ""}, {"E", "5", "", ""}}));
  for (const auto &c : cards_of(dir + "/cards"))
    if (c.second.find("FN;CHARSET=UTF-8:C\r\n") != std::string::npos)
      write_file(dir + "/cards/" + c.first, replaced(c.second, "TEL:3", "TEL:33"));
  write_file(dir + "/cards/f.vcf", phone_card("f", "F", "6"));
}

// The contacts of both sides, sorted, to compare runs.
std::string both_sides(const std::string &dir) {
  std::vector<std::string> all;
  for (const auto &r : rows_of(read_file(dir + "/file.txt")))
    all.push_back("record " + r[0] + " " + r[1] + " " + r[2] + " " + r[3]);
  for (const auto &c : cards_of(dir + "/cards"))
    all.push_back("card " + sorted_lines(without_random_uids(c.second)));
  std::sort(all.begin(), all.end());
  std::string s;
  for (const std::string &a : all) s += a + "\n";
  return s;
}

TEST(Sync, ASyncCutAtAnyOfItsWritesIsFinishedByTheNext) {
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  auto traced = [](const std::string &dir, const std::vector<std::string> &strace_args) {
    RunOptions opt;
    opt.cwd = dir;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
    opt.wrapper = {"strace", "-qq"};
    opt.wrapper.insert(opt.wrapper.end(), strace_args.begin(), strace_args.end());
    opt.wrapper.push_back("--");
    opt.argv = {convert_bin(), "--sync", "cards", "file.txt"};
    return run_program("", opt);
  };
  // A run through to the end gives what every cut run must come to, and
  // the calls that put a file in place or remove one.
  TempDir clean;
  changed_on_both_sides(clean.path);
  const std::string trace = clean.path + "/../" + "sync.trace";
  RunResult r = traced(clean.path, {"-o", trace, "-e", "trace=rename,renameat,renameat2,unlink,unlinkat"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string wanted = both_sides(clean.path);
  std::map<std::string, int> calls;
  std::string lines = read_file(trace);
  remove(trace.c_str());
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    std::string line = lines.substr(at, end - at);
    at = end + 1;
    calls[line.substr(0, line.find('('))]++;
  }
  int writes = 0;
  for (const auto &c : calls) writes += c.second;
  // Two cards written, one removed, FILE and the state.
  EXPECT_GE(writes, 5) << lines;
  for (const auto &c : calls) {
    for (int nth = 1; nth <= c.second; nth++) {
      for (const char *fault : {"signal=SIGKILL", "error=ENOSPC"}) {
        std::string what = c.first + " " + std::to_string(nth) + " " + fault;
        TempDir dir;
        changed_on_both_sides(dir.path);
        r = traced(dir.path, {"-o", "/dev/null", "-e",
                              "inject=" + c.first + ":" + fault + ":when=" + std::to_string(nth)});
        EXPECT_NE(r.exit_status, 0) << what;
        r = convert({"--sync", "cards", "file.txt"}, dir.path);
        EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.err;
        EXPECT_EQ(both_sides(dir.path), wanted) << what;
        r = convert({"--sync", "cards", "file.txt"}, dir.path);
        EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.err;
        EXPECT_EQ(both_sides(dir.path), wanted) << what;
      }
    }
  }
}

}  // namespace
