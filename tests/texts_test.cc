// The literal texts: the GBK table says what the UTF-8 table says.
#include "texts.h"

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

TEST(Texts, GbkTableIsTheUtf8TableConverted) {
  for (int t = 0; t < kTextCount; t++) {
    std::string utf8 = text_in(kUtf8, static_cast<Text>(t));
    EXPECT_FALSE(utf8.empty()) << "text " << t;
    EXPECT_EQ(to_gbk(utf8), text_in(kGbk, static_cast<Text>(t)))
        << "text " << t << ": " << utf8;
  }
}

TEST(Texts, SetEncodingSwitchesTheTable) {
  set_encoding(kGbk);
  std::string gbk = text(kNoSuchPerson);
  set_encoding(kUtf8);
  EXPECT_EQ(gbk, "\xb2\xe9\xce\xde\xb4\xcb\xc8\xcb");
  EXPECT_EQ(std::string(text(kNoSuchPerson)), "查无此人");
}

TEST(Texts, GbkCodesetNames) {
  const struct {
    const char *codeset;
    bool gbk;
  } kCases[] = {
      {"GBK", true},        {"gbk", true},      {"GB2312", true},
      {"gb2312", true},     {"GB18030", true},  {"CP936", true},
      {"cp936", true},      {"EUC-CN", true},   {"euc_cn", true},
      {"UTF-8", false},     {"utf8", false},    {"ANSI_X3.4-1968", false},
      {"", false},          {"GB", false},      {"BIG5", false},
      {"GBKGBKGBKGBKGBKGBK", false},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(codeset_is_gbk(c.codeset), c.gbk) << c.codeset;
}

}  // namespace
