// addressbook-convert --query: the contacts that match a word, in the
// lines mutt's query_command and aerc's address-book-cmd read, and the
// real mutt asking for them in a terminal (tmux).
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const std::vector<std::vector<std::string>> kContacts = {
    {"张三", "13812345678", "010-12345678", "san@example.cn"},
    {"欧阳修", "", "020-1234", "xiu@example.cn"},
    {"John Smith", "", "", "JS@Example.com"},
    {"单田芳", "13900001111", "", "tf@example.cn"},
    {"吕布", "", "", "fengxian@example.cn"},
    {"李四", "13700001111", "", ""},  // no e-mail: never a line
    {"", "", "", "nobody@example.cn"},
};

// The line --query prints for each contact with an e-mail.
const char *const kLines[] = {
    "san@example.cn\t张三\t13812345678\n",
    "xiu@example.cn\t欧阳修\t020-1234\n",
    "JS@Example.com\tJohn Smith\t\n",
    "tf@example.cn\t单田芳\t13900001111\n",
    "fengxian@example.cn\t吕布\t\n",
    nullptr,
    "nobody@example.cn\t\t\n",
};

TEST(Query, EachWayOfMatchingGivesTheLinesToTheByte) {
  TempDir dir;
  write_file(dir.path + "/book.dat", record_file(kContacts));
  const struct {
    const char *word;
    std::vector<int> contacts;  // which match, by their place in kContacts
  } kCases[] = {
      // The name, a number, the e-mail; Latin letters in any case.
      {"张", {0}},         {"欧阳修", {1}},   {"smith", {2}},     {"JOHN S", {2}},
      {"138123", {0}},     {"020-12", {1}},   {"example.COM", {2}}, {"nobody", {6}},
      // The pinyin of a name, whole or in part, and its initials.
      {"zhangsan", {0}},   {"zhang", {0}},    {"ZS", {0}},        {"san", {0}},
      {"ouyang", {1}},     {"oyx", {1}},      {"yangxiu", {1}},
      // A surname as surnames are read; ü typed as v or u.
      {"shantianfang", {3}}, {"stf", {3}},    {"lvbu", {4}},      {"lubu", {4}},
      {"lü", {4}},
      // A number alone does not bring in a contact without an e-mail.
      {"13700001111", {}},  {"lisi", {}},     {"xyz", {}},        {"dantianfang", {}},
      // Every contact with an e-mail for no word.
      {"", {0, 1, 2, 3, 4, 6}},
  };
  for (const auto &c : kCases) {
    // A UTF-8 console, which Wine also needs to read a Chinese word of
    // the Unix command line.
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = {"LANG=C.UTF-8"};
    opt.argv = {convert_bin(), "--query", c.word, "book.dat"};
    RunResult r = run_program("", opt);
    std::string want = "addressbook-convert: " + std::to_string(c.contacts.size()) +
                       (c.contacts.size() == 1 ? " contact matches\n" : " contacts match\n");
    for (int i : c.contacts) want += kLines[i];
    EXPECT_EQ(r.out, want) << c.word;
    EXPECT_EQ(r.err, "") << c.word;
    EXPECT_EQ(r.exit_status, c.contacts.empty() ? 1 : 0) << c.word;
  }
  // FILE is file.txt when not given, or standard input.
  write_file(dir.path + "/file.txt", record_file(kContacts));
  EXPECT_EQ(convert({"--query", "oyx"}, dir.path).out,
            std::string("addressbook-convert: 1 contact matches\n") + kLines[1]);
  EXPECT_EQ(convert({"--query", "oyx", "-"}, dir.path, record_file(kContacts)).out,
            std::string("addressbook-convert: 1 contact matches\n") + kLines[1]);
}

TEST(Query, RefusedWithAnotherFormatOrAnOutput) {
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(kContacts));
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--query", "zs", "-f", "csv"},
        std::vector<std::string>{"-o", "x", "--query", "zs"}, std::vector<std::string>{"--query"}}) {
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.exit_status, 2) << args[0] << " " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: addressbook-convert"), std::string::npos) << r.err;
  }
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"file.txt"});
}

TEST(Query, AGbkConsoleTypesAndReadsGbk) {
  if (gbk_console().empty()) GTEST_SKIP() << "no GBK locale can be made here";
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(kContacts));
  // A word typed in GBK (on Windows the command line comes in UTF-16,
  // whatever the code page: only the lines are in GBK there).
  std::vector<std::string> words = {"oyx"};
  if (!under_wine()) words.push_back(to_gbk("欧阳"));
  for (const std::string &word : words) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = gbk_console();
    opt.argv = {convert_bin(), "--query", word};
    RunResult r = run_program("", opt);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // A zh_CN console: the first line in Chinese, in GBK as the rest.
    EXPECT_EQ(r.out, to_gbk(std::string("addressbook-convert: 1 个联系人相符\n") + kLines[1]));
  }
}

// The screen of a tmux session once it shows `until`, or after about
// ten seconds (a loaded machine).
std::string screen_when(const std::string &tmux, const std::string &until) {
  std::string screen;
  for (int tries = 0; tries < 100; tries++) {
    int status = 0;
    screen = shell_output(tmux + " capture-pane -p", &status);
    if (screen.find(until) != std::string::npos) break;
    usleep(100 * 1000);
  }
  return screen;
}

