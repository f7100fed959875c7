// Cards as phones file them: N split into family and given names, the
// pinyin phonetic names, a name for every card and nothing for an empty
// field; read back by vobject.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec.h"
#include "convert_fixtures.h"
#include "names/pinyin.h"
#include "support.h"

namespace {

// The cards of a -f vcard or vcard4 stream, each without its BEGIN,
// VERSION, UID and END lines, its other lines joined by '|'.
std::vector<std::string> card_bodies(const std::string &stream) {
  std::vector<std::string> cards;
  std::string card;
  for (size_t at = 0; at < stream.size();) {
    size_t end = stream.find("\r\n", at);
    if (end == std::string::npos) end = stream.size();
    std::string line = stream.substr(at, end - at);
    at = end + 2;
    if (line == "END:VCARD") {
      cards.push_back(card);
      card.clear();
    } else if (line.rfind("BEGIN:", 0) != 0 && line.rfind("VERSION:", 0) != 0 &&
               line.rfind("UID:", 0) != 0) {
      card += (card.empty() ? "" : "|") + line;
    }
  }
  return cards;
}

TEST(CardNames, EachKindOfNameIsSplitAndReadAsPeopleReadIt) {
  const struct {
    const char *name;
    const char *family;     // N's family name
    const char *given;      // N's given names
    const char *phonetic;   // X-PHONETIC-LAST-NAME|X-PHONETIC-FIRST-NAME
  } kCases[] = {
      // Chinese: the first character, or a compound surname, is the family.
      {"张三", "张", "三", "Zhang|San"},
      {"张小明", "张", "小明", "Zhang|Xiaoming"},
      {"欧阳修", "欧阳", "修", "Ouyang|Xiu"},
      {"诸葛亮", "诸葛", "亮", "Zhuge|Liang"},
      {"司马光", "司马", "光", "Sima|Guang"},
      {"长孙无忌", "长孙", "无忌", "Zhangsun|Wuji"},
      {"张 三", "张", "三", "Zhang|San"},
      // Surnames read otherwise than their characters mostly are.
      {"单田芳", "单", "田芳", "Shan|Tianfang"},
      {"解缙", "解", "缙", "Xie|Jin"},
      {"仇英", "仇", "英", "Qiu|Ying"},
      {"区小东", "区", "小东", "Ou|Xiaodong"},
      {"查良镛", "查", "良镛", "Zha|Liangyong"},
      {"朴树", "朴", "树", "Piao|Shu"},
      {"盖聂", "盖", "聂", "Ge|Nie"},
      {"曾国藩", "曾", "国藩", "Zeng|Guofan"},
      {"乐嘉", "乐", "嘉", "Yue|Jia"},
      {"缪可", "缪", "可", "Miao|Ke"},
      {"覃芳", "覃", "芳", "Qin|Fang"},
      {"尉迟恭", "尉迟", "恭", "Yuchi|Gong"},
      {"万俟卨", "万俟", "卨", "Moqi|Xie"},
      {"单于宁", "单于", "宁", "Chanyu|Ning"},
      {"吕布", "吕", "布", "Lü|Bu"},
      // In a given name the usual reading stays: 长 and 乐 as they mostly are.
      {"王长乐", "王", "长乐", "Wang|Zhangle"},
      // A family name alone, or any other script, is a given name.
      {"欧阳", "", "欧阳", "|Ouyang"},
      {"张", "", "张", "|Zhang"},
      // Latin letters with spaces: the last word is the family name.
      {"John Smith", "Smith", "John", "|"},
      {"Mary Ann Lee", "Lee", "Mary Ann", "|"},
      {" José  García ", "García", "José", "|"},
      {"Madonna", "", "Madonna", "|"},
      {"Иван Пет", "", "Иван Пет", "|"},
      {"a,b;c", "", "a,b;c", "|"},
  };
  std::vector<std::vector<std::string>> rows;
  for (const auto &c : kCases) rows.push_back({c.name, "139", "", ""});
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(rows));
  for (const char *format : {"vcard", "vcard4"}) {
    RunResult r = convert({"-f", format, "-o", "out.vcf"}, dir.path);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> cards = card_bodies(read_file(dir.path + "/out.vcf"));
    ASSERT_EQ(cards.size(), rows.size()) << format;
    bool v3 = std::string(format) == "vcard";
    for (size_t i = 0; i < cards.size(); i++) {
      const auto &c = kCases[i];
      // N escapes both separators in either version; FN in 4.0 the comma.
      auto escaped = [](std::string s, const char *which) {
        for (size_t at = 0; (at = s.find_first_of(which, at)) != std::string::npos; at += 2)
          s.insert(at, "\\");
        return s;
      };
      std::string n = std::string(v3 ? "N;CHARSET=UTF-8:" : "N:") + escaped(c.family, ",;") +
                      ";" + escaped(c.given, ",;") + ";;;";
      EXPECT_NE(("|" + cards[i] + "|").find("|" + n + "|"), std::string::npos)
          << format << " " << c.name << ": " << cards[i];
      // FN is the name as typed.
      std::string fn = std::string(v3 ? "FN;CHARSET=UTF-8:" : "FN:") +
                       escaped(c.name, v3 ? ",;" : ",");
      EXPECT_NE(("|" + cards[i] + "|").find("|" + fn + "|"), std::string::npos)
          << format << " " << c.name << ": " << cards[i];
      std::string phonetic = c.phonetic;
      size_t bar = phonetic.find('|');
      std::string last = phonetic.substr(0, bar), first = phonetic.substr(bar + 1);
      for (const auto &p : {std::make_pair("X-PHONETIC-LAST-NAME:", last),
                            std::make_pair("X-PHONETIC-FIRST-NAME:", first)}) {
        bool there = cards[i].find(p.first) != std::string::npos;
        EXPECT_EQ(there, !p.second.empty()) << format << " " << c.name << ": " << cards[i];
        if (!p.second.empty()) {
          EXPECT_NE(cards[i].find(p.first + p.second), std::string::npos)
              << format << " " << c.name << ": " << cards[i];
        }
      }
    }

    // vobject reads the same parts back: family, given, and the pinyin.
    REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
    std::string back = read_back("vcard", dir.path + "/out.vcf");
    size_t at = 0;
    for (const auto &c : kCases) {
      size_t end = back.find('\n', at);
      ASSERT_NE(end, std::string::npos) << back;
      std::string line = back.substr(at, end - at);
      at = end + 1;
      std::string want = std::string("\t") + c.family + "\t" + c.given + "|||\t139";
      EXPECT_NE(line.find(want), std::string::npos) << c.name << ": " << line;
      EXPECT_EQ(line.substr(line.rfind('\t') + 1), c.phonetic) << c.name << ": " << line;
    }
  }
}

