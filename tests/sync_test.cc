// addressbook-convert --sync: a record file and a card directory kept in
// step both ways, run for real on real files.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
#include "write/sha1.h"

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
  // What went where, in one line.
  EXPECT_EQ(r.err, "file.txt ⇄ cards: 1 from the directory, 1 to it\n");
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
  // The state alone takes the files' new times (aged, they are not what
  // it knew; a second run may stamp it later than them); the run after
  // that writes nothing at all.
  for (int run = 0; run < 3; run++) {
    r = sync(dir.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string &f : files) {
      if (run == 2 || f != "cards/.addressbook-sync") {
        EXPECT_EQ(mtime(dir.path + "/" + f), before[f]) << f;
      }
    }
    EXPECT_EQ(cards_of(dir.path + "/cards"), cards);
    age(dir.path + "/cards/.addressbook-sync");
    before["cards/.addressbook-sync"] = mtime(dir.path + "/cards/.addressbook-sync");
  }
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
    EXPECT_EQ(r.err.find("addressbook-convert:") == std::string::npos, c.status == 0)
        << c.what << "\n" << r.err;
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

TEST(Sync, ACardFileCannotHoldIsNamedWhenNewOrChangedAndNeverRemoved) {
  // Named when first seen and when it changes, counted, kept, and not a
  // failure: the chain of syncs goes on.
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Li Si", "1", "", ""}}));
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  std::string long_card = phone_card("x", "A name of far more than nineteen bytes", "2");
  write_file(dir.path + "/cards/long.vcf", long_card);
  for (int run = 0; run < 4; run++) {
    if (run == 2) {
      long_card = replaced(long_card, "TEL;TYPE=CELL:2", "TEL;TYPE=CELL:3");
      write_file(dir.path + "/cards/long.vcf", long_card);
    }
    RunResult r = sync(dir.path, {"-e", "utf-8"});
    EXPECT_EQ(r.exit_status, 0) << run << r.err;
    EXPECT_EQ(r.err.find("cards/long.vcf: name:") != std::string::npos, run % 2 == 0)
        << run << "\n" << r.err;
    if (run == 0) {
      EXPECT_NE(r.err.find(": 1 to it, 1 the file cannot hold\n"), std::string::npos) << r.err;
    }
    if (run % 2 == 1) {
      EXPECT_EQ(r.err, "") << run;
    }
    EXPECT_EQ(read_file(dir.path + "/cards/long.vcf"), long_card) << run;
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), (Rows{{"Li Si", "1", "", ""}}));
  }
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), 2u);
  // Once it fits, it comes to FILE.
  write_file(dir.path + "/cards/long.vcf", phone_card("x", "Short now", "3"));
  RunResult r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")),
            (Rows{{"Li Si", "1", "", ""}, {"Short now", "3", "0755-1111", ""}}));

  // A card this program cannot read needs the user: named at every run.
  write_file(dir.path + "/cards/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\n");
  for (int run = 0; run < 2; run++) {
    r = sync(dir.path);
    EXPECT_EQ(r.exit_status, 1) << run;
    EXPECT_NE(r.err.find("cards/broken.vcf: card without its END:VCARD; not a card this "
                         "program can read, left as it is"),
              std::string::npos)
        << r.err;
  }

  // A 21st contact: named, kept, and FILE's 20 records left as they are.
  TempDir full;
  Rows twenty;
  for (int i = 0; i < 20; i++) twenty.push_back({"P" + std::to_string(i), std::to_string(i), "", ""});
  write_file(full.path + "/file.txt", record_file(twenty));
  ASSERT_EQ(sync(full.path, {"-e", "utf-8"}).exit_status, 0);
  const std::string extra = phone_card("t21", "Twenty One", "21");
  write_file(full.path + "/cards/t21.vcf", extra);
  for (int run = 0; run < 2; run++) {
    r = sync(full.path);
    EXPECT_EQ(r.exit_status, 0) << run;
    EXPECT_EQ(r.err.find("cards/t21.vcf: more than the 20 contacts") != std::string::npos,
              run == 0)
        << r.err;
    EXPECT_EQ(rows_of(read_file(full.path + "/file.txt")), twenty);
    EXPECT_EQ(read_file(full.path + "/cards/t21.vcf"), extra);
  }
  // Room made in FILE: it comes in.
  Rows nineteen(twenty.begin() + 1, twenty.end());
  write_file(full.path + "/file.txt", record_file(nineteen));
  r = sync(full.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  nineteen.push_back({"Twenty One", "21", "0755-1111", ""});
  EXPECT_EQ(rows_of(read_file(full.path + "/file.txt")), nineteen);
  EXPECT_EQ(read_file(full.path + "/cards/t21.vcf"), extra);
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

std::string card_holding(const std::string &dir, const std::string &text);

TEST(Sync, RemovingExactlyHalfNeedsNoForce) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"A", "1", "", ""}, {"B", "2", "", ""},
                                                  {"C", "3", "", ""}, {"D", "4", "", ""}}));
  ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
  write_file(dir.path + "/file.txt", record_file({{"A", "1", "", ""}, {"B", "2", "", ""}}));
  RunResult r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "file.txt ⇄ cards: 2 removed\n");
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), 2u);
  // And half of them removed on the phone.
  ASSERT_EQ(unlink((dir.path + "/cards/" + card_holding(dir.path + "/cards", "FN;CHARSET=UTF-8:A")).c_str()), 0);
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), (Rows{{"B", "2", "", ""}}));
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
// changed, B removed and E added; on the phone, G (the first record)
// removed, C changed, D given a new name and a new number, and F added.
// The sync then removes G's record: every other record moves.
void changed_on_both_sides(const std::string &dir) {
  write_file(dir + "/file.txt", record_file({{"G", "7", "", ""}, {"A", "1", "", ""},
                                             {"B", "2", "", ""}, {"C", "3", "", ""},
                                             {"D", "4", "", ""}}));
  ASSERT_EQ(sync(dir, {"-e", "utf-8"}).exit_status, 0);
  write_file(dir + "/file.txt", record_file({{"G", "7", "", ""}, {"A", "11", "", ""},
                                             {"C", "3", "", ""}, {"D", "4", "", ""},
                                             {"E", "5", "", ""}}));
  for (const auto &c : cards_of(dir + "/cards"))
    if (c.second.find("FN;CHARSET=UTF-8:G\r\n") != std::string::npos) {
      ASSERT_EQ(unlink((dir + "/cards/" + c.first).c_str()), 0);
    }
  for (const auto &c : cards_of(dir + "/cards"))
    if (c.second.find("FN;CHARSET=UTF-8:C\r\n") != std::string::npos)
      write_file(dir + "/cards/" + c.first, replaced(c.second, "TEL:3", "TEL:33"));
  for (const auto &c : cards_of(dir + "/cards"))
    if (c.second.find("FN;CHARSET=UTF-8:D\r\n") != std::string::npos)
      write_file(dir + "/cards/" + c.first,
                 replaced(replaced(c.second, "TEL:4", "TEL:44"), "FN;CHARSET=UTF-8:D\r\n",
                          "FN:Dora\r\n"));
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
  if (under_wine()) GTEST_SKIP() << "strace cuts the Linux program's writes";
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
  EXPECT_NE(wanted.find("record Dora 44  \n"), std::string::npos) << wanted;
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

// ---- The card files: nothing read that was not there, no card written
// over another ----

// The file name of the card in dir/cards whose FN is name.
std::string card_named(const std::string &dir, const std::string &name) {
  for (const auto &c : cards_of(dir + "/cards"))
    if (c.second.find("FN;CHARSET=UTF-8:" + name + "\r\n") != std::string::npos ||
        c.second.find("\r\nFN:" + name + "\r\n") != std::string::npos)
      return c.first;
  return "";
}

// A synced pair in dir: FILE of A, B and C, and their cards.
void synced_three(const std::string &dir) {
  write_file(dir + "/file.txt", record_file({{"A", "1", "", ""}, {"B", "2", "", ""},
                                             {"C", "3", "", ""}}));
  RunResult r = sync(dir, {"-e", "utf-8"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(cards_of(dir + "/cards").size(), 3u);
}

TEST(SyncFiles, ACardThatCannotBeReadIsNamedLeftAndNeverTakenAsRemoved) {
  // Each takes the place of B's card (and, for "two", of C's too): a
  // link to a copy of the card, a FIFO, a directory, a file past the
  // card limit, a file we may not read, one whose read fails (EIO,
  // injected by strace). Taken as removed on the phone,
  // its record would go from FILE; two of three would trip the guard on
  // mass removal instead.
  const struct {
    const char *what;
    char kind;        // 'l' link, 'p' FIFO, 'd' directory, 'b' too large,
                      // 'x' no permission, 'e' an I/O error
    bool two;         // C's card too
    const char *why;  // what is said of it
  } kCases[] = {
      {"a link", 'l', false, "not a regular card file, left as it is"},
      {"a FIFO", 'p', false, "not a regular card file, left as it is"},
      {"a directory", 'd', false, "not a regular card file, left as it is"},
      {"past the limit", 'b', false, "larger than a card may be (16 MiB), left as it is"},
      {"no permission", 'x', false, "Permission denied; the card cannot be read"},
      {"an I/O error", 'e', false, "Input/output error; the card cannot be read"},
      {"two links", 'l', true, "not a regular card file, left as it is"},
  };
  for (const auto &c : kCases) {
    if (c.kind == 'e' && !have_strace()) {
      if (under_ci()) ADD_FAILURE() << "strace is not installed (CI=true)";
      printf("%s: skipped, strace is not installed\n", c.what);
      continue;
    }
    TempDir dir;
    synced_three(dir.path);
    // And A changed in FILE: the rest of the run goes on.
    Rows rows = rows_of(read_file(dir.path + "/file.txt"));
    rows[0][1] = "11";
    write_file(dir.path + "/file.txt", record_file(rows));
    const std::string a_card = dir.path + "/cards/" + card_named(dir.path, "A");
    std::vector<std::string> names = {card_named(dir.path, "B")};
    if (c.two) names.push_back(card_named(dir.path, "C"));
    std::map<std::string, std::string> kept;
    RunOptions as;  // as root, whom no mode keeps out, the sync runs as nobody
    as.cwd = dir.path;
    as.argv = {convert_bin(), "--sync", "cards", "file.txt"};
    for (const std::string &name : names) {
      const std::string path = dir.path + "/cards/" + name;
      kept[name] = read_file(path);
      ASSERT_EQ(unlink(path.c_str()), 0);
      int made = 0;
      if (c.kind == 'l') {
        write_file(dir.path + "/" + name + ".copy", kept[name]);
        made = symlink(("../" + name + ".copy").c_str(), path.c_str());
      } else if (c.kind == 'p') {
        made = mkfifo(path.c_str(), 0600);
      } else if (c.kind == 'd') {
        made = mkdir(path.c_str(), 0700);
      } else if (c.kind == 'b') {
        write_file(path, kept[name]);
        made = truncate(path.c_str(), off_t(17) << 20);
      } else if (c.kind == 'e') {
        write_file(path, kept[name]);
        // strace knows the card by the name the sync opens it by.
        as.argv[2] = dir.path + "/cards";
        as.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
        as.wrapper = {"strace", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=read",
                      "-e", "inject=read:error=EIO", "--"};
      } else {
        write_file(path, kept[name]);
        made = chmod(path.c_str(), 0);
        if (geteuid() == 0) {
          // Everything but the card is nobody's, so that nobody may
          // write the rest and only the card is out of reach.
          as.uid = 65534;
          ASSERT_EQ(shell_transcript("chown -R 65534:65534 '" + dir.path + "' && chown 0:0 '" +
                                     path + "'"),
                    "");
        }
      }
      ASSERT_EQ(made, 0) << c.what;
    }
    for (int run = 0; run < 2; run++) {
      RunResult r = run_program("", as);
      EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
      for (const std::string &name : names)
        EXPECT_NE(r.err.find("cards/" + name + ": " + c.why), std::string::npos)
            << c.what << "\n" << r.err;
      EXPECT_EQ(r.err.find("would be removed"), std::string::npos) << c.what << "\n" << r.err;
      EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows) << c.what << ": run " << run;
      EXPECT_NE(read_file(a_card).find("\r\nTEL:11\r\n"), std::string::npos) << c.what;
      // Left as it is: the same kind of entry, the same size.
      for (const std::string &name : names) {
        struct stat st;
        ASSERT_EQ(lstat((dir.path + "/cards/" + name).c_str(), &st), 0) << c.what;
        char kind = S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p'
                    : S_ISDIR(st.st_mode) ? 'd' : st.st_size > (off_t(16) << 20) ? 'b' : 'f';
        EXPECT_EQ(kind, c.kind == 'x' || c.kind == 'e' ? 'f' : c.kind) << c.what;
        if (kind == 'f') {
          EXPECT_EQ(st.st_size, off_t(kept[name].size())) << c.what;
        }
      }
    }
    // The card readable again: the contact is as the state left it,
    // nothing to do.
    for (const std::string &name : names) {
      const std::string path = dir.path + "/cards/" + name;
      ASSERT_EQ(c.kind == 'd' ? rmdir(path.c_str()) : unlink(path.c_str()), 0) << c.what;
      write_file(path, kept[name]);
    }
    RunResult r = sync(dir.path);
    EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows) << c.what;
    EXPECT_EQ(cards_of(dir.path + "/cards").size(), 3u) << c.what;
  }
}

TEST(SyncFiles, EveryCardNameIsReadWhateverCharactersItHolds) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  const std::vector<std::string> names = {"back\\slash.vcf", "tab\there.vcf", "cr\rhere.vcf",
                                          "lf\nhere.vcf",     "a space.vcf",    "名片.vcf"};
  for (size_t i = 0; i < names.size(); i++)
    write_file(dir.path + "/cards/" + names[i],
               phone_card("u" + std::to_string(i), "P" + std::to_string(i),
                          "1390000000" + std::to_string(i)));
  RunResult r = sync(dir.path, {"-e", "utf-8"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  Rows rows = rows_of(read_file(dir.path + "/file.txt"));
  ASSERT_EQ(rows.size(), names.size());
  std::sort(rows.begin(), rows.end());
  for (size_t i = 0; i < names.size(); i++)
    EXPECT_EQ(rows[i][0], "P" + std::to_string(i)) << names[i];
  // The state holds the names: nothing new, nothing said.
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A change in FILE reaches the card of the LF in its name.
  Rows now = rows_of(read_file(dir.path + "/file.txt"));
  for (auto &row : now)
    if (row[0] == "P3") row[1] = "13911111111";
  write_file(dir.path + "/file.txt", record_file(now));
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(read_file(dir.path + "/cards/lf\nhere.vcf").find("TEL;TYPE=CELL:13911111111\r\n"),
            std::string::npos);
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), names.size());
}

