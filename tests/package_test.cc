// The Debian package that make package leaves in dist/: its version, what
// it holds, and lintian's word on it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "version.h"

namespace {

// The first line of `text` that starts with `prefix`, without it; empty
// when there is none.
std::string line_after(const std::string &text, const std::string &prefix) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0)
      return text.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return "";
}

TEST(Package, ChangelogNamesTheProjectVersionOnTheReleaseDate) {
  std::string changelog = read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/debian/changelog");
  ASSERT_NE(changelog, "");
  EXPECT_EQ(changelog.substr(0, changelog.find(')') + 1),
            std::string("addressbook (") + ADDRESSBOOK_VERSION + ")");
  // The entry's trailer, " -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000",
  // against 2026-12-22.
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string iso = ADDRESSBOOK_RELEASE_DATE;
  std::string day = std::to_string(std::stoi(iso.substr(8, 2))) + " " +
                    kMonths[std::stoi(iso.substr(5, 2)) - 1] + " " + iso.substr(0, 4);
  std::string trailer = line_after(changelog, " -- ");
  EXPECT_NE(trailer.find(", " + day + " "), std::string::npos) << trailer << " is not " << iso;
}

TEST(Package, CopyrightSaysWhatLicenseSays) {
  std::string copyright = read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/debian/copyright");
  std::string license = read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/LICENSE");
  EXPECT_EQ(line_after(copyright, "Format: "),
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(line_after(license, "Copyright (c) "), line_after(copyright, "Copyright: "));
  // The licence's text, its lines indented by one space and its empty
  // lines written ".".
  std::string text = license.substr(license.find("Permission"));
  std::string indented;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    indented += " " + (line.empty() ? "." : line) + "\n";
  }
  std::string last = copyright.substr(copyright.rfind("\nLicense: ") + 1);
  EXPECT_EQ(last, "License: Expat\n" + indented);
}

// The .deb that make package built for this machine's architecture.
std::string deb_path() {
  int status;
  std::string arch = shell_output("dpkg --print-architecture", &status);
  if (!arch.empty() && arch.back() == '\n') arch.pop_back();
  return std::string(ADDRESSBOOK_SOURCE_DIR) + "/dist/addressbook_" + ADDRESSBOOK_VERSION + "_" +
         arch + ".deb";
}

// Ends the current test when make package has not been run: a failure
// under continuous integration, which builds the package first.
#define REQUIRE_DEB()                                                             \
  do {                                                                            \
    REQUIRE_TOOL("dpkg-deb");                                                     \
    if (read_file(deb_path()).empty()) {                                          \
      if (under_ci()) FAIL() << deb_path() << " is missing: make package";       \
      GTEST_SKIP() << deb_path() << " is missing: make package builds it";       \
    }                                                                             \
  } while (0)

TEST(Package, DebHoldsBothProgramsTheirPagesAndDocs) {
  REQUIRE_DEB();
  int status;
  std::string deb = deb_path();
  std::string control = shell_output("dpkg-deb -f '" + deb + "'", &status);
  EXPECT_EQ(line_after(control, "Package: "), "addressbook");
  EXPECT_EQ(line_after(control, "Version: "), ADDRESSBOOK_VERSION);
  // Computed from the programs: the C library, which every build needs.
  std::string depends = line_after(control, "Depends: ");
  EXPECT_EQ(depends.rfind("libc6 ", 0), 0u) << depends;

  TempDir root;
  ASSERT_EQ(system(("dpkg-deb -x '" + deb + "' '" + root.path + "'").c_str()), 0);
  std::string share = root.path + "/usr/share/";
  for (const char *page : {"man1/addressbook.1", "man1/addressbook-convert.1",
                           "man5/addressbook-file.5", "zh_CN/man1/addressbook.1",
                           "zh_CN/man1/addressbook-convert.1", "zh_CN/man5/addressbook-file.5"}) {
    std::string text =
        shell_output("gzip -dc '" + share + "man/" + page + ".gz'", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_NE(text.find(std::string("addressbook ") + ADDRESSBOOK_VERSION), std::string::npos)
        << page;
  }
  // The converter's Chinese catalogue, where gettext looks for it.
  std::string mo = share + "locale/zh_CN/LC_MESSAGES/addressbook-convert.mo";
  std::string catalogue = shell_output("msgunfmt --no-wrap '" + mo + "'", &status);
  EXPECT_EQ(status, 0) << mo;
  EXPECT_NE(catalogue.find("msgstr \"\"\n\"用法：addressbook-convert [-f 格式]"), std::string::npos)
      << catalogue.substr(0, 400);
  std::string doc = share + "doc/addressbook/";
  EXPECT_EQ(list_dir(doc),
            (std::vector<std::string>{"ARCHITECTURE.md", "ARCHITECTURE.zh-CN.md", "README.md",
                                      "README.zh-CN.md", "changelog.gz", "copyright", "doc"}));
  // The READMEs' chapters, English and Chinese, as in the source tree and
  // not compressed, so that the links between them lead somewhere.
  for (const char *chapters : {"doc", "doc/zh_CN"})
    EXPECT_EQ(list_dir(doc + chapters), list_dir(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + chapters))
        << chapters;
  EXPECT_EQ(read_file(doc + "doc/zh_CN/sync.md"),
            read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/doc/zh_CN/sync.md"));
  EXPECT_EQ(read_file(doc + "copyright"),
            read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/debian/copyright"));

  // The programs run, stripped of their symbols and hardened: relocated
  // read-only at start-up (BIND_NOW) and loaded anywhere (PIE).
  for (const std::string name : {"addressbook", "addressbook-convert"}) {
    std::string bin = root.path + "/usr/bin/" + name;
    EXPECT_EQ(shell_output("'" + bin + "' --version", &status),
              name + " " + ADDRESSBOOK_VERSION + "\n");
    EXPECT_EQ(status, 0) << name;
    std::string sections = shell_output("readelf -S '" + bin + "'", &status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << name << " is not stripped";
    std::string dynamic = shell_output("readelf -d '" + bin + "'", &status);
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << name;
    EXPECT_NE(dynamic.find("PIE"), std::string::npos) << name;
  }
}

TEST(Package, LintianFindsNoErrorOrWarning) {
  REQUIRE_DEB();
  REQUIRE_TOOL("lintian");
  int status;
  std::string out = shell_output("lintian '" + deb_path() + "' 2>&1", &status);
  std::string tags;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    if (out.compare(at, 3, "E: ") == 0 || out.compare(at, 3, "W: ") == 0)
      tags += out.substr(at, end - at + 1);
  }
  EXPECT_EQ(tags, "");
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
