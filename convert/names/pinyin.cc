// Pinyin for names, from the generated table of readings and the
// surnames that are read otherwise.
#include "names/pinyin.h"

#include <string.h>

#include "codec.h"
#include "names/pinyin_table.h"

namespace {

// A surname and how it is read, where the usual reading of its
// characters is not how the surname is.
struct Surname {
  const char *hanzi;    // the surname in UTF-8
  const char *reading;  // its pinyin in lower case, a space between syllables
};

// The compound surnames in common use, each with its reading, in the
// simplified and, for the common ones, the traditional form.
const Surname kCompound[] = {
    {"欧阳", "ou yang"},     {"司马", "si ma"},       {"诸葛", "zhu ge"},     {"上官", "shang guan"},
    {"东方", "dong fang"},   {"皇甫", "huang fu"},    {"尉迟", "yu chi"},     {"公孙", "gong sun"},
    {"慕容", "mu rong"},     {"长孙", "zhang sun"},   {"宇文", "yu wen"},     {"司徒", "si tu"},
    {"夏侯", "xia hou"},     {"轩辕", "xuan yuan"},   {"令狐", "ling hu"},    {"端木", "duan mu"},
    {"西门", "xi men"},      {"南宫", "nan gong"},    {"独孤", "du gu"},      {"万俟", "mo qi"},
    {"单于", "chan yu"},     {"呼延", "hu yan"},      {"澹台", "tan tai"},    {"公冶", "gong ye"},
    {"太史", "tai shi"},     {"申屠", "shen tu"},     {"闻人", "wen ren"},    {"百里", "bai li"},
    {"东郭", "dong guo"},    {"钟离", "zhong li"},    {"司空", "si kong"},    {"濮阳", "pu yang"},
    {"淳于", "chun yu"},     {"赫连", "he lian"},     {"仲孙", "zhong sun"},  {"拓跋", "tuo ba"},
    {"乐正", "yue zheng"},   {"壤驷", "rang si"},     {"公良", "gong liang"}, {"漆雕", "qi diao"},
    {"亓官", "qi guan"},     {"宰父", "zai fu"},      {"谷梁", "gu liang"},   {"段干", "duan gan"},
    {"左丘", "zuo qiu"},     {"东门", "dong men"},    {"梁丘", "liang qiu"},  {"公羊", "gong yang"},
    {"羊舌", "yang she"},    {"微生", "wei sheng"},   {"第五", "di wu"},      {"巫马", "wu ma"},
    {"公西", "gong xi"},     {"颛孙", "zhuan sun"},   {"子车", "zi ju"},      {"司寇", "si kou"},
    {"鲜于", "xian yu"},     {"闾丘", "lü qiu"},      {"宗政", "zong zheng"}, {"公户", "gong hu"},
    {"歐陽", "ou yang"},     {"司馬", "si ma"},       {"諸葛", "zhu ge"},     {"尉遲", "yu chi"},
    {"公孫", "gong sun"},    {"長孫", "zhang sun"},   {"軒轅", "xuan yuan"},  {"西門", "xi men"},
    {"南宮", "nan gong"},    {"獨孤", "du gu"},       {"萬俟", "mo qi"},      {"單于", "chan yu"},
    {"鍾離", "zhong li"},    {"鐘離", "zhong li"},    {"東方", "dong fang"},
};

// Single surnames read otherwise than their characters mostly are.
const Surname kSingle[] = {
    {"单", "shan"}, {"單", "shan"}, {"解", "xie"},  {"仇", "qiu"},  {"区", "ou"},   {"區", "ou"},
    {"查", "zha"},  {"朴", "piao"}, {"盖", "ge"},   {"蓋", "ge"},   {"曾", "zeng"}, {"乐", "yue"},
    {"樂", "yue"},  {"缪", "miao"}, {"繆", "miao"}, {"覃", "qin"},  {"长", "chang"}, {"長", "chang"},
    {"秘", "bi"},   {"召", "shao"}, {"种", "chong"}, {"折", "she"}, {"繁", "po"},   {"员", "yun"},
    {"員", "yun"},  {"句", "gou"},  {"能", "nai"},  {"翟", "zhai"}, {"祭", "zhai"}, {"隗", "wei"},
    {"郇", "xun"},  {"薄", "bo"},   {"重", "chong"}, {"阚", "kan"}, {"闞", "kan"},  {"粘", "nian"},
    {"藏", "zang"}, {"都", "du"},   {"么", "yao"},  {"卜", "bu"},   {"蕃", "pi"},   {"沈", "shen"},
    {"柏", "bai"},  {"尉", "wei"},  {"万", "wan"},  {"萬", "wan"},  {"贾", "jia"},  {"賈", "jia"},
};

// The surname of table t (n entries) that s (len bytes) starts with, or null.
const Surname *surname_at(const Surname *t, size_t n, const char *s, size_t len) {
  // Every surname is hanzi, of two bytes at least in UTF-8: its first two
  // bytes rule out most of the table before its length is looked at (this
  // runs for every name of a large file).
  if (len < 2) return nullptr;
  for (size_t k = 0; k < n; k++) {
    if (t[k].hanzi[0] != s[0] || t[k].hanzi[1] != s[1]) continue;
    size_t l = strlen(t[k].hanzi);
    if (l <= len && memcmp(s, t[k].hanzi, l) == 0) return &t[k];
  }
  return nullptr;
}

// Appends the n bytes of text to out, which holds *len bytes of
// kPinyinRoom; what would not fit is left out.
void append(char *out, size_t *len, const char *text, size_t n) {
  if (*len + n >= kPinyinRoom) return;
  memcpy(out + *len, text, n);
  *len += n;
  out[*len] = '\0';
}

// Appends a syllable to p's text and its first letter to its initials.
void add_syllable(Pinyin *p, size_t *text_len, size_t *initials_len, const char *syllable) {
  append(p->text, text_len, syllable, strlen(syllable));
  append(p->initials, initials_len, syllable, 1);
}

}  // namespace