// Sets the modification time of path to seconds from now.
void set_mtime(const std::string &path, long seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SyncFiles, TheTemporariesAKilledSyncLeftGoAndNothingElse) {
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  synced_three(dir.path);
  // Killed at the rename that would put B's new card in place: its
  // temporary stays behind.
  Rows rows = rows_of(read_file(dir.path + "/file.txt"));
  rows[1][1] = "22";
  write_file(dir.path + "/file.txt", record_file(rows));
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
  opt.wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                 "inject=rename,renameat,renameat2:signal=SIGKILL:when=1", "--"};
  opt.argv = {convert_bin(), "--sync", "cards", "file.txt"};
  RunResult r = run_program("", opt);
  ASSERT_TRUE(r.signal == SIGKILL || r.exit_status != 0) << r.err;
  std::vector<std::string> left;
  for (const std::string &name : list_dir(dir.path + "/cards"))
    if (name[0] == '.' && name.find(".vcf.") != std::string::npos) left.push_back(name);
  ASSERT_EQ(left.size(), 1u) << "the killed run left no temporary card";
  // What the run must leave: names like the temporaries' that are not
  // (another suffix, another name, no dot first), one that is not a
  // regular file, and one written after the run began.
  const std::string cards = dir.path + "/cards/";
  write_file(cards + "..addressbook-sync.Ab12Cd", "addressbook-sync 1\n");
  write_file(cards + ".x.vcf.Zz9Zz9", "BEGIN:VCARD\r\n");
  set_mtime(cards + "..addressbook-sync.Ab12Cd", -60);
  set_mtime(cards + ".x.vcf.Zz9Zz9", -60);
  const std::vector<std::string> others = {".x.vcf.tmp", ".notes.txt.Ab12Cd", "x.vcf.Ab12Cd",
                                           ".x.vcf.Ab-2Cd", ".y.vcf.Qw12Er"};
  for (const std::string &name : others) write_file(cards + name, "not ours");
  for (const std::string &name : others) set_mtime(cards + name, -60);
  set_mtime(cards + ".y.vcf.Qw12Er", 3600);  // newer than the run
  ASSERT_EQ(symlink("x.vcf", (cards + ".z.vcf.Ab12Cd").c_str()), 0);
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> after = list_dir(dir.path + "/cards");
  std::vector<std::string> dotted;
  for (const std::string &name : after)
    if (name[0] == '.' && name != ".addressbook-sync") dotted.push_back(name);
  std::vector<std::string> want = {".notes.txt.Ab12Cd", ".x.vcf.Ab-2Cd", ".x.vcf.tmp",
                                   ".y.vcf.Qw12Er", ".z.vcf.Ab12Cd"};
  EXPECT_EQ(dotted, want);
  EXPECT_EQ(read_file(cards + "x.vcf.Ab12Cd"), "not ours");
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows);
  EXPECT_NE(read_file(cards + card_named(dir.path, "B")).find("TEL:22\r\n"), std::string::npos);
}

