// The literal texts: the GBK table says what the UTF-8 table says.
#include "encoding_names.h"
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
    Encoding encoding;
  } kCases[] = {
      {"GBK", kGbk},         {"gbk", kGbk},          {"GB2312", kGbk},
      {"gb2312", kGbk},      {"GB18030", kGb18030},  {"gb-18030", kGb18030},
      {"CP936", kGbk},       {"cp936", kGbk},        {"EUC-CN", kGbk},
      {"euc_cn", kGbk},      {"UTF-8", kUtf8},       {"utf8", kUtf8},
      {"ANSI_X3.4-1968", kUtf8}, {"", kUtf8},        {"GB", kUtf8},
      {"BIG5", kUtf8},       {"auto", kUtf8},        {"GBKGBKGBKGBKGBKGBK", kUtf8},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(encoding_of_codeset(c.codeset), c.encoding) << c.codeset;
}

}  // namespace
