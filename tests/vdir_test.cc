// addressbook-convert -f vdir: a card per file, read by vobject and khard,
// synced through a real CardDAV server (Radicale) by vdirsyncer, and kept
// in step with the records from run to run; and --sync, both ways, with a
// "phone" that shares the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "platform.h"
#include "support.h"
#include "version.h"
#include "write/card_file.h"

namespace {

const std::string kProdid = "PRODID:-//addressbook//addressbook-convert " ADDRESSBOOK_VERSION "//EN\r\n";

const std::vector<std::vector<std::string>> kRows = {
    {"张三", "13812345678", "010-12345678", "zhang@例.cn"},
    {"a,b;c\"d\\e", "+8613800138000", "", "x;y@q.cn"},
    {"Nineteen-bytes-name", "12345678901234", "98765432109876", "nineteen12@bytes.cn"},
};

// The cards of the -f vcard stream of the records in dir's file.txt, by
// their UUID, each with the PRODID line after VERSION: what the card
// files must hold.
std::map<std::string, std::string> stream_cards(const std::string &dir) {
  std::string s = convert({"-f", "vcard"}, dir).out;
  std::map<std::string, std::string> cards;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find("END:VCARD\r\n", at) + 11;
    std::string card = s.substr(at, end - at);
    card.insert(card.find("\r\n") + 2 + std::string("VERSION:3.0\r\n").size(), kProdid);
    size_t uid = card.find("UID:urn:uuid:") + 13;
    cards[card.substr(uid, 36)] = card;
    at = end;
  }
  return cards;
}

// The regular files of dir with their bytes.
std::map<std::string, std::string> files_of(const std::string &dir) {
  std::map<std::string, std::string> files;
  struct stat st;
  for (const std::string &name : list_dir(dir))
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files[name] = read_file(dir + "/" + name);
  return files;
}

TEST(Vdir, ACardPerRecordAsTheVcardWriterWritesIt) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(kRows));
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  struct stat st;
  ASSERT_EQ(stat((dir.path + "/cards").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::map<std::string, std::string> want;
  for (const auto &c : stream_cards(dir.path)) want[c.first + ".vcf"] = c.second;
  EXPECT_EQ(want.size(), kRows.size());
  EXPECT_EQ(files_of(dir.path + "/cards"), want);

  // Real readers: vobject reads every card as the stream's, and khard
  // lists every number with its name.
  REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
  std::string cards = read_back("vdir", dir.path + "/cards");
  write_file(dir.path + "/all.vcf", convert({"-f", "vcard"}, dir.path).out);
  std::string stream = read_back("vcard", dir.path + "/all.vcf");
  std::vector<std::string> got, expected;
  for (size_t at = 0; at < cards.size(); at = cards.find('\n', at) + 1) {
    std::string line = cards.substr(at, cards.find('\n', at) - at);
    size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    EXPECT_EQ(line.substr(tab + 1, tab2 - tab - 1), kProdid.substr(7, kProdid.size() - 9));
    got.push_back(line.substr(tab2 + 1));
  }
  for (size_t at = 0; at < stream.size(); at = stream.find('\n', at) + 1) {
    std::string line = stream.substr(at, stream.find('\n', at) - at);
    size_t uid_end = line.find('\t', line.find('\t') + 1);  // drop the expected UID
    expected.push_back(line.substr(0, uid_end) + line.substr(line.find('\t', uid_end + 1)));
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  REQUIRE_WORKING("khard", "command -v khard");
  write_file(dir.path + "/khard.conf", "[addressbooks]\n[[cards]]\npath = " + dir.path +
                                           "/cards\n[general]\neditor = /bin/true\n"
                                           "merge_editor = /bin/true\n"
                                           "[contact table]\ndisplay = formatted_name\n");
  std::string listed = shell_transcript("HOME='" + dir.path + "' khard -c '" + dir.path +
                                    "/khard.conf' phone --parsable");
  for (const auto &row : kRows) {
    for (int k : {1, 2}) {
      if (row[k].empty()) continue;
      EXPECT_NE(listed.find(row[k] + "\t" + row[0] + "\t"), std::string::npos)
          << row[k] << " in\n" << listed;
    }
  }
}

TEST(Vdir, OnlyChangedCardsAreWrittenAndOnlyOursRemoved) {
  TempDir dir;
  const std::string cards = dir.path + "/cards";
  write_file(dir.path + "/file.txt", record_file(kRows));
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  std::map<std::string, std::string> first = files_of(cards);
  // Files that are not ours: another program's card under a name like
  // ours, a card without PRODID, a name of another form. And one of ours
  // from another version whose record is gone.
  const std::string theirs = "0badcafe-0000-5000-8000-000000000000.vcf";
  const std::string bare = "11111111-1111-5111-8111-111111111111.vcf";
  const std::string old_ours = "22222222-2222-5222-8222-222222222222.vcf";
  write_file(cards + "/" + theirs,
             "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Other//EN\r\nFN:x\r\nEND:VCARD\r\n");
  write_file(cards + "/" + bare, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:y\r\nEND:VCARD\r\n");
  write_file(cards + "/notes.vcf", "PRODID:-//addressbook//addressbook-convert 1.1.0//EN\r\n");
  write_file(cards + "/" + old_ours,
             "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//addressbook//addressbook-convert "
             "0.9.0//EN\r\nFN:z\r\nEND:VCARD\r\n");
  for (const std::string &name : list_dir(cards)) age(cards + "/" + name);
  std::map<std::string, time_t> aged;
  for (const std::string &name : list_dir(cards)) aged[name] = mtime(cards + "/" + name);

  // The same records again: no card is rewritten; the old version's gone
  // card is removed, the others' files stay.
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  std::map<std::string, std::string> second = files_of(cards);
  EXPECT_EQ(second.count(old_ours), 0u);
  for (const auto &f : first) {
    EXPECT_EQ(second[f.first], f.second) << f.first;
    EXPECT_EQ(mtime(cards + "/" + f.first), aged[f.first]) << f.first << " was rewritten";
  }
  for (const std::string &name : {theirs, bare, std::string("notes.vcf")})
    EXPECT_EQ(mtime(cards + "/" + name), aged[name]) << name;
  EXPECT_EQ(second.size(), first.size() + 3);

  // The last record gone, the first changed: its card is rewritten, the
  // last one's removed, the middle one's left alone.
  std::vector<std::vector<std::string>> fewer = {kRows[0], kRows[1]};
  fewer[0][3] = "new@例.cn";
  write_file(dir.path + "/file.txt", record_file(fewer));
  std::map<std::string, std::string> want = stream_cards(dir.path);
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  std::map<std::string, std::string> third = files_of(cards);
  EXPECT_EQ(third.size(), 5u);
  size_t unchanged = 0;
  for (const auto &c : want) {
    EXPECT_EQ(third[c.first + ".vcf"], c.second);
    if (first.count(c.first + ".vcf") != 0) {
      bool same = first[c.first + ".vcf"] == c.second;
      EXPECT_EQ(mtime(cards + "/" + c.first + ".vcf") == aged[c.first + ".vcf"], same) << c.first;
      unchanged += same;
    }
  }
  EXPECT_EQ(unchanged, 1u);
  for (const std::string &name : {theirs, bare, std::string("notes.vcf")})
    EXPECT_EQ(third.count(name), 1u) << name;
}

TEST(Vdir, ACardThatCannotBeWrittenSaysWhy) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(kRows));
  write_file(dir.path + "/cards", "a file, not a directory");
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "addressbook-convert: cards: Not a directory\n");
  EXPECT_EQ(read_file(dir.path + "/cards"), "a file, not a directory");
}