TEST(SyncFiles, ACardChangedWhileTheSyncRunsIsLeftForTheNext) {
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // The phone's edit of B's card arrives (as vdirsyncer brings it: a
  // new file renamed over the card, or the file written where it is)
  // while the sync has read the card and is about to replace or remove
  // it. The sync reads every card first; then the replacement opens the
  // card to be sure it may write it, and a removal looks at it again:
  // the card's second open is where the other program's write comes.
  const struct {
    const char *what;
    bool removed;   // FILE removed B (otherwise changed its number)
    bool renamed;   // the phone's edit is a new file renamed over the card
    const char *then;  // what the next sync says of the contact
  } kCases[] = {
      {"replaced, the edit renamed over it", false, true, "1 from the directory, 1 to it"},
      {"replaced, the edit written in place", false, false, "1 from the directory, 1 to it"},
      {"removed, the edit written in place", true, false, "removed from file.txt but changed"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    synced_three(dir.path);
    Rows rows = rows_of(read_file(dir.path + "/file.txt"));
    if (c.removed)
      rows.erase(rows.begin() + 1);
    else
      rows[1][1] = "22";
    write_file(dir.path + "/file.txt", record_file(rows));
    const std::string name = card_named(dir.path, "B");
    const std::string card = dir.path + "/cards/" + name;
    const std::string edited = replaced(read_file(card), "END:VCARD", "EMAIL:b@phone.cn\r\nEND:VCARD");
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {convert_bin(), "--sync", dir.path + "/cards", "file.txt"};
    bool paused = false;
    RunResult r = run_paused_after(opt, card, "openat,open", 2, [&] {
      if (c.renamed) {
        write_file(dir.path + "/cards/.phone-tmp", edited);
        EXPECT_EQ(rename((dir.path + "/cards/.phone-tmp").c_str(), card.c_str()), 0);
      } else {
        write_file(card, edited);  // truncated and written, the same file
      }
    }, &paused);
    ASSERT_TRUE(paused) << c.what << ": the sync never opened the card a second time\n"
                        << r.err;
    EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("cards/" + name + ": changed while the sync ran; left for the next sync"),
              std::string::npos)
        << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(card), edited) << c.what;
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows) << c.what;
    // The next sync sees both edits, and the phone's is not lost: FILE's
    // new number and the phone's e-mail are merged; a removal against
    // the phone's edit is a conflict.
    r = sync(dir.path);
    EXPECT_NE(r.err.find(c.then), std::string::npos) << c.what << "\n" << r.err;
    if (c.removed) {
      EXPECT_EQ(read_file(card), edited) << c.what;
    } else {
      EXPECT_EQ(read_file(card), replaced(edited, "TEL:2\r\n", "TEL:22\r\n")) << c.what;
      rows[1][3] = "b@phone.cn";
    }
    EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows) << c.what;
  }
}

