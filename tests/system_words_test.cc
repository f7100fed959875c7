// The system's words for an error (strerror's) in the user's language:
// in a Chinese locale with the C library's translations installed
// (Debian's libc-l10n), the Chinese reason in the console's encoding,
// never question marks; English where there is no translation. Both
// programs, real faults: a missing file, a file-size limit, a directory
// the user may not write.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

// A locale made by localedef in dir, with its environment.
std::vector<std::string> made_locale(const std::string &dir, const char *charmap) {
  std::string name = std::string("zh_CN.") + charmap;
  std::string cmd = "localedef -i zh_CN -f " + std::string(charmap) + " '" + dir + "/" + name +
                    "' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return {};
  return {"LC_ALL=" + name, "LOCPATH=" + dir};
}

// The C library's own translation of msgid under env, as gettext(1)
// gives it, in the locale's codeset.
std::string libc_words(const std::vector<std::string> &env, const char *msgid) {
  std::string cmd = "env";
  for (const std::string &e : env) cmd += " '" + e + "'";
  cmd += " gettext -d libc '" + std::string(msgid) + "'";
  int status = 0;
  std::string out = shell_output(cmd, &status);
  return status == 0 ? out : "";
}

TEST(SystemWords, AReasonInTheLocalesLanguageAndEncoding) {
  if (under_wine()) GTEST_SKIP() << "Windows gives its own words";
  REQUIRE_TOOL("localedef");
  REQUIRE_TOOL("gettext");
  for (const char *charmap : {"UTF-8", "GBK"}) {
    TempDir dir;
    // Everyone may read the locales and go in: the denied directory's
    // run is nobody's.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::vector<std::string> env = made_locale(dir.path, charmap);
    if (env.empty()) SKIP_FOR_WANT_OF("localedef cannot make zh_CN." << charmap);
    const struct {
      const char *what;
      const char *msgid;  // the C library's English words
    } kFaults[] = {
        {"a missing file", "No such file or directory"},
        {"a file-size limit", "File too large"},
        {"a directory that may not be written", "Permission denied"},
    };
    std::string words[3];
    for (int i = 0; i < 3; i++) {
      words[i] = libc_words(env, kFaults[i].msgid);
      if (words[i].empty() || words[i] == kFaults[i].msgid)
        SKIP_FOR_WANT_OF("the C library's Chinese messages (libc-l10n) are not installed");
    }
    auto conv = [&](const std::vector<std::string> &args, long limit, uid_t uid) {
      RunOptions opt;
      opt.cwd = dir.path;
      opt.env = env;
      opt.file_size_limit = limit;
      opt.uid = uid;
      opt.argv = {convert_bin()};
      opt.argv.insert(opt.argv.end(), args.begin(), args.end());
      return run_program("", opt);
    };
    write_file(dir.path + "/file.txt", record_file({{"a", "1", "", "a@b"}}));
    ASSERT_EQ(chmod((dir.path + "/file.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir.path + "/denied").c_str(), 0555), 0);
    RunResult r[3] = {
        conv({"nosuch.dat"}, -1, 0),
        conv({"-f", "vcard", "-o", "out.vcf"}, 10, 0),
        // nobody: permission bits do not stop root.
        conv({"-f", "csv", "-o", "denied/out.csv"}, -1, geteuid() == 0 ? 65534 : 0),
    };
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(r[i].exit_status, 1) << charmap << ", " << kFaults[i].what;
      const std::string &err = r[i].err;
      ASSERT_GE(err.size(), words[i].size() + 1) << err;
      EXPECT_EQ(err.substr(err.size() - words[i].size() - 1), words[i] + "\n")
          << charmap << ", " << kFaults[i].what << ": " << err;
      EXPECT_EQ(err.find('?'), std::string::npos) << charmap << ", " << kFaults[i].what;
    }
    // The address book's save, beside the dialogue's "error".
    RunOptions opt;
    opt.cwd = dir.path;
    opt.env = env;
    opt.file_size_limit = 100;
    opt.argv = {addressbook_bin(), "file.txt"};
    RunResult book = run_program("1 b 2 2 c 6 2", opt);
    std::string said = to_encoding("保存失败：", charmap) + words[1] + "\n";
    EXPECT_NE(book.err.find(said), std::string::npos) << charmap << ": " << book.err;
    EXPECT_EQ(book.err.find('?'), std::string::npos) << charmap;

    // Where the messages' language has no translation: English.
    std::vector<std::string> c_env = {"LC_ALL=C.UTF-8", "LOCPATH=" + dir.path};
    RunOptions english;
    english.cwd = dir.path;
    english.env = c_env;
    english.argv = {convert_bin(), "nosuch.dat"};
    EXPECT_EQ(run_program("", english).err,
              "addressbook-convert: nosuch.dat: cannot open: No such file or directory\n");
  }
}

}  // namespace