TEST(Vdir, TheMissingDirectoriesAboveAreMadeAsMkdirPMakesThem) {
  const struct {
    const char *output;  // -o
    const char *made;    // the directories that must be there after, each 0700
    const char *error;   // standard error, "" when it worked
  } kCases[] = {
      {"contacts/book", "contacts contacts/book", ""},
      {"a/b/c/cards/", "a a/b a/b/c a/b/c/cards", ""},
      {"a//b", "a a/b", ""},
      {"there/cards", "there/cards", ""},  // "there" is made beforehand, 0755
      {"plain/cards", "", "addressbook-convert: plain/cards: Not a directory\n"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/file.txt", record_file(kRows));
    ASSERT_EQ(mkdir((dir.path + "/there").c_str(), 0755), 0);
    write_file(dir.path + "/plain", "a file");
    RunResult r = convert({"-f", "vdir", "-o", c.output}, dir.path);
    EXPECT_EQ(r.err, c.error) << c.output;
    EXPECT_EQ(r.exit_status, c.error[0] == '\0' ? 0 : 1) << c.output;
    std::string made = c.made;
    for (size_t at = 0; at < made.size();) {
      size_t end = made.find(' ', at);
      if (end == std::string::npos) end = made.size();
      std::string sub = made.substr(at, end - at);
      at = end + 1;
      struct stat st;
      ASSERT_EQ(stat((dir.path + "/" + sub).c_str(), &st), 0) << c.output << ": " << sub;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.output << ": " << sub;
    }
    std::string cards = dir.path + "/" + c.output;
    if (c.error[0] == '\0') {
      EXPECT_EQ(list_dir(cards).size(), kRows.size()) << c.output;
    }
  }
  // The example of the manual page and the sync's chapter: a path from $HOME.
  TempDir home;
  write_file(home.path + "/file.txt", record_file(kRows));
  ASSERT_EQ(shell_transcript("cd '" + home.path + "' && export HOME='" + home.path + "' && '" +
                             convert_bin() + "' -f vdir -o ~/contacts/book"),
            "");
  EXPECT_EQ(list_dir(home.path + "/contacts/book").size(), kRows.size());
}

// The file name of the card of each record of dir's file.txt, in order.
std::vector<std::string> card_names(const std::string &dir) {
  std::string s = convert({"-f", "vcard"}, dir).out;
  std::vector<std::string> names;
  for (size_t at = s.find("UID:urn:uuid:"); at != std::string::npos;
       at = s.find("UID:urn:uuid:", at + 1))
    names.push_back(s.substr(at + 13, 36) + ".vcf");
  return names;
}

// What kind of entry path is, links not followed: 'l', 'p', 'f', 'd', or
// '-' when there is none.
char entry_kind(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return '-';
  return S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p' : S_ISDIR(st.st_mode) ? 'd' : 'f';
}

TEST(Vdir, ALinkOrAFifoNamedAsACardIsNeverFollowed) {
  // Wine shows a Unix link as the file it leads to, never as a reparse
  // point, so the .exe cannot tell one there.
  if (under_wine()) GTEST_SKIP() << "Wine hides what a Unix link is";
  // Two records' cards are there; the third record's card is to come.
  // Planted under its name (the run then writes and removes nothing) or
  // under another card's name (the run goes on): a link out of the
  // directory to a file of the user's that holds a card of ours, a link
  // to such a file that is not there yet, a FIFO, a directory.
  const struct {
    const char *what;
    char kind;       // 'l' a link to ../victim/precious.txt, 'n' a link to a
                     // missing file, 'p' a FIFO, 'd' a directory
    bool at_record;  // under the third record's card name
  } kCases[] = {
      {"a link at a record's card", 'l', true},
      {"a link at another card", 'l', false},
      {"a dangling link at a record's card", 'n', true},
      {"a FIFO at a record's card", 'p', true},
      {"a FIFO at another card", 'p', false},
      {"a directory at another card", 'd', false},
  };
  const std::string other = "33333333-3333-5333-8333-333333333333.vcf";
  for (const auto &c : kCases) {
    TempDir dir;
    const std::string cards = dir.path + "/cards";
    ASSERT_EQ(mkdir((dir.path + "/victim").c_str(), 0700), 0);
    const std::string precious = dir.path + "/victim/precious.txt";
    write_file(dir.path + "/file.txt", record_file(kRows));
    const std::string name = c.at_record ? card_names(dir.path)[2] : other;
    // The card a link would have been read as ours through.
    std::string ours = stream_cards(dir.path).begin()->second;
    if (c.kind == 'l') write_file(precious, ours);
    write_file(dir.path + "/file.txt", record_file({kRows[0], kRows[1]}));
    ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0) << c.what;
    std::map<std::string, std::string> before = files_of(cards);
    const std::string planted = cards + "/" + name;
    int made = c.kind == 'p'   ? mkfifo(planted.c_str(), 0600)
               : c.kind == 'd' ? mkdir(planted.c_str(), 0700)
                               : symlink("../victim/precious.txt", planted.c_str());
    ASSERT_EQ(made, 0) << c.what;
    write_file(dir.path + "/file.txt", record_file(kRows));
    RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
    const std::string said = "addressbook-convert: cards: " + name + ": not a regular file, left as it is";
    if (c.at_record) {
      EXPECT_EQ(r.exit_status, 1) << c.what;
      EXPECT_EQ(r.err, said + "; no card was written or removed\n") << c.what;
    } else {
      EXPECT_EQ(r.exit_status, 0) << c.what;
      EXPECT_EQ(r.err, said + "\n") << c.what;
    }
    EXPECT_EQ(entry_kind(planted), c.kind == 'n' ? 'l' : c.kind) << c.what;
    EXPECT_EQ(entry_kind(precious), c.kind == 'l' ? 'f' : '-') << c.what;
    EXPECT_EQ(read_file(precious), c.kind == 'l' ? ours : "") << c.what;
    // The third record's card written only when nothing holds its name.
    std::map<std::string, std::string> after = files_of(cards);
    after.erase(name);
    const std::string third = card_names(dir.path)[2];
    if (!c.at_record) before[third] = stream_cards(dir.path)[third.substr(0, 36)];
    EXPECT_EQ(after, before) << c.what;
  }
}

