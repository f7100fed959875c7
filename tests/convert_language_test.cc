// addressbook-convert in the user's language: Chinese for zh_CN (by the
// locale, installed or not, on Linux; by the code page under Wine),
// English otherwise; and its catalogue complete for every message the
// sources mark.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "options.h"
#include "support.h"

namespace {

const char kChineseRefusal[] = "addressbook-convert: 未知的选项 -x\n";
const char kEnglishRefusal[] = "addressbook-convert: unknown option -x\n";

// The usage as the built-in catalogue has it, checked against its known
// first and last lines so that an empty or stale table cannot pass.
std::string chinese_usage() {
  for (size_t i = 0; i < kCatalogueSize; i++)
    if (strcmp(kCatalogue[i].msgid, kUsage) == 0) {
      std::string usage = kCatalogue[i].msgstr;
      EXPECT_EQ(usage.rfind("用法：addressbook-convert [-f 格式] [-e 编码] [-o 输出] [文件]\n", 0),
                0u);
      const std::string last = "  -V, --version            显示版本\n";
      EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
      return usage;
    }
  ADD_FAILURE() << "the usage has no translation";
  return "";
}

RunResult convert(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  RunOptions opt;
  opt.argv = {convert_bin()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.env = env;
  return run_program("", opt);
}

// The refusal of an unknown option with the usage after it, and -h's
// usage, in Chinese (in the encoding gbk says) or in English.
void check_language(const std::vector<std::string> &env, bool chinese, bool gbk,
                    const std::string &label) {
  auto shown = [&](const std::string &s) { return gbk ? to_gbk(s) : s; };
  RunResult refused = convert({"-x"}, env);
  EXPECT_EQ(refused.exit_status, 2) << label;
  EXPECT_EQ(refused.out, "") << label;
  EXPECT_EQ(refused.err, chinese ? shown(kChineseRefusal + chinese_usage())
                                 : kEnglishRefusal + std::string(kUsage))
      << label;
  RunResult help = convert({"-h"}, env);
  EXPECT_EQ(help.exit_status, 0) << label;
  EXPECT_EQ(help.out, chinese ? shown(chinese_usage()) : std::string(kUsage)) << label;
}

// A refusal that names a file: the file name as given, the words
// around it translated.
TEST(ConvertLanguage, AFileNameStaysAsItIsInAChineseMessage) {
  if (under_wine()) GTEST_SKIP() << "the locale's name counts on Linux";
  TempDir dir;
  write_file(dir.path + "/通讯录.dat", std::string(69, 'a'));
  RunOptions opt;
  opt.argv = {convert_bin(), "-f", "csv", "通讯录.dat"};
  opt.cwd = dir.path;
  opt.env = {"LANG=zh_CN.UTF-8"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "addressbook-convert: 通讯录.dat: 69 字节不是 70 字节记录的整数倍\n");
}

TEST(ConvertLanguage, ChineseWhereTheLocaleNamesZhCnEvenWhenNotInstalled) {
  if (under_wine()) GTEST_SKIP() << "the locale's name counts on Linux";
  struct Case {
    std::vector<std::string> env;
    bool chinese, gbk;
  };
  // None of these locales is installed here: the name decides.
  const Case kCases[] = {
      {{"LANG=zh_CN.UTF-8"}, true, false},
      {{"LC_ALL=zh_CN.GBK"}, true, true},
      // GB18030: the same bytes as GBK for every character of the messages.
      {{"LANG=zh_CN.GB18030"}, true, true},
      {{"LANG=C.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, true, false},
      {{"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, true, false},
      {{"LANG=C.UTF-8", "LANGUAGE=zh_CN"}, false, false},  // C locale: LANGUAGE not heard
      {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, false, false},
      {{"LANG=zh_CN.UTF-8", "LC_ALL=C"}, false, false},
      {{"LANG=zh_TW.UTF-8"}, false, false},
      {{"LANG=C.UTF-8"}, false, false},
  };
  for (const Case &c : kCases) {
    std::string label = c.env[0] + (c.env.size() > 1 ? " " + c.env[1] : "");
    check_language(c.env, c.chinese, c.gbk, label);
  }
}

// With the locale installed, gettext reads the catalogue installed for
// the program, converted to the locale's codeset. Shown by a catalogue
// of other words, mounted where the program looks, in a mount namespace
// of the test's own.
TEST(ConvertLanguage, AnInstalledLocaleReadsTheInstalledCatalogue) {
  if (under_wine()) GTEST_SKIP() << "Windows has no gettext";
  REQUIRE_TOOL("unshare");
  REQUIRE_TOOL("msgfmt");
  TempDir dir;
  for (const char *codeset : {"UTF-8", "GBK"}) {
    std::string cmd = "localedef -i zh_CN -f " + std::string(codeset) + " '" + dir.path +
                      "/zh_CN." + codeset + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) SKIP_FOR_WANT_OF("localedef could not make zh_CN." << codeset);
  }
  write_file(dir.path + "/other.po",
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "#, c-format\nmsgid \"unknown option -%c\"\nmsgstr \"别的选项 -%c\"\n");
  std::string mo = dir.path + "/locale/zh_CN/LC_MESSAGES";
  ASSERT_EQ(system(("mkdir -p '" + mo + "' && msgfmt -o '" + mo +
                    "/addressbook-convert.mo' '" + dir.path + "/other.po'").c_str()),
            0);
  if (system("unshare -rm true >/dev/null 2>&1") != 0)
    SKIP_FOR_WANT_OF("unshare cannot make a mount namespace here");
  for (const char *codeset : {"UTF-8", "GBK"}) {
    int status;
    std::string out = shell_output(
        "unshare -rm sh -c 'mkdir -p \"$1\" 2>/dev/null; mount --bind \"$2\" \"$1\" && "
        "LC_ALL=zh_CN." + std::string(codeset) + " LOCPATH=\"$3\" \"$4\" -x 2>&1 | head -n 1' sh '" +
            ADDRESSBOOK_LOCALEDIR_FOR_TESTS + "' '" + dir.path + "/locale' '" + dir.path +
            "' '" + convert_bin() + "'",
        &status);
    std::string want = "addressbook-convert: 别的选项 -x\n";
    EXPECT_EQ(out, std::string(codeset) == "GBK" ? to_gbk(want) : want) << codeset;
  }
}

TEST(ConvertLanguage, ChineseOnAChineseCodePageUnderWine) {
  if (!under_wine()) GTEST_SKIP() << "the code page counts on Windows";
  // Wine takes the ANSI code page from the locale: 936 for zh_CN, 1252
  // for C. Output on a pipe is no console, so the ANSI page decides.
  check_language({"LC_ALL=zh_CN.UTF-8"}, true, true, "936");
  check_language({"LC_ALL=C"}, false, false, "1252");
}

// Every message the converter's sources mark has a translation, not
// fuzzy, in po/zh_CN.po; and msgfmt finds the catalogue well formed.
TEST(ConvertLanguage, EveryMarkedMessageIsTranslated) {
  if (under_wine()) GTEST_SKIP() << "reads the sources";
  REQUIRE_TOOL("xgettext");
  REQUIRE_TOOL("msgfmt");
  REQUIRE_TOOL("msgcmp");
  TempDir dir;
  std::string src = ADDRESSBOOK_SOURCE_DIR;
  int status;
  std::string out = shell_output("cd '" + src + "' && xgettext --language=C++ --keyword=_ "
                                 "--keyword=N_ --from-code=UTF-8 -o '" + dir.path +
                                 "/all.pot' convert/*.cc convert/*/*.cc 2>&1",
                                 &status);
  ASSERT_EQ(status, 0) << out;
  // msgcmp: each msgid of the sources in the .po; --use-untranslated
  // off, so an empty msgstr counts as missing, and fuzzy ones as well.
  out = shell_output("msgcmp '" + src + "/po/zh_CN.po' '" + dir.path + "/all.pot' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
  out = shell_output("msgfmt --check --statistics -o /dev/null '" + src + "/po/zh_CN.po' 2>&1",
                     &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("untranslated"), std::string::npos) << out;
  EXPECT_EQ(out.find("fuzzy"), std::string::npos) << out;
}

}  // namespace
