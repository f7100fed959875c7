// The program under a GBK locale: texts in GBK, fields counted in bytes.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {


// Under a GBK console: the texts are GBK, and ten GBK characters are 20
// bytes, one too many for a name, while nine fit.
void check_gbk_run(const std::vector<std::string> &env) {
  std::string nine = to_gbk("一二三四五六七八九");
  std::string ten = to_gbk("一二三四五六七八九十");
  RunOptions opt;
  opt.env = env;
  RunResult r = run_program("1 " + ten + " " + nine + " 138 2 " + to_gbk("邮箱") + " 2 5", opt);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, to_gbk(kMenuText + kPromptText + "请输入姓名：输入过长!最多19个字节，请重新输入。\n"
                          "请输入姓名：请输入电话号码1：是否存入电话号码2，1。是 2.否"
                          "请输入电子邮箱：" + kMenuText + kPromptText + "姓名:一二三四五六七八九\n"
                          "电话号码1:138\n电话号码2:\n电子邮箱：邮箱\n"
                          "-------------------------\n" + kMenuText + kPromptText + kMenuText));
}

struct EnvCase {
  std::vector<std::string> env;
  bool gbk;
};

void check_encodings(const std::vector<EnvCase> &cases, const std::string &extra) {
  for (const auto &e : cases) {
    RunOptions opt;
    opt.env = e.env;
    if (!extra.empty()) opt.env.push_back(extra);
    RunResult r = run_program("5", opt);
    std::string utf8 = kMenuText + kPromptText + kMenuText;
    EXPECT_EQ(r.out, e.gbk ? to_gbk(utf8) : utf8) << e.env[0];
  }
}

TEST(Locale, GbkLocalesGetGbkTexts) {
  if (under_wine()) GTEST_SKIP() << "the Windows build follows the code page, not the locale";
  TempDir locales;
  std::string cmd = "localedef -i zh_CN -f GBK '" + locales.path +
                    "/zh_CN.GBK' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0)
    SKIP_FOR_WANT_OF("localedef could not make a zh_CN.GBK locale here");
  std::string locpath = "LOCPATH=" + locales.path;
  // The character type locale decides.
  check_encodings({{{"LC_ALL=zh_CN.GBK"}, true},
                   {{"LANG=zh_CN.GBK"}, true},
                   {{"LANG=C", "LC_CTYPE=zh_CN.GBK"}, true},
                   {{"LC_CTYPE=zh_CN.GBK", "LC_ALL=C.UTF-8"}, false},
                   {{"LC_MESSAGES=zh_CN.GBK"}, false},
                   {{"LC_ALL=C.UTF-8"}, false},
                   {{"LC_ALL=zh_CN.NOT-INSTALLED"}, false}},
                  locpath);
  check_gbk_run({"LC_ALL=zh_CN.GBK", locpath});
}

TEST(Locale, ALocaleThatIsNotInstalledIsKnownByItsName) {
  if (under_wine()) GTEST_SKIP() << "the Windows build follows the code page, not the locale";
  // No zz_ZZ locale exists, so the C library cannot say which codeset it
  // has; the name says it, in the variable the C library would have used.
  check_encodings({{{"LANG=zz_ZZ.GB18030"}, true},
                   {{"LANG=zz_ZZ.gb2312"}, true},
                   {{"LC_ALL=zz_ZZ.gbk@modifier"}, true},
                   {{"LC_CTYPE=zz_ZZ.Euc-Cn"}, true},
                   {{"LC_ALL=", "LANG=zz_ZZ.GBK"}, true},
                   {{"LC_CTYPE=zz_ZZ.UTF-8", "LANG=zz_ZZ.GBK"}, false},
                   {{"LC_ALL=zz_ZZ.UTF-8", "LC_CTYPE=zz_ZZ.GBK"}, false},
                   {{"LANG=zz_ZZ"}, false},
                   {{"LANG=zz_ZZ.@GBK"}, false},
                   {{"LANG=zz_ZZ.BIG5"}, false},
                   {{"LC_MESSAGES=zz_ZZ.GBK"}, false}},
                  "");
}

TEST(Locale, CodePagesUnderWine) {
  if (!under_wine()) GTEST_SKIP() << "only the Windows build follows the code page";
  // Wine takes the ANSI code page from the locale: 936 for Chinese,
  // 1252 for C. Output on a pipe is no console, so the ANSI page decides.
  check_encodings({{{"LC_ALL=zh_CN.UTF-8"}, true}, {{"LC_ALL=C"}, false},
                   {{"LC_ALL=en_US.UTF-8"}, false}},
                  "");
  check_gbk_run({"LC_ALL=zh_CN.UTF-8"});
}

}  // namespace