TEST(SyncFiles, TheFirstSyncOfADirectoryMadeByTheExportWritesNoCardOverAnother) {
  // The phone lengthened a card beyond what FILE holds: the sync leaves
  // it, its record too, and makes no second card for the record (its UID
  // says it is that record's card).
  TempDir dir;
  const Rows rows = {{"Li Si", "13900000001", "", ""}, {"Wang Wu", "13900000002", "", ""}};
  write_file(dir.path + "/file.txt", record_file(rows));
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  const std::string name = card_named(dir.path, "Li Si");
  ASSERT_NE(name, "");
  const std::string card = dir.path + "/cards/" + name;
  const std::string longer = replaced(read_file(card), "Li Si", "Li Si of the far longer name");
  write_file(card, longer);
  RunResult r = sync(dir.path, {"-e", "utf-8"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("cards/" + name + ": name:"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(card), longer);
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), rows);
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), 2u);
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find(": name:"), std::string::npos) << "named once: " << r.err;
  EXPECT_EQ(read_file(card), longer);
  EXPECT_EQ(cards_of(dir.path + "/cards").size(), 2u);
}

// One step of a story: edits on either side, then a sync, then what
// both sides must hold.
struct Step {
  Rows file;                                          // FILE's records now; {} as they are
  std::vector<std::pair<std::string, std::string>> card;  // the card's text replaced
  std::vector<std::string> args;                      // more arguments of the sync
  int status;                                         // its exit status
  Rows rows;                                          // FILE's records then
  std::vector<std::string> has, lacks;                // lines the card holds, lacks then
  std::string err;                                    // a part of the messages; "" none
};

// A story: FILE (and maybe a card of the phone's) synced once, then the
// steps, the card being the one that holds `card` after the first sync.
// The card keeps its file name throughout, and no card is added.
struct Story {
  const char *what;         // what the story is
  Rows start;               // FILE at first
  std::string phone;        // a card of the phone's at first, "" none
  const char *card;         // what tells the card followed
  std::vector<Step> steps;  // what happens then
};

// The one card in dir holding text, "" when none.
std::string card_holding(const std::string &dir, const std::string &text) {
  for (const auto &c : cards_of(dir))
    if (c.second.find(text) != std::string::npos) return c.first;
  return "";
}

const char kLiSi[] = "李四";