TEST(CardNames, EveryCardHasANameAndNoEmptyProperty) {
  const struct {
    std::vector<std::string> fields;
    std::string v3;  // the card's lines but BEGIN, VERSION, UID and END; "" for no card
    std::string v4;
  } kCases[] = {
      {{"", "139", "", ""},
       "N:;;;;|FN;CHARSET=UTF-8:139|TEL:139",
       "FN:139|TEL;TYPE=voice;PREF=1:139"},
      {{"", "", "020", "a@b.cn"},
       "N:;;;;|FN;CHARSET=UTF-8:020|TEL:020|EMAIL;TYPE=INTERNET:a@b.cn",
       "FN:020|TEL;TYPE=voice;PREF=1:020|EMAIL:a@b.cn"},
      {{"", "", "", "a@b.cn"},
       "N:;;;;|FN;CHARSET=UTF-8:a@b.cn|EMAIL;TYPE=INTERNET:a@b.cn",
       "FN:a@b.cn|EMAIL:a@b.cn"},
      {{"Li", "", "", ""}, "N;CHARSET=UTF-8:;Li;;;|FN;CHARSET=UTF-8:Li", "FN:Li|N:;Li;;;"},
      {{"", "", "", ""}, "", ""},
      // Nothing left once its control characters are taken out.
      {{"\x01", "\x02", "", ""}, "", ""},
  };
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> want3, want4;
  for (const auto &c : kCases) {
    rows.push_back(c.fields);
    if (!c.v3.empty()) want3.push_back(c.v3);
    if (!c.v4.empty()) want4.push_back(c.v4);
  }
  TempDir dir;
  write_file(dir.path + "/file.txt", record_file(rows));
  const std::string warnings =
      "addressbook-convert: record 5: every field is empty; it has no card\n"
      "addressbook-convert: record 6, name: control characters left out\n"
      "addressbook-convert: record 6, phone 1: control characters left out\n"
      "addressbook-convert: record 6: every field is empty; it has no card\n";
  RunResult v3 = convert({"-f", "vcard"}, dir.path);
  EXPECT_EQ(v3.exit_status, 0);
  EXPECT_EQ(card_bodies(v3.out), want3);
  EXPECT_EQ(v3.err, warnings);
  RunResult v4 = convert({"-f", "vcard4"}, dir.path);
  EXPECT_EQ(card_bodies(v4.out), want4);
  EXPECT_EQ(v4.err, warnings);
  // The card directory has a file for each card, and none for the rest.
  RunResult vdir = convert({"-f", "vdir", "-o", "cards"}, dir.path);
  EXPECT_EQ(vdir.exit_status, 0);
  EXPECT_EQ(vdir.err, warnings);
  EXPECT_EQ(list_dir(dir.path + "/cards").size(), want3.size());

  // vobject reads each card, with its name where the record had none.
  REQUIRE_WORKING("python3-vobject", "/usr/bin/python3 -c 'import vobject'");
  write_file(dir.path + "/v4.vcf", v4.out);
  std::string back = read_back("vcard", dir.path + "/v4.vcf");
  EXPECT_EQ(back.find("<exit"), std::string::npos) << back;
  for (const char *fn : {"\t139\t", "\t020\t", "\ta@b.cn\t", "\tLi\t"})
    EXPECT_NE(back.find(fn), std::string::npos) << fn << " in\n" << back;
}