TEST(Vdir, ALargeSparseFileNamedAsACardIsNotReadWhole) {
  // 4 GiB that take no room on disk, another program's (no PRODID of
  // ours): under another card's name or under a record's card name, left
  // alone after a look at its head, the latter named.
  TempDir dir;
  const std::string cards = dir.path + "/cards";
  write_file(dir.path + "/file.txt", record_file(kRows));
  std::vector<std::string> names = card_names(dir.path);
  ASSERT_EQ(mkdir(cards.c_str(), 0700), 0);
  const std::string other = cards + "/44444444-4444-5444-8444-444444444444.vcf";
  const off_t size = off_t(4) << 30;
  for (const std::string &path : {other, cards + "/" + names[0]}) {
    write_file(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
  }
  RunResult small = convert({"-f", "vcard"}, dir.path);
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find(names[0] + ": a card this program did not write, left as it is"),
            std::string::npos)
      << r.err;
  EXPECT_LT(r.max_rss_kb - small.max_rss_kb, 64 * 1024)
      << "vcard " << small.max_rss_kb << " KiB, vdir " << r.max_rss_kb << " KiB";
  std::map<std::string, std::string> want = stream_cards(dir.path);
  for (const std::string &path : {other, cards + "/" + names[0]}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size) << path;
  }
  EXPECT_EQ(read_file(cards + "/" + names[1]), want[names[1].substr(0, 36)]);
}

TEST(Vdir, RemovingMostCardsNeedsForce) {
  const std::vector<std::vector<std::string>> four = {
      kRows[0], kRows[1], kRows[2], {"Four", "13900000004", "", "four@q.cn"}};
  // A card's name comes from its record's place, name and first number.
  std::vector<std::vector<std::string>> renumbered = four;
  for (auto &row : renumbered) row[1].back() = row[1].back() == '9' ? '0' : '9';
  const struct {
    const char *what;
    std::vector<std::vector<std::string>> rows;  // the records of the second run
    bool force;                                  // --force given
    size_t gone;                                 // cards of ours no record makes
    bool refused;                                // the run changes nothing
  } kCases[] = {
      {"an emptied file", {}, false, 4, true},
      {"an emptied file, forced", {}, true, 4, false},
      {"every record emptied in place", std::vector<std::vector<std::string>>(4, {"", "", "", ""}),
       false, 4, true},
      {"three of four gone", {four[0]}, false, 3, true},
      {"four gone, one new", {renumbered[0]}, false, 4, true},
      {"half gone", {four[0], four[1]}, false, 2, false},
      {"all replaced by new ones", renumbered, false, 4, false},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    const std::string cards = dir.path + "/cards";
    write_file(dir.path + "/file.txt", record_file(four));
    ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0) << c.what;
    // And a card of someone else's, never counted or removed.
    const std::string theirs = "0badcafe-0000-5000-8000-000000000000.vcf";
    write_file(cards + "/" + theirs, "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Other//EN\r\nEND:VCARD\r\n");
    std::map<std::string, std::string> before = files_of(cards);
    write_file(dir.path + "/file.txt", record_file(c.rows));
    std::vector<std::string> args = {"-f", "vdir", "-o", "cards"};
    if (c.force) args.push_back("--force");
    RunResult r = convert(args, dir.path);
    std::map<std::string, std::string> after = files_of(cards);
    size_t kept = 0;
    for (const auto &f : before) kept += after.count(f.first);
    if (c.refused) {
      EXPECT_EQ(r.exit_status, 1) << c.what;
      EXPECT_EQ(r.err, "addressbook-convert: cards: " + std::to_string(c.gone) +
                           " of its 4 cards would be removed, more than half; --force allows "
                           "it (no card was written or removed)\n") << c.what;
      EXPECT_EQ(after, before) << c.what;
      continue;
    }
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(before.size() - kept, c.gone) << c.what;
    std::map<std::string, std::string> want;
    for (const auto &card : stream_cards(dir.path)) want[card.first + ".vcf"] = card.second;
    want[theirs] = before[theirs];
    EXPECT_EQ(after, want) << c.what;
  }
}