TEST(SyncStory, EachValueGoesBackToItsLineAndEachRecordIsKnownByItsPlace) {
  const std::string photo = "NOTE:met in 2019\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\nEND:VCARD";
  const Rows li = {{kLiSi, "13900139000", "010-1234", "ls@x.org"}};
  const Rows li_swapped = {{kLiSi, "010-1234", "13900139000", "ls@x.org"}};
  const Rows li_edited = {{kLiSi, "010-9999", "13900139000", "ls@x.org"}};
  const Rows abc = {{"Alice", "1001", "", "a@x.org"}, {"Bob", "555", "", "bob@x.org"},
                    {"Carol", "1003", "", "c@x.org"}};
  const Story kStories[] = {
      {"a phone marks its second number preferred, then FILE changes phone 1",
       li, "", "13900139000",
       {{{}, {{"TEL:010-1234", "TEL;TYPE=WORK,PREF:010-1234"}}, {}, 0, li_swapped, {}, {}, ""},
        {li_edited, {}, {}, 0, li_edited,
         {"TEL;TYPE=WORK,PREF:010-9999\r\n", "TEL;TYPE=CELL:13900139000\r\n"}, {"010-1234"},
         ""}}},
      {"4.0's PREF=1 on the second number",
       {}, "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:x\r\nFN:李四\r\nTEL;TYPE=cell:13900139000\r\n"
           "item2.TEL;PREF=1:010-1234\r\nEMAIL:ls@x.org\r\nEND:VCARD\r\n", "UID:x",
       {{li_edited, {}, {}, 0, li_edited,
         {"item2.TEL;PREF=1:010-9999\r\n", "TEL;TYPE=cell:13900139000\r\n"}, {}, ""}}},
      {"PREF on a third number, and an empty TEL line first",
       {}, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:李四\r\nTEL:\r\nTEL:13900139000\r\n"
           "TEL:0755-1\r\nTEL;TYPE=PREF:010-1234\r\nEMAIL:ls@x.org\r\nEND:VCARD\r\n", "UID:x",
       {{{{kLiSi, "010-9999", "13900139000", "ls@x.org"}}, {}, {}, 0,
         {{kLiSi, "010-9999", "13900139000", "ls@x.org"}},
         {"TEL:\r\nTEL:13900139000\r\nTEL:0755-1\r\nTEL;TYPE=PREF:010-9999\r\n"}, {}, ""}}},
      {"PREF on the second e-mail",
       {}, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:李四\r\nTEL:1\r\nEMAIL:a@x.org\r\n"
           "EMAIL;TYPE=INTERNET,PREF:b@x.org\r\nEND:VCARD\r\n", "UID:x",
       {{{{kLiSi, "1", "", "c@x.org"}}, {}, {}, 0, {{kLiSi, "1", "", "c@x.org"}},
         {"EMAIL:a@x.org\r\nEMAIL;TYPE=INTERNET,PREF:c@x.org\r\n"}, {"b@x.org"}, ""}}},
      {"phone 2 emptied in a card of three numbers: only its line goes",
       {}, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:李四\r\nTEL:1\r\nTEL:2\r\nTEL:3\r\n"
           "END:VCARD\r\n", "UID:x",
       {{{{kLiSi, "1", "", ""}}, {}, {}, 0, {{kLiSi, "1", "", ""}},
         {"TEL:1\r\nTEL:3\r\n"}, {"TEL:2"}, ""}}},
      {"a number filled in FILE for a card without TEL, a tel: URI kept, a rename",
       {}, "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:x\r\nFN:Li Lei\r\nEMAIL:l@x.org\r\n"
           "NOTE:n\r\nEND:VCARD\r\n", "UID:x",
       {{{{"Li Lei", "111", "", "l@x.org"}}, {}, {}, 0, {{"Li Lei", "111", "", "l@x.org"}},
         {"EMAIL:l@x.org\r\nNOTE:n\r\nTEL", "111\r\nEND:VCARD"}, {}, ""},
        {{}, {{"TEL;TYPE=voice;PREF=1:111", "TEL;VALUE=uri;TYPE=cell:tel:112"}},
         {}, 0, {{"Li Lei", "112", "", "l@x.org"}}, {}, {}, ""},
        {{{"Li Leilei", "112", "", "l@x.org"}}, {}, {}, 0, {{"Li Leilei", "112", "", "l@x.org"}},
         {"FN:Li Leilei\r\n", "TEL;VALUE=uri;TYPE=cell:tel:112\r\n"}, {"FN:Li Lei\r\n"}, ""},
        {{{"Li Leilei", "113", "", "l@x.org"}}, {}, {}, 0, {{"Li Leilei", "113", "", "l@x.org"}},
         {"TEL;VALUE=uri;TYPE=cell:tel:113\r\n"}, {}, ""}}},
      {"a new name and a new number at once: the same card, photo and note kept",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{}, {{"END:VCARD", photo}}, {}, 0, abc, {}, {}, ""},
        {{abc[0], {"Robert", "556", "557", "bob@x.org"}, abc[2]}, {}, {}, 0,
         {abc[0], {"Robert", "556", "557", "bob@x.org"}, abc[2]},
         {"FN;CHARSET=UTF-8:Robert\r\n", "TEL", ":556\r\n", ":557\r\n", "NOTE:met in 2019\r\n",
          "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n"},
         {"Bob"}, ""}}},
      {"renamed on the phone while FILE changes another field",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{abc[0], {"Bob", "555", "", "b2@x.org"}, abc[2]},
         {{"FN;CHARSET=UTF-8:Bob", "FN:Bobby"}}, {}, 0,
         {abc[0], {"Bobby", "555", "", "b2@x.org"}, abc[2]}, {"FN:Bobby\r\n", "b2@x.org"}, {}, ""}}},
      {"two who share a number, both renamed in FILE while the phone gives her an e-mail",
       {{"Li Lei", "111", "", ""}, {"Han Meimei", "111", "", ""}}, "", "FN;CHARSET=UTF-8:Han",
       {{{{"Li Lei 2", "111", "", ""}, {"Han Meimei 2", "111", "", ""}},
         {{"END:VCARD", "EMAIL:h@x.org\r\nEND:VCARD"}}, {"--prefer", "file"}, 0,
         {{"Li Lei 2", "111", "", ""}, {"Han Meimei 2", "111", "", "h@x.org"}},
         {"FN;CHARSET=UTF-8:Han Meimei 2\r\n", "EMAIL:h@x.org\r\n"}, {"Li Lei"}, ""}}},
      {"two unknown to the state who share only a number are two contacts",
       {{"Li Lei", "111", "", ""}},
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Han Meimei\r\nTEL:111\r\n"
       "EMAIL:h@x.org\r\nEND:VCARD\r\n", "UID:x",
       {{{}, {}, {}, 0, {{"Li Lei", "111", "", ""}, {"Han Meimei", "111", "", "h@x.org"}},
         {"FN:Han Meimei\r\n"}, {"Li Lei"}, ""}}},
      {"the phone's new e-mail and FILE's new phone 2 both arrive",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{abc[0], {"Bob", "555", "666", "bob@x.org"}, abc[2]},
         {{"bob@x.org", "robert@x.org"}}, {}, 0,
         {abc[0], {"Bob", "555", "666", "robert@x.org"}, abc[2]}, {":666\r\n", "robert@x.org"},
         {}, ""}}},
      {"a conflict settled by --prefer dir keeps FILE's other edits",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{abc[0], {"Bob", "555", "666", "b@file.org"}, abc[2]},
         {{"bob@x.org", "b@dir.org"}}, {}, 1,
         {abc[0], {"Bob", "555", "666", "b@file.org"}, abc[2]}, {":666\r\n", "b@dir.org"},
         {"b@file.org"},
         "addressbook-convert: Bob (cards/CARD): e-mail: b@file.org in file.txt, b@dir.org in "
         "the directory; left as it is (--prefer file or --prefer dir settles it)\n"},
        {{}, {}, {}, 1, {abc[0], {"Bob", "555", "666", "b@file.org"}, abc[2]}, {"b@dir.org"}, {},
         "e-mail: b@file.org in file.txt, b@dir.org in the directory"},
        {{}, {}, {"--prefer", "dir"}, 0, {abc[0], {"Bob", "555", "666", "b@dir.org"}, abc[2]},
         {":666\r\n", "b@dir.org"}, {"b@file.org"}, ""}}},
      {"--prefer dir settles the conflicting field alone",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{abc[0], {"Bob", "555", "666", "b@file.org"}, abc[2]},
         {{"bob@x.org", "b@dir.org"}}, {"--prefer", "dir"}, 0,
         {abc[0], {"Bob", "555", "666", "b@dir.org"}, abc[2]}, {":666\r\n", "b@dir.org"},
         {"b@file.org"}, ""}}},
      {"--prefer file settles the conflicting field alone",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{abc[0], {"Bob", "556", "", "b@file.org"}, abc[2]},
         {{"bob@x.org", "b@dir.org"}, {"END:VCARD", "NOTE:n\r\nTEL;TYPE=HOME:777\r\nEND:VCARD"}},
         {"--prefer", "file"}, 0, {abc[0], {"Bob", "556", "777", "b@file.org"}, abc[2]},
         {":556\r\n", "TEL;TYPE=HOME:777\r\n", "b@file.org"}, {"b@dir.org"}, ""}}},
      {"a tab in a field of FILE outlives the phone's edit of another",
       {{"Tab", "2\t3", "", ""}}, "", "FN;CHARSET=UTF-8:Tab",
       {{{}, {{"END:VCARD", "EMAIL:t@x.org\r\nEND:VCARD"}}, {}, 0, {{"Tab", "2\t3", "", "t@x.org"}},
         {}, {}, ""},
        {{}, {{"t@x.org", "u@x.org"}}, {}, 0, {{"Tab", "2\t3", "", "u@x.org"}}, {}, {}, ""}}},
      {"most known places changed both name and number: refused without --force",
       abc, "", "FN;CHARSET=UTF-8:Bob",
       {{{{"X", "1", "", "a@x.org"}, {"Y", "2", "", "bob@x.org"}, abc[2]}, {}, {}, 1,
         {{"X", "1", "", "a@x.org"}, {"Y", "2", "", "bob@x.org"}, abc[2]}, {"FN;CHARSET=UTF-8:Bob"},
         {}, "file.txt: 2 of the 3 records the last sync knew changed both"},
        {{}, {}, {"--force"}, 0, {{"X", "1", "", "a@x.org"}, {"Y", "2", "", "bob@x.org"}, abc[2]},
         {"FN;CHARSET=UTF-8:Y"}, {}, ""}}},
  };
  for (const Story &story : kStories) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
    if (!story.start.empty()) write_file(dir.path + "/file.txt", record_file(story.start));
    if (!story.phone.empty()) write_file(dir.path + "/cards/phone.vcf", story.phone);
    RunResult r = sync(dir.path, {"-e", "utf-8"});
    ASSERT_EQ(r.exit_status, 0) << story.what << "\n" << r.err;
    const std::string name = card_holding(dir.path + "/cards", story.card);
    ASSERT_NE(name, "") << story.what;
    const size_t cards = cards_of(dir.path + "/cards").size();
    const std::string card = dir.path + "/cards/" + name;
    int n = 0;
    for (const Step &step : story.steps) {
      std::string what = std::string(story.what) + ", step " + std::to_string(++n);
      if (!step.file.empty()) write_file(dir.path + "/file.txt", record_file(step.file));
      std::string text = read_file(card);
      for (const auto &e : step.card) text = replaced(text, e.first, e.second);
      write_file(card, text);
      r = sync(dir.path, step.args);
      EXPECT_EQ(r.exit_status, step.status) << what << "\n" << r.err;
      if (step.err.empty())
        EXPECT_EQ(r.err.find("addressbook-convert:"), std::string::npos) << what << "\n" << r.err;
      else
        EXPECT_NE(r.err.find(replaced(step.err, "CARD", name)), std::string::npos)
            << what << "\n" << r.err;
      EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")), step.rows) << what;
      ASSERT_EQ(access(card.c_str(), F_OK), 0) << what << ": the card is gone";
      text = read_file(card);
      for (const std::string &line : step.has)
        EXPECT_NE(text.find(line), std::string::npos) << what << ": " << line << "\n" << text;
      for (const std::string &line : step.lacks)
        EXPECT_EQ(text.find(line), std::string::npos) << what << ": " << line << "\n" << text;
      EXPECT_EQ(cards_of(dir.path + "/cards").size(), cards) << what;
    }
    // Settled: the next sync finds nothing to do.
    if (story.steps.back().status == 0) {
      r = sync(dir.path);
      EXPECT_EQ(r.exit_status, 0) << story.what << ", once more\n" << r.err;
      EXPECT_EQ(r.err, "") << story.what << ", once more";
    }
  }
}

