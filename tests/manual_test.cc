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