TEST(Vdir, ACardIsRewrittenWhenItsBytesChangeThoughNotItsLength) {
  // The second number and the e-mail edited to others of the same
  // length: the card keeps its name and its size, not its bytes.
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(kRows));
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  std::vector<std::vector<std::string>> edited = kRows;
  edited[2][2] = "98765432109877";
  edited[2][3] = "nineteen13@bytes.cn";
  write_file(dir.path + "/file.txt", record_file(edited));
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::map<std::string, std::string> want;
  for (const auto &c : stream_cards(dir.path)) want[c.first + ".vcf"] = c.second;
  EXPECT_EQ(files_of(dir.path + "/cards"), want);
}

TEST(Vdir, ACardIsOursOnlyByItsOwnProdidLine) {
  // Cards under names no record makes: ours are removed, the others'
  // stay, however our PRODID appears in them.
  const std::string prodid = "PRODID:-//addressbook//addressbook-convert 0.9.0//EN";
  const std::string begin = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  const struct {
    const char *what;
    std::string card;
    bool ours;
  } kCases[] = {
      {"our line", begin + prodid + "\r\nFN:a\r\nEND:VCARD\r\n", true},
      {"our line folded", begin + "PRODID:-//addressbook//address\r\n book-convert 0.9.0//EN\r\n"
                                  "FN:a\r\nEND:VCARD\r\n", true},
      {"our line after the others'", begin + "FN:a\r\nNOTE:x\r\n" + prodid + "\r\nEND:VCARD\r\n", true},
      {"quoted in a NOTE", begin + "PRODID:-//Other//EN\r\nNOTE:copied " + prodid +
                               "\r\nFN:b\r\nEND:VCARD\r\n", false},
      {"after a bare LF in a NOTE", begin + "PRODID:-//Other//EN\r\nNOTE:see\n" + prodid +
                                        "\r\nFN:b\r\nEND:VCARD\r\n", false},
      {"a NOTE's folded line", begin + "NOTE:see\r\n " + prodid + "\r\nFN:b\r\nEND:VCARD\r\n", false},
      {"lines ended by LF alone", "BEGIN:VCARD\nVERSION:3.0\n" + prodid + "\nFN:b\nEND:VCARD\n",
       false},
      {"in the file's second card", begin + "FN:b\r\nEND:VCARD\r\n" + begin + prodid +
                                        "\r\nEND:VCARD\r\n", false},
  };
  TempDir dir;
  const std::string cards = dir.path + "/cards";
  write_file(dir.path + "/file.txt", record_file(kRows));
  ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0);
  int n = 0;
  for (const auto &c : kCases) {
    char name[64];
    snprintf(name, sizeof name, "5555555%d-5555-5555-8555-555555555555.vcf", n++);
    write_file(cards + "/" + name, c.card);
  }
  // Three cards of ours stay, three go: no more than half.
  RunResult r = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  n = 0;
  for (const auto &c : kCases) {
    char name[64];
    snprintf(name, sizeof name, "5555555%d-5555-5555-8555-555555555555.vcf", n++);
    EXPECT_EQ(entry_kind(cards + "/" + name), c.ours ? '-' : 'f') << c.what;
  }
}

// What another program may put in a card's place between the look at
// the directory and the write cannot be reached through a run, so the
// replace that takes an entry as it is is checked in-process.
TEST(CardEntry, OnlyARegularFileItselfIsReplaced) {
  TempDir dir;
  const std::string victim = dir.path + "/victim";
  write_file(victim, "precious");
  const struct {
    const char *what;
    char kind;    // 'f' a regular file, 'l' a link to victim, 'p' a FIFO,
                  // 'd' a directory, '-' nothing
    int refused;  // the error it is refused with, 0 when it is replaced
  } kCases[] = {
      {"a regular file", 'f', 0}, {"a link", 'l', EINVAL},     {"a FIFO", 'p', EINVAL},
      {"nothing", '-', 0},        {"a directory", 'd', EISDIR},
  };
  for (const auto &c : kCases) {
    const std::string path = dir.path + "/entry-" + c.kind;
    int made = c.kind == 'f'   ? (write_file(path, "old"), 0)
               : c.kind == 'l' ? symlink(victim.c_str(), path.c_str())
               : c.kind == 'p' ? mkfifo(path.c_str(), 0600)
               : c.kind == 'd' ? mkdir(path.c_str(), 0700)
                               : 0;
    ASSERT_EQ(made, 0) << c.what;
    bool replaced = platform_replace_entry(path.c_str(), "new", 3);
    EXPECT_EQ(replaced ? 0 : platform_last_error(), c.refused) << c.what;
    EXPECT_EQ(entry_kind(path), replaced ? 'f' : c.kind) << c.what;
    EXPECT_EQ(entry_kind(path) == 'f' ? read_file(path) : "", replaced ? "new" : "") << c.what;
    EXPECT_EQ(read_file(victim), "precious") << c.what;
  }
}

TEST(CardEntry, ANewOneIsMadeOnlyWhereNothingIs) {
  TempDir dir;
  const std::string victim = dir.path + "/victim";
  write_file(victim, "precious");
  for (char kind : {'f', 'l', 'n', 'p', 'd', '-'}) {
    // 'n' a link to a file that is not there: made through it, the new
    // card would land outside the directory.
    const std::string path = dir.path + "/entry-" + kind;
    int made = kind == 'f'   ? (write_file(path, "old"), 0)
               : kind == 'l' ? symlink(victim.c_str(), path.c_str())
               : kind == 'n' ? symlink((dir.path + "/elsewhere").c_str(), path.c_str())
               : kind == 'p' ? mkfifo(path.c_str(), 0600)
               : kind == 'd' ? mkdir(path.c_str(), 0700)
                             : 0;
    ASSERT_EQ(made, 0) << kind;
    bool created = platform_create_entry(path.c_str(), "new", 3);
    EXPECT_EQ(created ? 0 : platform_last_error(), kind == '-' ? 0 : EEXIST) << kind;
    EXPECT_EQ(entry_kind(path), kind == '-' ? 'f' : kind == 'n' ? 'l' : kind) << kind;
    if (kind == 'f' || kind == '-') {
      EXPECT_EQ(read_file(path), kind == 'f' ? "old" : "new") << kind;
    }
    EXPECT_EQ(read_file(victim), "precious") << kind;
    EXPECT_EQ(entry_kind(dir.path + "/elsewhere"), '-') << kind;
  }
  // Nothing left beside them: no temporary.
  EXPECT_EQ(list_dir(dir.path).size(), 7u);
}