std::string sha1_hex(const std::string &s) {
  unsigned char d[20];
  sha1(s.data(), s.size(), d);
  std::string hex;
  for (unsigned char b : d) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

TEST(Sync, AStateOfTheOldVersionIsReadAndRewrittenInTheNew) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Bob", "555", "", "b@x.org"}}));
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nFN:Bob\r\nTEL:555\r\n"
                           "EMAIL:b@x.org\r\nNOTE:kept\r\nEND:VCARD\r\n";
  write_file(dir.path + "/cards/b.vcf", card);
  // The digest of the card's values then: Bob, 555, nothing, b@x.org.
  std::string values = std::string("Bob") + '\0' + "555" + '\0' + '\0' + "b@x.org" + '\0';
  write_file(dir.path + "/cards/.addressbook-sync",
             "addressbook-sync 1\nb.vcf\t" + sha1_hex(values) + "\tBob\t555\t\tb@x.org\n");
  write_file(dir.path + "/file.txt", record_file({{"Bob", "556", "", "b@x.org"}}));
  RunResult r = sync(dir.path, {"-e", "utf-8"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path + "/cards/b.vcf"), replaced(card, "TEL:555", "TEL:556"));
  std::string state = read_file(dir.path + "/cards/.addressbook-sync");
  EXPECT_EQ(state.substr(0, 19), "addressbook-sync 2\n") << state;
  EXPECT_NE(state.find("\n1\tb.vcf\t"), std::string::npos) << state;
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(Sync, AMissingOrAnotherFileIsRefusedAndFilesEncodingIsKept) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Li Si", "1", "", ""}}));
  ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
  std::map<std::string, std::string> cards = cards_of(dir.path + "/cards");
  // A mistyped FILE: refused, --force or not, nothing made or removed.
  for (bool force : {false, true}) {
    std::vector<std::string> args = {"--sync", "cards"};
    if (force) args.push_back("--force");
    args.push_back("flie.txt");
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 1) << force;
    EXPECT_EQ(r.err, "addressbook-convert: flie.txt: no such file; the last sync of cards paired 1 "
                     "contacts with file.txt\n");
    EXPECT_EQ(access((dir.path + "/flie.txt").c_str(), F_OK), -1);
    EXPECT_EQ(cards_of(dir.path + "/cards"), cards);
  }
  // Another FILE: refused unless --force.
  write_file(dir.path + "/other.txt", record_file({{"Wang Wu", "2", "", ""}}));
  RunResult r = convert({"--sync", "cards", "other.txt"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("other.txt: not the file the last sync paired; --force allows it"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(cards_of(dir.path + "/cards"), cards);

  // FILE's encoding is the state's: a GBK FILE of ASCII records (which
  // any encoding reads) takes the phone's Chinese name in GBK.
  TempDir gbk;
  write_file(gbk.path + "/file.txt", record_file({{"Li Si", "1", "", ""}}));
  ASSERT_EQ(sync(gbk.path, {"-e", "gbk"}).exit_status, 0);
  const std::string card = gbk.path + "/cards/" + cards_of(gbk.path + "/cards").begin()->first;
  write_file(card, replaced(read_file(card), "FN;CHARSET=UTF-8:Li Si", "FN:李四"));
  r = sync(gbk.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(gbk.path + "/file.txt").substr(0, 4), to_gbk("李四"));

  // An address book that saved FILE in UTF-8 (a character GBK cannot
  // read): taken, said once, remembered.
  write_file(gbk.path + "/file.txt", record_file({{"中", "1", "", ""}}));
  for (int run = 0; run < 2; run++) {
    r = sync(gbk.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("file.txt: now reads only as UTF-8, not as GBK") != std::string::npos,
              run == 0)
        << r.err;
  }
  EXPECT_NE(read_file(card).find(":中\r\n"), std::string::npos) << read_file(card);

  // A close guess is said at the first sync, as the address book says
  // it, and not again: the state remembers the encoding.
  TempDir close;
  write_file(close.path + "/file.txt", record_file({{"Ян", "1", "", ""}}));
  for (int run = 0; run < 2; run++) {
    r = sync(close.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("file.txt: the encoding is hard to tell; read as") != std::string::npos,
              run == 0)
        << r.err;
  }
}

TEST(Sync, ADryRunNamesEachChangeAndWritesNothing) {
  TempDir dir;
  write_file(dir.path + "/file.txt",
             record_file({{"Li Si", "1", "010-1", ""}, {"Wang Wu", "2", "", ""}}));
  ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
  write_file(dir.path + "/file.txt",
             record_file({{"Li Si", "1", "010-5555", ""}, {"Wang Wu", "2", "", ""}}));
  for (const auto &c : cards_of(dir.path + "/cards"))
    if (c.second.find("Wang Wu") != std::string::npos)
      write_file(dir.path + "/cards/" + c.first,
                 replaced(c.second, "END:VCARD", "EMAIL:w@x.org\r\nEND:VCARD"));
  write_file(dir.path + "/cards/new.vcf", phone_card("n", "Zhao Liu", "3"));
  std::string file = read_file(dir.path + "/file.txt");
  std::map<std::string, std::string> cards = cards_of(dir.path + "/cards");
  std::string state = read_file(dir.path + "/cards/.addressbook-sync");
  RunResult r = sync(dir.path, {"--dry-run"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find(" ⇄ "), std::string::npos) << "a dry run changed nothing: " << r.err;
  std::vector<std::string> said;
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    size_t cr = end > at && r.out[end - 1] == '\r' ? 1 : 0;  // Windows' line ends
    said.push_back(r.out.substr(at, end - at - cr));
    at = end + 1;
  }
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"Li Si: phone 2 010-5555 → the directory",
                                            "Wang Wu: e-mail w@x.org → file.txt",
                                            "Zhao Liu: a new record → file.txt"}))
      << r.out;
  EXPECT_EQ(read_file(dir.path + "/file.txt"), file);
  EXPECT_EQ(cards_of(dir.path + "/cards"), cards);
  EXPECT_EQ(read_file(dir.path + "/cards/.addressbook-sync"), state);
  // The real run does what the dry one named.
  r = sync(dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt")),
            (Rows{{"Li Si", "1", "010-5555", ""}, {"Wang Wu", "2", "", "w@x.org"},
                  {"Zhao Liu", "3", "0755-1111", ""}}));
}