TEST(Query, MuttFindsTheContactsThroughItsQueryCommand) {
  if (under_wine()) GTEST_SKIP() << "mutt runs the Linux build";
  REQUIRE_TOOL("mutt");
  REQUIRE_TOOL("tmux");
  TempDir dir;
  write_file(dir.path + "/book.dat", record_file(kContacts));
  write_file(dir.path + "/mbox", "");
  // The lines the manual page gives for ~/.muttrc, with this FILE.
  write_file(dir.path + "/.muttrc",
             std::string("set query_command = \"'") + convert_bin() + "' --query %s '" +
                 dir.path + "/book.dat'\"\n"
                 "set folder = \"" + dir.path + "\"\nset spoolfile = \"" + dir.path +
                 "/mbox\"\nset header_cache = \"\"\n");
  const struct {
    const char *word;
    std::vector<std::string> shown;  // what each result line shows
    const char *message;             // the query's first line
  } kCases[] = {
      {"oyx", {"xiu@example.cn", "欧阳修", "(020-1234)"}, "addressbook-convert: 1 contact matches"},
      {"zhang", {"san@example.cn", "张三", "(13812345678)"}, "addressbook-convert: 1 contact matches"},
      {"nothing", {}, "addressbook-convert: 0 contacts match"},
  };
  for (const auto &c : kCases) {
    // A server of its own for each case: the last one's may still be on
    // its way out when the next one starts.
    std::string tmux = "tmux -L addressbook-query-" + std::to_string(getpid()) + "-" +
                       std::to_string(&c - kCases) + " -f /dev/null";
    std::string start = tmux + " new-session -d -x 120 -y 20 \"env HOME='" + dir.path +
                        "' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm mutt -n -f '" + dir.path +
                        "/mbox'\"";
    int status = 0;
    shell_output(start, &status);
    ASSERT_EQ(status, 0) << start;
    // Q asks for a query; its answer is the query menu, or the message.
    std::string screen = screen_when(tmux, "Mutt");
    // A key typed while mutt is still drawing its index can be lost: Q
    // again until the prompt shows.
    for (int tries = 0; tries < 3; tries++) {
      shell_output(tmux + " send-keys Q", &status);
      if (screen_when(tmux, "Query:").find("Query:") != std::string::npos) break;
    }
    shell_output(tmux + " send-keys '" + c.word + "' Enter", &status);
    screen = screen_when(tmux, c.message);
    // The message can come up a moment before the menu of results.
    if (!c.shown.empty()) screen = screen_when(tmux, c.shown.back());
    shell_output(tmux + " kill-server", &status);
    EXPECT_NE(screen.find(c.message), std::string::npos) << c.word << ":\n" << screen;
    for (const std::string &s : c.shown) {
      size_t at = screen.find(s);
      EXPECT_NE(at, std::string::npos) << s << " for " << c.word << ":\n" << screen;
    }
  }
}

TEST(Query, AercCompletesAnAddressFromTheSameLines) {
  if (under_wine()) GTEST_SKIP() << "aerc runs the Linux build";
  REQUIRE_TOOL("aerc");
  REQUIRE_TOOL("tmux");
  TempDir dir;
  write_file(dir.path + "/book.dat", record_file(kContacts));
  for (const char *sub : {"/.config", "/.config/aerc", "/mail", "/mail/INBOX", "/mail/INBOX/cur",
                          "/mail/INBOX/new", "/mail/INBOX/tmp"})
    ASSERT_EQ(mkdir((dir.path + sub).c_str(), 0700), 0) << sub;
  // An account on an empty maildir, and the line the manual page gives for
  // aerc.conf, with this FILE.
  std::string accounts = dir.path + "/.config/aerc/accounts.conf";
  write_file(accounts, "[me]\nsource = maildir://" + dir.path +
                           "/mail\noutgoing = /bin/true\nfrom = Me <me@example.cn>\n"
                           "default = INBOX\n");
  ASSERT_EQ(chmod(accounts.c_str(), 0600), 0);
  write_file(dir.path + "/.config/aerc/aerc.conf",
             std::string("[compose]\naddress-book-cmd = '") + convert_bin() + "' --query \"%s\" '" +
                 dir.path + "/book.dat'\n");
  const struct {
    const char *typed;   // in the To: field
    const char *offered;  // the completion aerc offers
  } kCases[] = {{"oyx", "欧阳修 <xiu@example.cn>"}, {"zhang", "张三 <san@example.cn>"}};
  for (const auto &c : kCases) {
    // A server of its own for each case, as for mutt.
    std::string tmux = "tmux -L addressbook-aerc-" + std::to_string(getpid()) + "-" +
                       std::to_string(&c - kCases) + " -f /dev/null";
    int status = 0;
    shell_output(tmux + " new-session -d -x 120 -y 20 \"env HOME='" + dir.path +
                     "' XDG_CONFIG_HOME='" + dir.path +
                     "/.config' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color aerc\"",
                 &status);
    ASSERT_EQ(status, 0);
    screen_when(tmux, "INBOX");
    // As with mutt, a command typed while aerc is still starting can be
    // lost: again until the composer shows.
    for (int tries = 0; tries < 3; tries++) {
      shell_output(tmux + " send-keys :compose Enter", &status);
      if (screen_when(tmux, "To:").find("To:") != std::string::npos) break;
    }
    shell_output(tmux + " send-keys '" + c.typed + "'", &status);
    std::string screen = screen_when(tmux, c.offered);
    shell_output(tmux + " kill-server", &status);
    EXPECT_NE(screen.find(c.offered), std::string::npos) << c.typed << ":\n" << screen;
    // The first line, which holds no address, is never offered.
    EXPECT_EQ(screen.find("contact"), std::string::npos) << c.typed << ":\n" << screen;
  }
}

}  // namespace