TEST(Vdir, AFileAnotherProgramWritesMeanwhileIsNeverWrittenOver) {
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // As the export is about to write a card, another program puts a card
  // of its own at its name: where a new card is to go, after the
  // export's last look at the name (nothing there); over a card of ours
  // that is to change, after the replacement has opened it to be sure
  // it may write it (the look at the directory and the read of the card
  // being its first two opens).
  const struct {
    const char *what;
    bool fresh;         // the third record's card is new
    const char *calls;  // the calls after the nth of which the other writes
    int nth;
    const char *said;   // what is said of the card
  } kCases[] = {
      {"a new card", true, "%stat,%lstat,%fstat", 1,
       ": a file appeared under the card's name meanwhile, left as it is"},
      {"a changed card", false, "openat,open", 3,
       ": changed by another program meanwhile, left as it is"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    std::vector<std::vector<std::string>> rows = kRows;
    if (c.fresh) rows.pop_back();
    write_file(dir.path + "/file.txt", record_file(rows));
    ASSERT_EQ(convert({"-f", "vdir", "-o", "cards"}, dir.path).exit_status, 0) << c.what;
    std::map<std::string, std::string> before = files_of(dir.path + "/cards");
    rows = kRows;
    rows[2][3] = "changed@bytes.cn";
    write_file(dir.path + "/file.txt", record_file(rows));
    const std::string name = card_names(dir.path)[2];
    const std::string path = dir.path + "/cards/" + name;
    const std::string theirs =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone Maker//EN\r\nFN:x\r\nEND:VCARD\r\n";
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {convert_bin(), "-f", "vdir", "-o", dir.path + "/cards"};
    bool paused = false;
    RunResult r = run_paused_after(opt, path, c.calls, c.nth, [&] {
      write_file(dir.path + "/cards/.other-tmp", theirs);
      EXPECT_EQ(rename((dir.path + "/cards/.other-tmp").c_str(), path.c_str()), 0);
    }, &paused);
    ASSERT_TRUE(paused) << c.what << ": the export never got there";
    EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(name + c.said), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(path), theirs) << c.what;
    std::map<std::string, std::string> after = files_of(dir.path + "/cards");
    after.erase(name);
    before.erase(name);
    EXPECT_EQ(after, before) << c.what << ": the other cards as they were, no temporary left";
  }
}