bool is_hanzi(uint32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) ||
         (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0x20000 && cp <= 0x3134f);
}

const char *hanzi_reading(uint32_t cp) {
  uint16_t v = 0;
  if (cp >= kPinyinUnifiedFirst && cp - kPinyinUnifiedFirst < kPinyinUnifiedCount) {
    v = kPinyinUnified[cp - kPinyinUnifiedFirst];
  } else if (cp >= kPinyinCompatibilityFirst &&
             cp - kPinyinCompatibilityFirst < kPinyinCompatibilityCount) {
    v = kPinyinCompatibility[cp - kPinyinCompatibilityFirst];
  }
  return v == 0 ? nullptr : kPinyinSyllables[v - 1];
}

size_t compound_surname_length(const char *s, size_t n) {
  const Surname *c = surname_at(kCompound, sizeof kCompound / sizeof *kCompound, s, n);
  return c == nullptr ? 0 : strlen(c->hanzi);
}

void pinyin_of(const char *s, size_t n, bool surname, Pinyin *p) {
  size_t text_len = 0, initials_len = 0;
  p->text[0] = '\0';
  p->initials[0] = '\0';
  p->has_hanzi = false;
  size_t at = 0;
  if (surname) {
    const Surname *c = surname_at(kCompound, sizeof kCompound / sizeof *kCompound, s, n);
    if (c == nullptr) c = surname_at(kSingle, sizeof kSingle / sizeof *kSingle, s, n);
    if (c != nullptr) {
      // Its syllables, a space between each.
      for (const char *r = c->reading; *r != '\0';) {
        size_t l = strcspn(r, " ");
        append(p->text, &text_len, r, l);
        append(p->initials, &initials_len, r, 1);
        r += l;
        if (*r == ' ') r++;
      }
      p->has_hanzi = true;
      at = strlen(c->hanzi);
    }
  }
  while (at < n) {
    uint32_t cp;
    int l = decode_char(kUtf8, reinterpret_cast<const unsigned char *>(s + at), n - at, &cp);
    if (l <= 0) {
      at++;
      continue;
    }
    const char *r = hanzi_reading(cp);
    if (r != nullptr) {
      add_syllable(p, &text_len, &initials_len, r);
      p->has_hanzi = true;
    } else if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      char c = static_cast<char>(cp);
      append(p->text, &text_len, &c, 1);
      append(p->initials, &initials_len, &c, 1);
    }
    at += static_cast<size_t>(l);
  }
}