TEST(Sync, ACardUnchangedSinceTheLastSyncIsNotReadAgain) {
  if (under_wine()) GTEST_SKIP() << "strace follows the Linux program's opens";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Li Si", "1", "", ""}}));
  ASSERT_EQ(mkdir((dir.path + "/cards").c_str(), 0700), 0);
  write_file(dir.path + "/cards/p.vcf", phone_card("p", "Wang Wu", "2"));
  ASSERT_EQ(sync(dir.path, {"-e", "utf-8"}).exit_status, 0);
  const std::string long_card = phone_card("l", "A name of far more than nineteen bytes", "9");
  write_file(dir.path + "/cards/long.vcf", long_card);
  // The reads of the card, as strace sees them.
  auto reads = [&](const char *card = "p.vcf") {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};
    opt.wrapper = {"strace", "-qq", "-o", dir.path + "/../reads.trace", "-e", "trace=read", "-P",
                   dir.path + "/cards/" + card, "--"};
    opt.argv = {convert_bin(), "--sync", "cards", "file.txt"};
    RunResult r = run_program("", opt);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string trace = read_file(dir.path + "/../reads.trace");
    remove((dir.path + "/../reads.trace").c_str());
    return std::count(trace.begin(), trace.end(), '\n');
  };
  // Read while its times are not older than the state's run; then not,
  // nor is a card FILE cannot hold.
  reads();
  EXPECT_EQ(reads(), 0);
  EXPECT_EQ(reads("long.vcf"), 0);
  // Changed (the same size, the same content even): read again.
  age(dir.path + "/cards/p.vcf");
  EXPECT_GT(reads(), 0);
  // A change of the phone's while unread is still found.
  reads();
  write_file(dir.path + "/cards/p.vcf",
             replaced(read_file(dir.path + "/cards/p.vcf"), "TEL;TYPE=CELL:2", "TEL;TYPE=CELL:7"));
  EXPECT_GT(reads(), 0);
  EXPECT_EQ(rows_of(read_file(dir.path + "/file.txt"))[1][1], "7");
  // FILE changed: an unread card is read to be edited.
  reads();
  EXPECT_EQ(reads(), 0);
  write_file(dir.path + "/file.txt",
             record_file({{"Li Si", "1", "", ""}, {"Wang Wu", "8", "0755-1111", ""}}));
  reads();
  EXPECT_NE(read_file(dir.path + "/cards/p.vcf").find("TEL;TYPE=CELL:8\r\n"), std::string::npos);
  EXPECT_NE(read_file(dir.path + "/cards/p.vcf").find("PHOTO;"), std::string::npos);
}

