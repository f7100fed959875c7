// The manual pages as built: clean for mandoc's lint, dated and versioned
// from the project, the English and Chinese pages alike in what they
// name, and what man and mandoc make of them well formed. With them the
// READMEs and their chapters, where they say the same things: what writes
// the record file, and what building the package needs; and every link
// between them leads to a file.
#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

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

// The page as man (groff) shows it on a wide terminal, overstrikes taken
// out by col.
std::string rendered_by_man(const std::string &page) {
  int status;
  std::string out = shell_output(
      "MANWIDTH=200 LC_ALL=C.UTF-8 man -l '" + built_page(page) + "' 2>&1 | col -b", &status);
  EXPECT_EQ(status, 0) << page;
  return out;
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

// The lines of text whose angle brackets (the ⟨ and ⟩ of mdoc's Aq and
// Ao/Ac) do not pair up: a ⟨ opened before the one before it is closed,
// one never closed on its line, or a ⟩ that closes nothing. An enclosure
// given the rest of the line as its argument ends up nested, as
// "⟨TABname⟨TABnumber⟩⟩".
std::string unpaired_brackets(const std::string &text) {
  static const std::string kOpen = "\u27e8", kClose = "\u27e9";
  std::string bad;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    int open = 0;
    bool paired = true;
    for (size_t at = 0; at < line.size(); at++) {
      if (line.compare(at, kOpen.size(), kOpen) == 0) paired = paired && open++ == 0;
      if (line.compare(at, kClose.size(), kClose) == 0) paired = paired && open-- == 1;
    }
    if (!paired || open != 0) bad += "  " + line + "\n";
    from = to + 1;
  }
  return bad;
}

TEST(ManualPage, EveryAngleBracketIsClosedBeforeTheNextOpensInManAndMandoc) {
  REQUIRE_TOOL("mandoc");
  REQUIRE_TOOL("man");
  for (const char *page : kPages) {
    EXPECT_EQ(unpaired_brackets(rendered(page)), "") << page << " in mandoc";
    EXPECT_EQ(unpaired_brackets(rendered_by_man(page)), "") << page << " in man";
  }
  // The check itself, on what the --query line once gave, and on what it
  // gives now.
  EXPECT_NE(unpaired_brackets("e-mail\u27e8TABname\u27e8TABnumber\u27e9\u27e9"), "");
  EXPECT_EQ(unpaired_brackets("e-mail\u27e8TAB\u27e9name\u27e8TAB\u27e9number"), "");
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

// ---- What the READMEs and their chapters say too ----

std::string source_file(const std::string &name) {
  return read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + name);
}

// The chapters, in English (doc/) and in Chinese (doc/zh_CN/), as paths
// from the top of the tree; the same names in both.
std::vector<std::string> chapters() {
  std::vector<std::string> paths;
  for (const char *dir : {"doc/", "doc/zh_CN/"})
    for (const std::string &name : list_dir(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + dir))
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0)
        paths.push_back(dir + name);
  return paths;
}

// The sentences of a text, each run of white space in them one space:
// cut at a full stop or a colon followed by white space, at 。 and ：,
// and at a blank line.
std::vector<std::string> sentences(const std::string &text) {
  std::vector<std::string> out(1);
  for (size_t at = 0; at < text.size(); at++) {
    char c = text[at];
    bool space_after = at + 1 >= text.size() || isspace(static_cast<unsigned char>(text[at + 1]));
    bool blank_line = c == '\n' && text.compare(at + 1, 1, "\n") == 0;
    bool wide_stop = text.compare(at, 3, "\u3002") == 0 || text.compare(at, 3, "\uff1a") == 0;
    if (!isspace(static_cast<unsigned char>(c))) {
      out.back() += c;
    } else if (!out.back().empty() && out.back().back() != ' ') {
      out.back() += ' ';
    }
    if (((c == '.' || c == ':') && space_after) || blank_line || wide_stop) {
      if (wide_stop) out.back() += text.substr(at + 1, 2), at += 2;
      out.emplace_back();
    }
  }
  return out;
}