TEST(CardNames, TheTableOfReadingsIsWhatItsGeneratorWrites) {
  // From Debian's Unihan readings, as committed: the generator also
  // checks that every GB2312 hanzi has a reading.
  REQUIRE_WORKING("unicode-data", "ls /usr/share/unicode/Unihan_Readings.txt*");
  TempDir dir;
  std::string src = ADDRESSBOOK_SOURCE_DIR;
  ASSERT_EQ(shell_transcript("/usr/bin/python3 '" + src + "/tools/gen_pinyin_table.py' --out '" +
                             dir.path + "'"),
            "");
  for (const char *name : {"pinyin_table.h", "pinyin_table.cc"})
    EXPECT_TRUE(read_file(dir.path + "/" + name) == read_file(src + "/convert/names/" + name))
        << name << " differs from what tools/gen_pinyin_table.py writes";
}

TEST(CardNames, EveryGb2312HanziHasAReading) {
  // GB2312's hanzi: rows 16 to 87, 94 a row, but for the last five of
  // row 55. Read through the program's own GBK table.
  size_t hanzi = 0;
  for (int row = 16; row <= 87; row++) {
    for (int cell = 1; cell <= 94; cell++) {
      if (row == 55 && cell > 89) continue;
      unsigned char b[2] = {static_cast<unsigned char>(0xa0 + row),
                            static_cast<unsigned char>(0xa0 + cell)};
      uint32_t cp = 0;
      ASSERT_EQ(decode_char(kGbk, b, 2, &cp), 2) << row << "/" << cell;
      EXPECT_NE(hanzi_reading(cp), nullptr) << "U+" << std::hex << cp;
      hanzi++;
    }
  }
  EXPECT_EQ(hanzi, 6763u);
  // Every reading is letters alone, in lower case, with no tone mark.
  const struct {
    uint32_t cp;
    const char *reading;
  } kKnown[] = {{0x5f20, "zhang"}, {0x7eff, "lü"}, {0x4e2d, "zhong"}, {0x9fa5, "yu"},
                {0x3400, "qiu"}, {0x41, nullptr}, {0x3000, nullptr}};
  for (const auto &k : kKnown) {
    const char *r = hanzi_reading(k.cp);
    if (k.reading == nullptr) {
      EXPECT_EQ(r, nullptr) << std::hex << k.cp;
    } else {
      ASSERT_NE(r, nullptr) << std::hex << k.cp;
      EXPECT_STREQ(r, k.reading) << std::hex << k.cp;
    }
  }
}

}  // namespace
