// The manual pages as built: clean for mandoc's lint, dated and versioned
// from the project, and the English and Chinese pages alike in what they
// name.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "version.h"

namespace {

// The pages as the build configured them, English then Chinese.
const char *const kPages[] = {"addressbook.1",       "addressbook-convert.1",
                              "addressbook-file.5",  "zh_CN/addressbook.1",
                              "zh_CN/addressbook-convert.1", "zh_CN/addressbook-file.5"};

std::string built_page(const std::string &page) {
  return std::string(ADDRESSBOOK_BUILD_DIR) + "/man/" + page;
}

// The page as mandoc shows it on a terminal, bold and underline taken out.
std::string rendered(const std::string &page) {
  int status;
  std::string out = shell_output("mandoc -T utf8 '" + built_page(page) + "'", &status);
  EXPECT_EQ(status, 0) << page;
  std::string plain;
  for (char c : out) {
    if (c == '\b') {
      // Overstrike: the character before the backspace, all its bytes,
      // gives way to the one after it.
      while (!plain.empty() && (static_cast<unsigned char>(plain.back()) & 0xC0) == 0x80)
        plain.pop_back();
      if (!plain.empty()) plain.pop_back();
      continue;
    }
    plain += c;
  }
  return plain;
}

// The body of a rendered page: without its header and footer lines.
std::string body(const std::string &text) {
  size_t first = text.find('\n');
  size_t last = text.rfind('\n', text.size() - 2);
  return first < last ? text.substr(first, last - first) : "";
}

// The options (-e, --help) and the numbers (19, 0600, 1,000,000) a text
// names.
std::set<std::string> options_and_numbers(const std::string &text) {
  static const std::regex kToken("(^|[^A-Za-z0-9-])(--?[a-z][a-z0-9-]*|[0-9](?:[0-9,.]*[0-9])?)");
  std::set<std::string> found;
  for (std::sregex_iterator i(text.begin(), text.end(), kToken), end; i != end; ++i)
    found.insert((*i)[2]);
  return found;
}

// The code point of the UTF-8 character that ends at s[end - 1] or
// starts at s[at]: 0 when there is none.
char32_t code_point_at(const std::string &s, size_t at) {
  if (at >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return c;
  int n = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
  char32_t cp = c & (0x3f >> n);
  for (int k = 1; k <= n && at + k < s.size(); k++)
    cp = cp << 6 | (static_cast<unsigned char>(s[at + k]) & 0x3f);
  return cp;
}
char32_t code_point_before(const std::string &s, size_t end) {
  size_t at = end;
  while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xc0) == 0x80) at--;
  return at > 0 ? code_point_at(s, at - 1) : 0;
}

// A Chinese character, or full-width punctuation (，。：、（）“” and the like).
bool is_cjk(char32_t c) { return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf); }
bool is_wide_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef) || c == 0x201c ||
         c == 0x201d || c == 0x2018 || c == 0x2019;
}

TEST(ManualPage, TheChinesePagesHaveNoSpaceTheirSentencesDoNotHold) {
  // man (groff) puts a space wherever a source line breaks; inside a
  // Chinese sentence that is a stray space, beside a Chinese character on
  // both sides or beside full-width punctuation. (A space between Chinese
  // and Latin letters or digits, 选 6 把, is the sentence's own.)
  REQUIRE_TOOL("man");
  for (const char *page : kPages) {
    if (std::string(page).rfind("zh_CN/", 0) != 0) continue;
    int status = 0;
    std::string text = shell_output("MANWIDTH=200 LC_ALL=C.UTF-8 man -l '" + built_page(page) +
                                        "' 2>&1 | col -b",
                                    &status);
    ASSERT_EQ(status, 0) << page;
    std::string stray;
    for (size_t at = 0; (at = text.find(' ', at)) != std::string::npos; at++) {
      if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n' || text[at + 1] == ' ') continue;
      char32_t before = code_point_before(text, at), after = code_point_at(text, at + 1);
      if ((is_cjk(before) && is_cjk(after)) || is_wide_punctuation(before) ||
          is_wide_punctuation(after)) {
        size_t from = text.rfind('\n', at) + 1, to = text.find('\n', at);
        stray += "  " + text.substr(from, to - from) + "\n";
      }
    }
    EXPECT_EQ(stray, "") << page << ": stray spaces in\n" << stray;
  }
}

TEST(ManualPage, MandocLintReportsNothing) {
  REQUIRE_TOOL("mandoc");
  for (const char *page : kPages) {
    int status;
    std::string out =
        shell_output("mandoc -T lint -W warning '" + built_page(page) + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(out, "") << page;
  }
}

TEST(ManualPage, FooterShowsTheProjectVersionAndReleaseDate) {
  REQUIRE_TOOL("mandoc");
  // 2026-12-22 in the English pages is "December 22, 2026".
  static const char *const kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
  std::string iso = ADDRESSBOOK_RELEASE_DATE;
  ASSERT_EQ(iso.size(), 10u) << iso;
  std::string english = std::string(kMonths[std::stoi(iso.substr(5, 2)) - 1]) + " " +
                        std::to_string(std::stoi(iso.substr(8, 2))) + ", " + iso.substr(0, 4);
  for (const char *page : kPages) {
    std::string text = rendered(page);
    std::string footer = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(footer.find(std::string("addressbook ") + ADDRESSBOOK_VERSION), std::string::npos)
        << page << ": " << footer;
    bool chinese = std::string(page).rfind("zh_CN/", 0) == 0;
    EXPECT_NE(footer.find(chinese ? iso : english), std::string::npos) << page << ": " << footer;
  }
}

// What a names and b does not, one token a line.
std::string only_in(const std::set<std::string> &a, const std::set<std::string> &b) {
  std::string out;
  for (const std::string &t : a)
    if (b.count(t) == 0) out += t + "\n";
  return out;
}

TEST(ManualPage, EnglishAndChineseNameTheSameOptionsAndNumbers) {
  REQUIRE_TOOL("mandoc");
  for (int i = 0; i < 3; i++) {
    std::string zh = std::string("zh_CN/") + kPages[i];
    std::set<std::string> en_tokens = options_and_numbers(body(rendered(kPages[i])));
    std::set<std::string> zh_tokens = options_and_numbers(body(rendered(zh)));
    EXPECT_EQ(only_in(en_tokens, zh_tokens), "") << "in " << kPages[i] << " only";
    EXPECT_EQ(only_in(zh_tokens, en_tokens), "") << "in " << zh << " only";
  }
}

}  // namespace