TEST(Documents, WhatWritesTheRecordFileIsSaidAsTheConverterDoesIt) {
  // The converter writes a record file with --from (-o FILE) and --sync
  // (FILE itself), and leaves it alone otherwise. A sentence of the
  // READMEs, of their chapters or of its manual page that says it never
  // changes or only reads the file must name both exceptions; and the
  // READMEs, the chapters on the converter and the pages each say
  // somewhere that those two write it.
  REQUIRE_TOOL("mandoc");
  static const char *const kNotWritten[] = {
      "neverchange", "neverwrite", "nevermodif", "onlyread", "onlytheaddressbookwrite",
      "\u4ece\u4e0d\u4fee\u6539",                  // 从不修改
      "\u4ece\u4e0d\u6539",                         // 从不改
      "\u4ece\u4e0d\u5199",                         // 从不写
      "\u53ea\u8bfb\u53d6",                         // 只读取
      "\u53ea\u6709\u901a\u8baf\u5f55\u4f1a\u5199"};  // 只有通讯录会写
  static const char *const kWritten[] = {"writ", "\u5199"};  // 写
  struct Document {
    std::string name;
    std::string text;
    bool says_who_writes;  // must say that --from and --sync write it
  };
  std::vector<Document> documents = {
      {"README.md", source_file("README.md"), true},
      {"README.zh-CN.md", source_file("README.zh-CN.md"), true},
      {"addressbook-convert(1)", body(rendered("addressbook-convert.1")), true},
      {"addressbook-convert(1) in Chinese", body(rendered("zh_CN/addressbook-convert.1")), true},
  };
  std::vector<std::string> chapter_paths = chapters();
  ASSERT_FALSE(chapter_paths.empty()) << "no chapters in doc/";
  for (const std::string &path : chapter_paths)
    documents.push_back({path, source_file(path),
                         path == "doc/formats.md" || path == "doc/zh_CN/formats.md"});
  for (const auto &doc : documents) {
    ASSERT_NE(doc.text, "") << doc.name;
    bool both_said_to_write = false;
    for (const std::string &sentence : sentences(doc.text)) {
      // Without its white space, since a line may break anywhere in a
      // Chinese sentence, and in lower case.
      std::string lower;
      for (char c : sentence)
        if (c != ' ') lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
      bool exceptions = lower.find("--from") != std::string::npos &&
                        lower.find("--sync") != std::string::npos;
      for (const char *phrase : kNotWritten)
        EXPECT_TRUE(lower.find(phrase) == std::string::npos || exceptions)
            << doc.name << " says the record file is not written, and names not both of "
            << "--from and --sync:\n  " << sentence;
      for (const char *word : kWritten)
        if (exceptions && lower.find(word) != std::string::npos) both_said_to_write = true;
    }
    if (doc.says_who_writes) {
      EXPECT_TRUE(both_said_to_write)
          << doc.name << ": no sentence says that --from and --sync write the record file";
    }
  }
}

// The Debian packages that debian/control's Build-Depends names, without
// versions and architecture qualifiers; debhelper-compat is debhelper's.
std::set<std::string> build_depends() {
  std::string control = source_file("debian/control");
  size_t at = control.find("\nBuild-Depends:");
  std::set<std::string> names;
  if (at == std::string::npos) return names;
  at += strlen("\nBuild-Depends:");
  std::string field;
  // The field goes on over the lines that begin with white space.
  for (size_t end; at < control.size(); at = end + 1) {
    end = control.find('\n', at);
    if (end == std::string::npos) end = control.size();
    field += control.substr(at, end - at) + ",";
    if (end + 1 >= control.size() || !isspace(static_cast<unsigned char>(control[end + 1]))) break;
  }
  static const std::regex kName("([a-z0-9][a-z0-9+.-]*)[^,]*,");
  for (std::sregex_iterator i(field.begin(), field.end(), kName), e; i != e; ++i) {
    std::string name = (*i)[1];
    names.insert(name == "debhelper-compat" ? "debhelper" : name);
  }
  return names;
}

TEST(Documents, TheReadmesLineForMakePackageInstallsWhatTheBuildNeeds) {
  // The apt-get line just before "make package" in each README: what a
  // newcomer copies before building the package.
  std::set<std::string> needed = build_depends();
  ASSERT_TRUE(needed.count("cmake")) << "no Build-Depends read from debian/control";
  for (const char *readme : {"README.md", "README.zh-CN.md"}) {
    std::string text = source_file(readme);
    size_t package = text.find("\n    make package");
    ASSERT_NE(package, std::string::npos) << readme;
    size_t line = text.rfind("sudo apt-get install ", package);
    ASSERT_NE(line, std::string::npos) << readme;
    std::string packages = text.substr(line, text.find('\n', line) - line);
    std::set<std::string> given;
    static const std::regex kWord("[^ ]+");
    for (std::sregex_iterator i(packages.begin(), packages.end(), kWord), e; i != e; ++i)
      given.insert((*i)[0]);
    EXPECT_EQ(only_in(needed, given), "") << readme << ": debian/control needs these too\n"
                                           << packages;
  }
}