TEST(CardFile, AnUnchangedCardMayGoUnreadUnlessItsFileShowsAnyChange) {
  // What a sync with nothing changed may skip: the identity the state
  // kept, a tick of the clock after which the state was written.
  TempDir dir;
  const std::string path = dir.path + "/a.vcf";
  write_file(path, "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n");
  FileIdentity known, now;
  int error = 0;
  ASSERT_TRUE(card_file_identity(path.c_str(), &known, &error)) << error;
  const int64_t after = known.changed_ns + 1000000000;  // the state, a second later
  ASSERT_TRUE(card_file_identity(path.c_str(), &now, &error));
  EXPECT_TRUE(card_may_go_unread(&now, &known, after));
  EXPECT_FALSE(card_may_go_unread(&now, &known, known.modified_ns)) << "written in the same tick";
  // The same size, other bytes, its modification time set back: the
  // change time still shows it.
  usleep(20000);
  write_file(path, "BEGIN:VCARD\r\nFN:b\r\nEND:VCARD\r\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = known.modified_ns / 1000000000;
  times[1].tv_nsec = known.modified_ns % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_TRUE(card_file_identity(path.c_str(), &now, &error));
  EXPECT_EQ(now.modified_ns, known.modified_ns);
  EXPECT_FALSE(card_may_go_unread(&now, &known, now.changed_ns + 1000000000));
  // Replaced by another file with the same bytes and times: another inode.
  write_file(dir.path + "/b.vcf", "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n");
  ASSERT_EQ(rename((dir.path + "/b.vcf").c_str(), path.c_str()), 0);
  ASSERT_TRUE(card_file_identity(path.c_str(), &now, &error));
  EXPECT_FALSE(card_may_go_unread(&now, &known, now.changed_ns + 1000000000));
  // A link is no card file at all.
  ASSERT_EQ(symlink("b.vcf", (dir.path + "/c.vcf").c_str()), 0);
  EXPECT_FALSE(card_file_identity((dir.path + "/c.vcf").c_str(), &now, &error));
  EXPECT_EQ(error, EINVAL);
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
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

// True once something accepts connections on port, within seconds.
bool wait_for_port(int port, double seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool up = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    if (up) return true;
    usleep(50000);
  }
  return false;
}

// A Radicale server of the test's own, stopped when the object goes.
struct Radicale {
  Radicale(const std::string &dir, int port) {
    write_file(dir + "/radicale.conf", "[server]\nhosts = 127.0.0.1:" + std::to_string(port) +
                                           "\n[auth]\ntype = none\n[storage]\n"
                                           "filesystem_folder = " + dir +
                                           "/collections\n[logging]\nlevel = warning\n");
    pid = fork();
    if (pid == 0) {
      execl("/usr/bin/python3", "/usr/bin/python3", "-m", "radicale", "--config",
            (dir + "/radicale.conf").c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~Radicale() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid;  // the server's process
};

// vdirsyncer's configuration of a directory of card directories.
std::string filesystem_storage(const char *name, const std::string &path) {
  return std::string("[storage ") + name + "]\ntype = \"filesystem\"\npath = \"" + path +
         "/\"\nfileext = \".vcf\"\n\n";
}

TEST(Vdir, VdirsyncerSyncsTheCardsThroughRadicaleAndBack) {
  REQUIRE_WORKING("radicale", "/usr/bin/python3 -c 'import radicale'");
  REQUIRE_WORKING("vdirsyncer", "command -v vdirsyncer");
  TempDir dir;
  // A record with no name still makes a card the server takes (its FN is
  // the number), and an empty one makes none.
  std::vector<std::vector<std::string>> rows = kRows;
  rows.push_back({"", "13900001111", "", ""});
  rows.push_back({"欧阳修", "", "", "ouyang@example.cn"});
  rows.push_back({"", "", "", ""});
  write_file(dir.path + "/file.txt", record_file(rows));
  // vdirsyncer's local storage is a directory of collections: ours is
  // vdirs/cards, and the one synced back is back/cards.
  ASSERT_EQ(mkdir((dir.path + "/vdirs").c_str(), 0700), 0);
  ASSERT_EQ(convert({"-f", "vdir", "-o", "vdirs/cards"}, dir.path).exit_status, 0);
  int port = free_port();
  ASSERT_GT(port, 0);
  Radicale server(dir.path, port);
  ASSERT_TRUE(wait_for_port(port, 10)) << "Radicale did not start";
  std::string storage = filesystem_storage("local", dir.path + "/vdirs") +
                        filesystem_storage("back", dir.path + "/back");
  write_file(dir.path + "/vdirsyncer.conf",
             "[general]\nstatus_path = \"" + dir.path + "/status/\"\n\n"
             "[pair up]\na = \"local\"\nb = \"server\"\ncollections = [\"from a\"]\n\n"
             "[pair down]\na = \"server\"\nb = \"back\"\ncollections = [\"from a\"]\n\n" +
                 storage +
                 "[storage server]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:" +
                 std::to_string(port) + "/\"\nusername = \"test\"\npassword = \"test\"\n");
  ASSERT_EQ(mkdir((dir.path + "/back").c_str(), 0700), 0);
  std::string v = "HOME='" + dir.path + "' vdirsyncer -c '" + dir.path + "/vdirsyncer.conf' ";
  // discover asks before it makes a collection: yes.
  for (const char *step : {"discover up", "sync up", "discover down", "sync down"}) {
    std::string said = shell_transcript("yes | " + v + step);
    ASSERT_EQ(said.find("<exit"), std::string::npos) << step << ":\n" << said;
  }
  // vdirsyncer names the files it makes after its own UUIDs and writes LF
  // line breaks, and the server may put the properties in another order;
  // each card's lines are otherwise those we wrote, byte for byte.
  std::vector<std::string> ours, back;
  for (const auto &f : files_of(dir.path + "/vdirs/cards")) ours.push_back(sorted_lines(f.second));
  for (const auto &f : files_of(dir.path + "/back/cards")) back.push_back(sorted_lines(f.second));
  std::sort(ours.begin(), ours.end());
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back.size(), rows.size() - 1);
  EXPECT_EQ(back, ours);
}


// The card among the files of dir whose text holds `holds`, by its file
// name; empty when none does.
std::pair<std::string, std::string> card_holding(const std::string &dir,
                                                 const std::string &holds) {
  for (const auto &f : files_of(dir))
    if (f.second.find(holds) != std::string::npos) return f;
  return {"", ""};
}

// s with the first `from` replaced by `to`.
std::string replaced_text(std::string s, const std::string &from, const std::string &to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(Vdir, SyncBringsAPhonesEditsIntoTheFileAndTheFilesEditsBackToThePhone) {
  REQUIRE_WORKING("radicale", "/usr/bin/python3 -c 'import radicale'");
  REQUIRE_WORKING("vdirsyncer", "command -v vdirsyncer");
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file({kRows[0], {"李四", "13900000002", "", ""}}));
  ASSERT_EQ(mkdir((dir.path + "/vdirs").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir.path + "/phone").c_str(), 0700), 0);
  RunResult r = convert({"--sync", "vdirs/cards", "-e", "utf-8"}, dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  int port = free_port();
  ASSERT_GT(port, 0);
  Radicale server(dir.path, port);
  ASSERT_TRUE(wait_for_port(port, 10)) << "Radicale did not start";
  // The card directory and the "phone" (a CardDAV client's own folder)
  // each paired with the same collection on the server.
  write_file(dir.path + "/vdirsyncer.conf",
             "[general]\nstatus_path = \"" + dir.path + "/status/\"\n\n"
             "[pair book]\na = \"local\"\nb = \"server\"\ncollections = [\"from a\"]\n\n"
             "[pair phone]\na = \"server\"\nb = \"handset\"\ncollections = [\"from a\"]\n\n" +
                 filesystem_storage("local", dir.path + "/vdirs") +
                 filesystem_storage("handset", dir.path + "/phone") +
                 "[storage server]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:" +
                 std::to_string(port) + "/\"\nusername = \"test\"\npassword = \"test\"\n");
  std::string v = "HOME='" + dir.path + "' vdirsyncer -c '" + dir.path + "/vdirsyncer.conf' ";
  auto step = [&](const char *what) {
    std::string said = shell_transcript("yes | " + v + what);
    EXPECT_EQ(said.find("<exit"), std::string::npos) << what << ":\n" << said;
  };
  for (const char *what : {"discover book", "sync book", "discover phone", "sync phone"}) step(what);
  const std::string phone = dir.path + "/phone/cards";
  auto zhang = card_holding(phone, "13812345678");
  ASSERT_NE(zhang.first, "") << "the phone never got 张三";
  size_t uid_at = zhang.second.find("UID:");
  const std::string uid = zhang.second.substr(uid_at, zhang.second.find_first_of("\r\n", uid_at) - uid_at);

  // On the phone: 张三's number changed, with a photo and a third number
  // added under the phone's own PRODID; 李四 removed; 王五 added, and a
  // card whose name no record can hold.
  write_file(phone + "/" + zhang.first,
             "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone Maker//Contacts 9//EN\r\n" + uid +
                 "\r\nFN:张三\r\nN:张;三;;;\r\nTEL;TYPE=CELL:13800000009\r\n"
                 "TEL;TYPE=WORK:010-12345678\r\nTEL;TYPE=HOME:0755-1\r\n"
                 "EMAIL:zhang@例.cn\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\nEND:VCARD\r\n");
  auto li = card_holding(phone, "13900000002");
  ASSERT_NE(li.first, "");
  ASSERT_EQ(unlink((phone + "/" + li.first).c_str()), 0);
  write_file(phone + "/wang.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:wang-5\r\nFN:王五\r\nTEL:13700000005\r\nEND:VCARD\r\n");
  const std::string unfit =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:long-6\r\nFN:A name far longer than any record holds\r\n"
      "TEL:6\r\nEND:VCARD\r\n";
  write_file(phone + "/long.vcf", unfit);
  step("sync phone");
  step("sync book");
  r = convert({"--sync", "vdirs/cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << "the card no record holds";
  EXPECT_NE(r.err.find("name:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nfile.txt ⇄ vdirs/cards: 2 from the directory, 1 removed, 1 the file "
                       "cannot hold\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  std::vector<std::vector<std::string>> rows = {
      {"张三", "13800000009", "010-12345678", "zhang@例.cn"}, {"王五", "13700000005", "", ""}};
  std::string file = read_file(dir.path + "/file.txt");
  ASSERT_EQ(file.size(), 140u);
  EXPECT_EQ(record_fields(file, 0), rows[0]);
  EXPECT_EQ(record_fields(file, 1), rows[1]);

  // In FILE, with the address book itself: 张三's e-mail changed.
  RunOptions opt;
  opt.cwd = dir.path;
  opt.argv = {addressbook_bin(), "file.txt"};
  RunResult book = run_program("4\n张三\n张三\n13800000009\n010-12345678\nzs@new.cn\n6\n5\n", opt);
  ASSERT_EQ(book.exit_status, 0) << book.err;
  ASSERT_EQ(record_fields(read_file(dir.path + "/file.txt"), 0)[3], "zs@new.cn");
  r = convert({"--sync", "vdirs/cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "file.txt ⇄ vdirs/cards: 1 to it, 1 the file cannot hold\n")
      << "the card FILE cannot hold is not named again";
  step("sync book");
  step("sync phone");
  // The phone sees the change on its own card: the same UID, its photo,
  // its third number and PRODID kept.
  auto now = card_holding(phone, "zs@new.cn");
  ASSERT_NE(now.first, "") << "the phone never got the new e-mail";
  for (const std::string &kept :
       {uid, std::string("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg=="),
        std::string("TEL;TYPE=HOME:0755-1"), std::string("PRODID:-//Phone Maker//"),
        std::string("TEL;TYPE=CELL:13800000009")})
    EXPECT_NE(now.second.find(kept), std::string::npos) << kept << "\n" << now.second;
  EXPECT_EQ(card_holding(phone, "13900000002").first, "") << "李四 came back";
  EXPECT_EQ(read_file(phone + "/long.vcf"), unfit);
  EXPECT_EQ(files_of(phone).size(), 3u);

  // Nothing new: neither side is rewritten, and the unfit card stays.
  std::string before = read_file(dir.path + "/file.txt");
  std::map<std::string, std::string> cards = files_of(dir.path + "/vdirs/cards");
  for (const auto &c : cards) age(dir.path + "/vdirs/cards/" + c.first);
  age(dir.path + "/file.txt");
  time_t file_time = mtime(dir.path + "/file.txt");
  r = convert({"--sync", "vdirs/cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing changed: nothing said";
  EXPECT_EQ(mtime(dir.path + "/file.txt"), file_time);
  // The state alone takes the cards' new times.
  cards.erase(".addressbook-sync");
  std::map<std::string, std::string> now_cards = files_of(dir.path + "/vdirs/cards");
  now_cards.erase(".addressbook-sync");
  for (const auto &c : cards)
    EXPECT_EQ(mtime(dir.path + "/vdirs/cards/" + c.first), file_time) << c.first;
  EXPECT_EQ(now_cards, cards);
  step("sync book");
  step("sync phone");
  EXPECT_EQ(read_file(phone + "/long.vcf"), unfit);

  // On the phone, 王五 gets a work number marked preferred: it is his
  // phone 1 in FILE. Then, in the address book, his phone 1 changes, and
  // 张三 is renamed with a new number.
  auto wang = card_holding(phone, "13700000005");
  ASSERT_NE(wang.first, "");
  write_file(phone + "/" + wang.first,
             replaced_text(wang.second, "TEL:13700000005\r\n",
                           "TEL:13700000005\r\nTEL;TYPE=WORK,PREF:010-5555\r\n"));
  step("sync phone");
  step("sync book");
  r = convert({"--sync", "vdirs/cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(record_fields(read_file(dir.path + "/file.txt"), 1),
            (std::vector<std::string>{"王五", "010-5555", "13700000005", ""}));
  for (const char *edit : {"4\n王五\n王五\n010-6666\n13700000005\nw@x.cn\n6\n5\n",
                           "4\n张三\n张三丰\n13800000010\n010-12345678\nzs@new.cn\n6\n5\n"}) {
    book = run_program(edit, opt);
    ASSERT_EQ(book.exit_status, 0) << book.err;
  }
  r = convert({"--sync", "vdirs/cards"}, dir.path);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "file.txt ⇄ vdirs/cards: 2 to it, 1 the file cannot hold\n");
  step("sync book");
  step("sync phone");
  wang = card_holding(phone, "UID:wang-5");
  // The server may reorder a card's lines and end them in LF.
  for (const char *line : {"\nTEL;TYPE=WORK,PREF:010-6666\n", "\nTEL:13700000005\n", ":w@x.cn\n"})
    EXPECT_NE(fold_crlf(wang.second).find(line), std::string::npos) << line << "\n" << wang.second;
  now = card_holding(phone, uid);
  EXPECT_NE(now.second.find("FN;CHARSET=UTF-8:张三丰"), std::string::npos) << now.second;
  for (const std::string &kept :
       {std::string("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg=="), std::string(":13800000010"),
        std::string("TEL;TYPE=HOME:0755-1"), std::string("PRODID:-//Phone Maker//")})
    EXPECT_NE(now.second.find(kept), std::string::npos) << kept << "\n" << now.second;
  EXPECT_EQ(files_of(phone).size(), 3u) << "a card was added or lost";
}

}  // namespace

namespace {

// The indented lines of text, unindented, from the one that is `first`
// up to the next line that is not indented (blank lines kept).
std::string indented_block(const std::string &text, const std::string &first) {
  size_t at = text.find("\n    " + first + "\n");
  if (at == std::string::npos) return "";
  std::string block;
  for (at++; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.compare(0, 4, "    ") != 0) break;
    block += (line.empty() ? "" : line.substr(4)) + "\n";
    at = end + 1;
  }
  return block;
}

// The lines of a configuration but its comments.
std::string without_comments(const std::string &conf) {
  std::string s;
  for (size_t at = 0; at < conf.size();) {
    size_t end = conf.find('\n', at);
    std::string line = conf.substr(at, end - at);
    if (line.rfind("#", 0) != 0) s += line + "\n";
    at = end + 1;
  }
  return s;
}

// The two-way line a text gives, as an indented line of its own: "" when
// it gives none.
std::string two_way_line(const std::string &text) {
  const std::string lead = "\n    vdirsyncer sync; addressbook-convert --sync ";
  size_t at = text.find(lead);
  if (at == std::string::npos) return "";
  return text.substr(at + 5, text.find('\n', at + 1) - at - 5);
}

TEST(Vdir, TheSyncChaptersVdirsyncerExampleWorksAsWritten) {
  REQUIRE_WORKING("radicale", "/usr/bin/python3 -c 'import radicale'");
  REQUIRE_WORKING("vdirsyncer", "command -v vdirsyncer");
  const std::string source = ADDRESSBOOK_SOURCE_DIR;
  std::string chapter = read_file(source + "/doc/sync.md");
  std::string conf = indented_block(chapter, "[general]");
  ASSERT_NE(conf, "");
  // The Chinese chapter gives the same configuration, its comments aside.
  EXPECT_EQ(without_comments(indented_block(read_file(source + "/doc/zh_CN/sync.md"), "[general]")),
            without_comments(conf));
  // The chapter's two-way line is the one both chapters and both READMEs'
  // tours give, to the byte.
  std::string line = two_way_line(chapter);
  ASSERT_NE(line, "");
  for (const char *other : {"/doc/zh_CN/sync.md", "/README.md", "/README.zh-CN.md"})
    EXPECT_EQ(two_way_line(read_file(source + other)), line) << other;
  // Copied as written, but for the server's address: ours.
  TempDir home;
  int port = free_port();
  ASSERT_GT(port, 0);
  const std::string example_url = "https://dav.example.cn/";
  size_t url = conf.find(example_url);
  ASSERT_NE(url, std::string::npos) << conf;
  conf.replace(url, example_url.size(), "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_EQ(shell_transcript("mkdir -p '" + home.path + "/.config/vdirsyncer'"), "");
  write_file(home.path + "/.config/vdirsyncer/config", conf);
  write_file(home.path + "/通讯录.dat", record_file(kRows));
  Radicale server(home.path, port);
  ASSERT_TRUE(wait_for_port(port, 10)) << "Radicale did not start";
  // The commands the chapter gives, from the user's home.
  std::string env = "cd '" + home.path + "' && export HOME='" + home.path + "' && ";
  EXPECT_EQ(shell_transcript(env + "'" + convert_bin() + "' -f vdir -o ~/contacts/book 通讯录.dat"),
            "");
  std::string said = shell_transcript(env + "yes | vdirsyncer discover");
  ASSERT_EQ(said.find("<exit"), std::string::npos) << said;
  said = shell_transcript(env + "vdirsyncer sync");
  ASSERT_EQ(said.find("<exit"), std::string::npos) << said;
  // Every card is on the server.
  int status = 0;
  std::string on_server = shell_output("find '" + home.path +
                                           "/collections' -name '*.vcf' -type f "
                                           "-not -path '*/.Radicale*' | wc -l",
                                       &status);
  EXPECT_EQ(std::stoi(on_server), static_cast<int>(kRows.size()));

  // Both ways: the chapter's line, as written but for the program's path,
  // takes a change in the record file to the server.
  line.replace(line.find("addressbook-convert"), strlen("addressbook-convert"),
               std::string("'") + convert_bin() + "'");
  said = shell_transcript(env + line);
  EXPECT_EQ(said.find("<exit"), std::string::npos) << said;
  std::vector<std::vector<std::string>> rows = kRows;
  rows[0][1] = "13800000999";
  write_file(home.path + "/通讯录.dat", record_file(rows));
  said = shell_transcript(env + line);
  EXPECT_EQ(said.find("<exit"), std::string::npos) << said;
  on_server = shell_output("grep -rl --exclude-dir='.Radicale*' 13800000999 '" + home.path +
                               "/collections' | grep -c '.vcf$'",
                           &status);
  EXPECT_EQ(std::stoi(on_server), 1) << "the change never reached the server";
  said = shell_transcript(env + line);
  EXPECT_EQ(said.find("<exit"), std::string::npos) << said;
}

}  // namespace
