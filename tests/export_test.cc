// Export faults injected for real: a file-size limit and permissions.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kEntries = "1 first 1 2 a 1 second 2 2 b ";

TEST(Export, AWriteOverTheFileSizeLimitKeepsTheOldFile) {
  if (under_wine()) GTEST_SKIP() << "the limit would stop Wine itself, not just the export";
  TempDir cwd;
  std::string old(70, 'o');
  write_file(cwd.path + "/file.txt", old);
  RunOptions opt;
  opt.cwd = cwd.path;
  opt.file_size_limit = 100;  // two records need 140 bytes
  RunResult r = run_program(kEntries + "6 2 5", opt);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("请输入一个数\nerror\n#####"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("姓名:second"), std::string::npos);  // records kept
  EXPECT_EQ(read_file(cwd.path + "/file.txt"), old);
  EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"});
}

// Permission bits do not stop root, so as root these run the program as
// the unprivileged user "nobody".
class ExportPermissions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (under_wine()) GTEST_SKIP() << "Wine cannot run as another user with this prefix";
    if (geteuid() == 0) {
      opt_.uid = 65534;
      ASSERT_EQ(chown(dir_.path.c_str(), opt_.uid, opt_.uid), 0);
    }
    opt_.cwd = dir_.path;
  }
  std::string path(const char *name) { return dir_.path + "/" + name; }
  void own(const std::string &p) {
    if (opt_.uid != 0) {
      ASSERT_EQ(chown(p.c_str(), opt_.uid, opt_.uid), 0);
    }
  }

  TempDir dir_;
  RunOptions opt_;
};

TEST_F(ExportPermissions, AReadOnlyFileIsRefused) {
  write_file(path("file.txt"), "keep");
  own(path("file.txt"));
  ASSERT_EQ(chmod(path("file.txt").c_str(), 0444), 0);
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("error\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(path("file.txt")), "keep");
  EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"});
}

TEST_F(ExportPermissions, AnUnwritableDirectoryIsAnError) {
  ASSERT_EQ(chmod(dir_.path.c_str(), 0555), 0);
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("error\n"), std::string::npos) << r.out;
  EXPECT_TRUE(list_dir(dir_.path).empty());
}

TEST_F(ExportPermissions, AWritableFileIsReplacedAndKeepsItsMode) {
  write_file(path("file.txt"), "old");
  own(path("file.txt"));
  ASSERT_EQ(chmod(path("file.txt").c_str(), 0620), 0);
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(path("file.txt")).size(), 140u);
  struct stat st;
  ASSERT_EQ(stat(path("file.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0620u);
}

}  // namespace