TEST(Documents, TheChaptersAreTheSameInBothLanguages) {
  std::set<std::string> english, chinese;
  for (const std::string &path : chapters())
    (path.compare(0, 10, "doc/zh_CN/") == 0 ? chinese : english).insert(path.substr(path.rfind('/') + 1));
  EXPECT_FALSE(english.empty());
  EXPECT_EQ(only_in(english, chinese), "") << "in doc/ only";
  EXPECT_EQ(only_in(chinese, english), "") << "in doc/zh_CN/ only";
  // Chapter for chapter, section for section: the same headings at each
  // level, in the same order, as far as their levels show.
  auto levels = [](const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      size_t hashes = text.find_first_not_of('#', at);
      if (hashes > at && hashes < end && text[hashes] == ' ')
        out += std::to_string(hashes - at);
      at = end + 1;
    }
    return out;
  };
  for (const std::string &name : english) {
    if (chinese.count(name)) {
      EXPECT_EQ(levels(source_file("doc/zh_CN/" + name)), levels(source_file("doc/" + name)))
          << name;
    }
  }
  EXPECT_EQ(levels(source_file("README.zh-CN.md")), levels(source_file("README.md")));
}

// The anchors of a markdown text's headings, as GitHub makes them: in
// lower case, spaces as hyphens, punctuation (ASCII's but - and _, and
// the wide forms of Chinese text: ，：（）) left out.
std::set<std::string> heading_anchors(const std::string &text) {
  std::set<std::string> anchors;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    std::string anchor;
    for (size_t i = hashes + 1; i < line.size();) {
      unsigned char c = line[i];
      if (c < 0x80) {
        if (isalnum(c) || c == '-' || c == '_') anchor += static_cast<char>(tolower(c));
        else if (c == ' ') anchor += '-';
        i++;
        continue;
      }
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      char32_t cp = code_point_at(line, i);
      bool punctuation = (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
                         (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20);
      if (!punctuation) anchor += line.substr(i, n);
      i += n;
    }
    anchors.insert(anchor);
  }
  return anchors;
}

// The targets of a markdown text's links, [text](target), that lead to
// a file of the tree: not to a web page, a mail address or a place in the
// same text; with their #fragment, if any.
std::vector<std::string> relative_links(const std::string &text) {
  static const std::regex kLink("\\]\\(([^()\\s]+)\\)");
  std::vector<std::string> targets;
  for (std::sregex_iterator i(text.begin(), text.end(), kLink), e; i != e; ++i) {
    std::string target = (*i)[1];
    if (target.find("://") != std::string::npos || target.compare(0, 7, "mailto:") == 0 ||
        target[0] == '#')
      continue;
    targets.push_back(target);
  }
  return targets;
}

TEST(Documents, EveryRelativeLinkOfTheReadmesAndChaptersLeadsToAFile) {
  // ARCHITECTURE.md and its Chinese twin are written apart: a link to one
  // of them may lead nowhere yet on a branch without them, and they are
  // read here only where they are.
  std::vector<std::string> documents = {"README.md", "README.zh-CN.md", "ARCHITECTURE.md",
                                        "ARCHITECTURE.zh-CN.md"};
  for (const std::string &path : chapters()) documents.push_back(path);
  const std::string top = std::string(ADDRESSBOOK_SOURCE_DIR) + "/";
  size_t links = 0;
  for (const std::string &doc : documents) {
    struct stat st;
    if (doc.compare(0, 12, "ARCHITECTURE") == 0 && stat((top + doc).c_str(), &st) != 0) continue;
    std::string dir = doc.find('/') == std::string::npos ? "" : doc.substr(0, doc.rfind('/') + 1);
    for (const std::string &link : relative_links(source_file(doc))) {
      links++;
      size_t hash = link.find('#');
      std::string target = link.substr(0, hash);
      std::string path = top + dir + target;
      std::string name = target.substr(target.rfind('/') + 1);
      if (name.compare(0, 12, "ARCHITECTURE") == 0 && stat(path.c_str(), &st) != 0) continue;
      EXPECT_EQ(stat(path.c_str(), &st), 0) << doc << ": a link to " << link << " leads nowhere";
      // A place in a markdown file is one of its headings.
      if (hash != std::string::npos && S_ISREG(st.st_mode)) {
        EXPECT_EQ(heading_anchors(read_file(path)).count(link.substr(hash + 1)), 1u)
            << doc << ": " << link << " names no heading of " << target;
      }
    }
  }
  EXPECT_GT(links, 20u) << "the READMEs link to their chapters";
}

}  // namespace