TEST(Sync, ItsSummaryInAGbkConsoleIsGbk) {
  // Every character of the summary's words is one GBK holds (a
  // translation GBK cannot hold falls back to the English, in UTF-8).
  if (under_wine()) GTEST_SKIP() << "the locale's name counts on Linux";
  if (gbk_console().empty()) SKIP_FOR_WANT_OF("no GBK locale can be made here");
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({{"Li", "1", "", ""}}));
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = gbk_console();
  opt.env.push_back("LANGUAGE=zh_CN");
  opt.argv = {convert_bin(), "--sync", "cards", "-e", "utf-8", "file.txt"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, to_gbk("file.txt 与 cards：1 个写入目录\n"));
}

TEST(Sync, ItsMessagesAndTheirReasonsAreInTheUsersLanguage) {
  if (under_wine()) GTEST_SKIP() << "the locale's name counts on Linux";
  TempDir dir;
  write_file(dir.path + "/通讯录.dat", record_file({{"李四", "1", "", "li@x.org"}}));
  ASSERT_EQ(convert({"--sync", "cards", "-e", "utf-8", "通讯录.dat"}, dir.path).exit_status, 0);
  const std::string card = dir.path + "/cards/" + cards_of(dir.path + "/cards").begin()->first;
  write_file(card, replaced(read_file(card), "li@x.org", "lee@x.org"));
  write_file(dir.path + "/通讯录.dat", record_file({{"李四", "1", "", "li@y.org"}}));
  write_file(dir.path + "/cards/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\n");
  RunOptions opt;
  opt.cwd = dir.path;
  opt.env = {"LANG=zh_CN.UTF-8"};
  opt.argv = {convert_bin(), "--sync", "cards", "通讯录.dat"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("cards/broken.vcf: 名片缺少 END:VCARD；不是本程序能读的名片，保持原样\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("addressbook-convert: 李四 (" + card.substr(dir.path.size() + 1) +
                       "): 电子邮件：li@y.org（通讯录.dat 中），lee@x.org（目录中）；保持原样"
                       "（--prefer file 或 --prefer dir 可以解决）\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
