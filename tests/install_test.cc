// Both programs installed the usual ways, and run from where they went.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

// Runs cmd in a shell; true when it exits with 0.
bool run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Runs both programs from bin: the address book to the end of its input,
// the converter on a file the address book saved.
void check_installed(const std::string &bin) {
  RunOptions opt;
  opt.argv = {bin + "/addressbook"};
  RunResult book = run_program("5", opt);
  EXPECT_EQ(book.exit_status, 0) << bin;
  EXPECT_EQ(book.out, kMenuText + kPromptText + kMenuText) << bin;
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file.substr(210, 70));
  RunOptions conv;
  conv.cwd = dir.path;
  conv.argv = {bin + "/addressbook-convert", "-f", "csv"};
  RunResult r = run_program("", conv);
  EXPECT_EQ(r.exit_status, 0) << bin << ": " << r.err;
  EXPECT_EQ(r.out, "\xef\xbb\xbfName,Phone 1 - Value,Phone 2 - Value,E-mail 1 - Value\r\n"
                   "李四,139,020,li@例.cn\r\n")
      << bin;
}

TEST(Install, CmakeInstallPutsBothProgramsInPrefixBin) {
  if (under_wine()) GTEST_SKIP() << "installs the Linux build";
  TempDir prefix;
  ASSERT_TRUE(run(std::string("cmake --install '") + ADDRESSBOOK_BUILD_DIR + "' --prefix '" +
                  prefix.path + "'"));
  EXPECT_EQ(list_dir(prefix.path), std::vector<std::string>{"bin"});
  EXPECT_EQ(list_dir(prefix.path + "/bin"),
            (std::vector<std::string>{"addressbook", "addressbook-convert"}));
  check_installed(prefix.path + "/bin");
}

TEST(Install, MakeInstallHonoursPrefixAndDestdir) {
  if (under_wine()) GTEST_SKIP() << "installs the Linux build";
  // The Makefile builds build/ in the source tree, as "make run" does.
  TempDir stage;
  ASSERT_TRUE(run(std::string("make -C '") + ADDRESSBOOK_SOURCE_DIR +
                  "' install PREFIX=/opt/ab DESTDIR='" + stage.path + "'"));
  EXPECT_EQ(list_dir(stage.path), std::vector<std::string>{"opt"});
  EXPECT_EQ(list_dir(stage.path + "/opt/ab/bin"),
            (std::vector<std::string>{"addressbook", "addressbook-convert"}));
  check_installed(stage.path + "/opt/ab/bin");
}

}  // namespace
