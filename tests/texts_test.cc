// The literal texts: the GBK table says what the UTF-8 table says.
#include "texts.h"

#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Converts with the C library's converter; "<failed>" on an error.
std::string convert(const char *from, const char *to, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<failed>";
  std::string out(in.size() * 4 + 4, '\0');
  char *src = const_cast<char *>(in.data());
  size_t src_left = in.size();
  char *dst = &out[0];
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<failed>";
  out.resize(out.size() - dst_left);
  return out;
}

TEST(Texts, GbkTableIsTheUtf8TableConverted) {
  for (int t = 0; t < kTextCount; t++) {
    std::string utf8 = text_in(kUtf8, static_cast<Text>(t));
    EXPECT_FALSE(utf8.empty()) << "text " << t;
    EXPECT_EQ(convert("UTF-8", "GBK", utf8), text_in(kGbk, static_cast<Text>(t)))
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
