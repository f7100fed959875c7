// Export faults injected for real: a file-size limit, permissions as
// another user, failing system calls and signals during a save.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kEntries = "1 first 1 2 a 1 second 2 2 b ";

// One entry, an export and choice 5: the record file gets one record,
// the fields a, 1, an empty second number and b.
const std::string kOneRecordInput = "1 a 1 2 b 6 5";

const uid_t kNobody = 65534;

struct stat stat_of(const std::string &path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << path << ": " << strerror(errno);
  return st;
}

TEST(Export, AWriteOverTheFileSizeLimitKeepsTheOldFile) {
  // SIGXFSZ keeps its default action, as ulimit -f leaves it: the save
  // must fail, not end the program.
  if (under_wine()) GTEST_SKIP() << "the limit would stop Wine itself, not just the export";
  TempDir cwd;
  std::string old(70, 'o');
  write_file(cwd.path + "/file.txt", old);
  RunOptions opt;
  opt.cwd = cwd.path;
  opt.file_size_limit = 100;  // two records need 140 bytes
  RunResult r = run_program(kEntries + "6 2 5", opt);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("请输入一个数\nerror\n#####"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("姓名:second"), std::string::npos);  // records kept
  EXPECT_EQ(read_file(cwd.path + "/file.txt"), old);
  EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"});
}

TEST(Export, RootKeepsTheOwnerOfAnotherUsersFile) {
  if (under_wine()) GTEST_SKIP() << "Wine has no POSIX owners to keep";
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir cwd;
  std::string file = cwd.path + "/file.txt";
  write_file(file, "old");
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  RunOptions opt;
  opt.cwd = cwd.path;
  RunResult r = run_program(kOneRecordInput, opt);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  struct stat st = stat_of(file);
  EXPECT_EQ(st.st_size, 70);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

TEST(Export, AChainOfRelativeLinksIsFollowedToItsEnd) {
  // file.txt -> a/one -> (a/)b/two -> (a/b/)../../c/book: each relative
  // target counts from its own link's directory.
  TempDir cwd;
  for (const char *d : {"/a", "/a/b", "/c"})
    ASSERT_EQ(mkdir((cwd.path + d).c_str(), 0755), 0);
  ASSERT_EQ(symlink("a/one", (cwd.path + "/file.txt").c_str()), 0);
  ASSERT_EQ(symlink("b/two", (cwd.path + "/a/one").c_str()), 0);
  ASSERT_EQ(symlink("../../c/book", (cwd.path + "/a/b/two").c_str()), 0);
  write_file(cwd.path + "/c/book", "old");
  RunOptions opt;
  opt.cwd = cwd.path;
  RunResult r = run_program(kOneRecordInput, opt);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  std::string book = read_file(cwd.path + "/c/book");
  ASSERT_EQ(book.size(), 70u);
  EXPECT_EQ(record_fields(book, 0), (std::vector<std::string>{"a", "1", "", "b"}));
  for (const char *link : {"/file.txt", "/a/one", "/a/b/two"}) {
    struct stat st;
    ASSERT_EQ(lstat((cwd.path + link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is no longer a link";
  }
  EXPECT_EQ(list_dir(cwd.path), (std::vector<std::string>{"a", "c", "file.txt"}));
  EXPECT_EQ(list_dir(cwd.path + "/a"), (std::vector<std::string>{"b", "one"}));
  EXPECT_EQ(list_dir(cwd.path + "/a/b"), std::vector<std::string>{"two"});
  EXPECT_EQ(list_dir(cwd.path + "/c"), std::vector<std::string>{"book"});
}

// ---- Permissions ----

// Permission bits do not stop root, so as root these run the program as
// the unprivileged user "nobody", in a directory of its own.
class ExportPermissions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (under_wine()) GTEST_SKIP() << "Wine cannot run as another user with this prefix";
    if (geteuid() == 0) {
      opt_.uid = kNobody;
      ASSERT_EQ(chown(dir_.path.c_str(), opt_.uid, opt_.uid), 0);
    }
    opt_.cwd = dir_.path;
  }
  std::string path(const char *name) { return dir_.path + "/" + name; }
  // Makes the file ours, that is the user's the program runs as.
  void own(const std::string &p) {
    if (opt_.uid != 0) {
      ASSERT_EQ(chown(p.c_str(), opt_.uid, opt_.uid), 0);
    }
  }
  // Makes a file of `bytes` at name with mode, owned by the user.
  void make_file(const char *name, const std::string &bytes, mode_t mode) {
    write_file(path(name), bytes);
    own(path(name));
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }

  TempDir dir_;
  RunOptions opt_;
};

TEST_F(ExportPermissions, AReadOnlyFileIsRefused) {
  make_file("file.txt", "keep", 0444);
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("error\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(path("file.txt")), "keep");
  EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"});
}

TEST_F(ExportPermissions, AnUnwritableDirectoryWithoutTheFileIsAnError) {
  ASSERT_EQ(chmod(dir_.path.c_str(), 0555), 0);
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("error\n"), std::string::npos) << r.out;
  EXPECT_TRUE(list_dir(dir_.path).empty());
}

TEST_F(ExportPermissions, AWritableFileIsReplacedAndKeepsItsMode) {
  // The special bits (setuid, setgid, sticky) are part of the mode too.
  for (mode_t mode : {0620, 04640, 02660, 01600, 07750}) {
    make_file("file.txt", "old", mode);
    ASSERT_EQ(stat_of(path("file.txt")).st_mode & 07777, mode);
    ino_t before = stat_of(path("file.txt")).st_ino;
    RunResult r = run_program(kEntries + "6 5", opt_);
    EXPECT_EQ(r.out.find("error"), std::string::npos) << std::oct << mode << ": " << r.out;
    EXPECT_EQ(read_file(path("file.txt")).size(), 140u) << std::oct << mode;
    struct stat st = stat_of(path("file.txt"));
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_NE(st.st_ino, before) << "replaced in place, not by a rename";
  }
}

TEST_F(ExportPermissions, AWriteOnlyDirectorySavesWithoutError) {
  // The rename works; the directory cannot be opened to sync it.
  make_file("file.txt", std::string(300, 'o'), 0644);
  ASSERT_EQ(chmod(dir_.path.c_str(), 0300), 0);
  RunResult r = run_program("6 5", opt_);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  ASSERT_EQ(chmod(dir_.path.c_str(), 0700), 0);
  EXPECT_EQ(read_file(path("file.txt")), "");
  EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"});
}

TEST_F(ExportPermissions, AFileTheDirectoryWillNotLetUsReplaceIsRewrittenInPlace) {
  const uid_t user = opt_.uid != 0 ? opt_.uid : geteuid();  // whom the program runs as
  const struct {
    const char *what;
    mode_t dir_mode;
    bool roots;  // the directory and the file are root's, else the user's
  } kCases[] = {
      // Like /tmp: we may create files, but not rename over root's.
      {"a sticky directory, another user's file", 01777, true},
      {"a directory we may not write", 0555, false},
  };
  for (const auto &c : kCases) {
    if (c.roots && user == 0) continue;
    uid_t owner = c.roots ? 0 : user;
    if (owner != geteuid() && geteuid() != 0) continue;  // only root can give files away
    ASSERT_EQ(chmod(dir_.path.c_str(), 0755), 0);
    write_file(path("file.txt"), std::string(300, 'o'));
    ASSERT_EQ(chown(path("file.txt").c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path("file.txt").c_str(), 0666), 0);
    ASSERT_EQ(chown(dir_.path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(dir_.path.c_str(), c.dir_mode), 0);
    ino_t before = stat_of(path("file.txt")).st_ino;
    RunResult r = run_program(kEntries + "6 5", opt_);
    EXPECT_EQ(r.out.find("error"), std::string::npos) << c.what << ": " << r.out;
    std::string file = read_file(path("file.txt"));
    ASSERT_EQ(file.size(), 140u) << c.what;
    EXPECT_EQ(record_fields(file, 1), (std::vector<std::string>{"second", "2", "", "b"})) << c.what;
    struct stat st = stat_of(path("file.txt"));
    EXPECT_EQ(st.st_ino, before) << c.what;
    EXPECT_EQ(st.st_uid, owner) << c.what;
    EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"}) << c.what;
  }
}

TEST_F(ExportPermissions, ARewriteInPlacePastTheFileSizeLimitLeavesTheFile) {
  // A rewrite in place cannot be undone half way: a limit it would pass
  // refuses it before anything is written. SIGXFSZ keeps its default
  // action, as ulimit -f leaves it, and must not end the program.
  // A limit of exactly the new size lets it through.
  const struct {
    long limit;
    bool saved;
  } kCases[] = {{100, false}, {139, false}, {140, true}, {141, true}};
  for (const auto &c : kCases) {
    ASSERT_EQ(chmod(dir_.path.c_str(), 0755), 0);
    make_file("file.txt", std::string(300, 'o'), 0666);
    ASSERT_EQ(chmod(dir_.path.c_str(), 0555), 0);
    opt_.file_size_limit = c.limit;  // two records need 140 bytes
    RunResult r = run_program(kEntries + "6 5", opt_);
    EXPECT_EQ(r.exit_status, c.saved ? 0 : 1) << "limit " << c.limit;
    EXPECT_EQ(r.out.find("error\n") != std::string::npos, !c.saved) << "limit " << c.limit;
    std::string file = read_file(path("file.txt"));
    if (c.saved) {
      ASSERT_EQ(file.size(), 140u) << "limit " << c.limit;
      EXPECT_EQ(record_fields(file, 1), (std::vector<std::string>{"second", "2", "", "b"}));
    } else {
      EXPECT_EQ(file, std::string(300, 'o')) << "limit " << c.limit;
    }
  }
}

TEST_F(ExportPermissions, ALinkIntoAWritableDirectoryIsReplacedThere) {
  // The working directory may not be written; the link's target's may.
  // The temporary file belongs beside the target, and the replacement is
  // then a rename, not a rewrite in place.
  ASSERT_EQ(mkdir(path("book").c_str(), 0755), 0);
  own(path("book"));
  ASSERT_EQ(mkdir(path("work").c_str(), 0755), 0);
  own(path("work"));
  write_file(path("book/records"), "old");
  own(path("book/records"));
  ASSERT_EQ(symlink("../book/records", path("work/file.txt").c_str()), 0);
  ASSERT_EQ(chmod(path("work").c_str(), 0555), 0);
  ino_t before = stat_of(path("book/records")).st_ino;
  opt_.cwd = path("work");
  RunResult r = run_program(kEntries + "6 5", opt_);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(path("book/records")).size(), 140u);
  EXPECT_NE(stat_of(path("book/records")).st_ino, before) << "rewritten in place";
  EXPECT_EQ(list_dir(path("book")), std::vector<std::string>{"records"});
  EXPECT_EQ(list_dir(path("work")), std::vector<std::string>{"file.txt"});
}

// ---- Failing system calls ----

// Where a call of the export stands: before the rename that puts the new
// file in place, the rename itself, or after it.
enum Stage { kBefore, kRename, kAfter };

// One line of an strace log: the call's name and the whole line.
struct Call {
  std::string name;
  std::string line;
  int nth;      // which call of that name in the whole run it is, from 1
  Stage stage;  // where it stands in the export
};

// True when the system call `name` is `call` in one of its forms: a
// 32-bit system has fchown32, stat64 and ftruncate64 where a 64-bit one
// has fchown, stat and ftruncate.
bool is_call(const std::string &name, const std::string &call) {
  if (call == "openat" && name == "open") return true;  // musl opens with open
  return name == call || name == call + "32" || name == call + "64";
}

// True for the system calls that the export makes itself and must
// check. Others in its course belong to the C library, which has its own
// way out when they fail.
bool is_export_call(const std::string &name) {
  static const char *const kCalls[] = {"newfstatat", "fstatat", "statx", "lstat", "stat",
                                       "readlink", "openat", "open", "close", "fchmod",
                                       "fchown", "write", "fsync", "rename", "renameat",
                                       "renameat2", "unlink", "ftruncate", "rt_sigprocmask", "listxattr",
                                       "getxattr", "fsetxattr", "ioctl", "fallocate"};
  for (const char *c : kCalls)
    if (is_call(name, c)) return true;
  return false;
}

// The system calls of the export in a run of kOneRecordInput. The save
// writes out the dialogue so far first: the export is what follows that
// write of standard output, up to the next write of it or read of
// standard input; of such stretches, the first that opens a file (one
// before a read, when the input was not there yet, opens none).
std::vector<Call> export_calls(const std::string &trace) {
  std::vector<Call> calls;
  std::vector<std::pair<std::string, int>> seen;
  bool in_stretch = false;  // after a write of standard output
  bool opened = false;      // the stretch opened a file
  size_t pos = 0;
  while (pos < trace.size()) {
    size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    pos = end + 1;
    size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    std::string name = line.substr(0, paren);
    int nth = 1;
    for (auto &s : seen)
      if (s.first == name) nth = ++s.second;
    if (nth == 1) seen.push_back({name, 1});
    bool output = name == "write" && line.compare(0, 8, "write(1,") == 0;
    bool input = name == "read" && line.compare(0, 7, "read(0,") == 0;
    if (output || input) {
      if (in_stretch && opened) break;
      calls.clear();
      in_stretch = output;
      continue;
    }
    if (in_stretch && is_export_call(name)) {
      opened = opened || is_call(name, "open") || is_call(name, "openat");
      Stage stage = name == "rename" ? kRename
                    : !calls.empty() && calls.back().stage != kBefore ? kAfter
                                                                      : kBefore;
      calls.push_back({name, line, nth, stage});
    }
  }
  return in_stretch && opened ? calls : std::vector<Call>();
}

TEST(ExportFaults, EveryFailingCallOfTheExport) {
  if (under_wine()) GTEST_SKIP() << "strace cannot trace the Windows program";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  const std::string kOld = "old file, longer than nothing";
  const std::vector<std::string> kNew = {"a", "1", "", "b"};
  auto run_with = [&](const std::vector<std::string> &strace_args, TempDir *cwd) {
    write_file(cwd->path + "/file.txt", kOld);
    RunOptions opt;
    opt.cwd = cwd->path;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
    opt.wrapper = {"strace", "-qq"};
    opt.wrapper.insert(opt.wrapper.end(), strace_args.begin(), strace_args.end());
    opt.wrapper.push_back("--");
    return run_program(kOneRecordInput, opt);
  };

  // A clean run, traced, gives the calls to fail one by one.
  TempDir probe;
  std::string trace = probe.path + ".trace";
  RunResult clean = run_with({"-o", trace}, &probe);
  ASSERT_EQ(clean.exit_status, 0) << clean.err;
  std::vector<Call> calls = export_calls(read_file(trace));
  remove(trace.c_str());

  // The new file reaches the disk before it is put in place, and the
  // directory after: an fsync on each side of the rename.
  std::string order;
  for (const Call &c : calls)
    if (c.name == "fsync" || c.name == "rename") order += c.name + " ";
  EXPECT_EQ(order, "fsync rename fsync ") << "the export's calls:\n" << [&] {
    std::string all;
    for (const Call &c : calls) all += c.line + "\n";
    return all;
  }();

  // Fails call c with errno_name and checks what the user is left with:
  // "error" or not, and file.txt holding the new record or the old bytes.
  auto check = [&](const Call &c, const std::string &errno_name, bool error, bool new_file,
                   const std::string &why) {
    std::string what = why + " [" + c.line + " fails with " + errno_name + "]";
    TempDir cwd;
    std::string inject = c.name + ":error=" + errno_name + ":when=" + std::to_string(c.nth);
    RunResult r = run_with({"-o", "/dev/null", "-e", "inject=" + inject}, &cwd);
    EXPECT_EQ(r.exit_status, error ? 1 : 0) << what;  // 1: the last save failed
    EXPECT_EQ(r.out.find("error\n") != std::string::npos, error) << what;
    std::string file = read_file(cwd.path + "/file.txt");
    if (new_file) {
      EXPECT_EQ(file.size(), 70u) << what;
      EXPECT_EQ(record_fields(file, 0), kNew) << what;
    } else {
      EXPECT_EQ(file, kOld) << what;
    }
    EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"}) << what;
  };

  // Every call, failed with an I/O error: before the rename nothing
  // changes; after it the new file is in place but cannot be vouched for.
  // Closing the directory and giving back the signals cannot lose data.
  for (const Call &c : calls) {
    bool harmless = c.stage == kAfter && (c.name == "close" || c.name == "rt_sigprocmask");
    check(c, "EIO", !harmless, c.stage == kAfter, "");
  }

  // Failures that are no failure of the save, or that it works around.
  const struct {
    const char *what;
    const char *name;
    Stage stage;
    const char *marker;  // a text the call's line must hold, or ""
    const char *errno_name;
    bool error;
  } kSpecial[] = {
      {"a directory that may not be read cannot be synced: no failure", "openat", kAfter,
       "O_DIRECTORY", "EACCES", false},
      {"a file system that cannot sync a directory: no failure", "fsync", kAfter, "", "EINVAL",
       false},
      {"the directory refuses the temporary file: rewritten in place", "openat", kBefore,
       "O_EXCL", "EACCES", false},
      {"the directory refuses the rename: rewritten in place", "rename", kRename, "", "EPERM",
       false},
      {"another user's file, not as root: it becomes ours", "fchown", kBefore, "", "EPERM",
       false},
  };
  for (const auto &sp : kSpecial) {
    const Call *found = nullptr;
    for (const Call &c : calls)
      if (found == nullptr && is_call(c.name, sp.name) && c.stage == sp.stage &&
          c.line.find(sp.marker) != std::string::npos)
        found = &c;
    if (found == nullptr) {
      ADD_FAILURE() << "no call for: " << sp.what;
      continue;
    }
    check(*found, sp.errno_name, sp.error, true, sp.what);
  }

  // A rewrite in place that fails: the temporary file is refused, then a
  // call of the rewrite fails. That is an error.
  int temp_open = 0;
  std::string open_call;
  for (const Call &c : calls)
    if (is_call(c.name, "openat") && c.line.find("O_EXCL") != std::string::npos) {
      temp_open = c.nth;
      open_call = c.name;
    }
  ASSERT_NE(temp_open, 0);
  const std::string refuse_temporary =
      "inject=" + open_call + ":error=EACCES:when=" + std::to_string(temp_open);
  // Names already taken (by files left behind, or by another program):
  // the next names are tried, each with O_EXCL, and the save goes on.
  {
    TempDir cwd;
    std::string taken = "inject=" + open_call + ":error=EEXIST:when=" +
                        std::to_string(temp_open) + ".." + std::to_string(temp_open + 2);
    RunResult r = run_with({"-o", trace, "-e", taken}, &cwd);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("error\n"), std::string::npos) << r.out;
    EXPECT_EQ(record_fields(read_file(cwd.path + "/file.txt"), 0), kNew);
    EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"});
    std::vector<std::string> tried;
    for (const Call &c : export_calls(read_file(trace)))
      if (c.name == open_call && c.line.find("O_EXCL") != std::string::npos) {
        size_t q = c.line.find('"');
        std::string path = c.line.substr(q + 1, c.line.find('"', q + 1) - q - 1);
        EXPECT_EQ(std::find(tried.begin(), tried.end(), path), tried.end())
            << path << " tried twice";
        tried.push_back(path);
      }
    EXPECT_EQ(tried.size(), 4u);
    remove(trace.c_str());
  }

  TempDir in_place_probe;
  RunResult in_place = run_with({"-o", trace, "-e", refuse_temporary}, &in_place_probe);
  ASSERT_EQ(in_place.exit_status, 0) << in_place.out;
  std::vector<Call> rewrite;
  bool after_refusal = false;
  for (const Call &c : export_calls(read_file(trace))) {
    if (after_refusal && c.name != "rt_sigprocmask") rewrite.push_back(c);
    if (c.name == open_call && c.nth == temp_open) after_refusal = true;
  }
  remove(trace.c_str());
  std::string names;
  for (const Call &c : rewrite) {
    std::string n = c.name;  // ftruncate64 as ftruncate
    if (n.size() > 2 && (n.compare(n.size() - 2, 2, "32") == 0 || n.compare(n.size() - 2, 2, "64") == 0))
      n.resize(n.size() - 2);
    names += n + " ";
  }
  EXPECT_NE(names.find("write ftruncate fsync close"), std::string::npos) << names;
  for (const Call &c : rewrite) {
    TempDir cwd;
    std::string fault = c.name + ":error=EIO:when=" + std::to_string(c.nth);
    RunResult r = run_with({"-o", "/dev/null", "-e", refuse_temporary, "-e", "inject=" + fault},
                           &cwd);
    EXPECT_EQ(r.exit_status, 1) << "in place, " << c.line << " fails";
    EXPECT_NE(r.out.find("error\n"), std::string::npos) << "in place, " << c.line << " fails";
    EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"}) << c.line;
  }
}

// The umask calls in an strace log: each one's argument and result.
std::vector<std::pair<unsigned, unsigned>> umask_calls(const std::string &trace) {
  std::vector<std::pair<unsigned, unsigned>> calls;
  size_t at = 0;
  while ((at = trace.find("umask(", at)) != std::string::npos) {
    unsigned set = 0, was = 0;
    if (sscanf(trace.c_str() + at, "umask(%o) = %o", &set, &was) == 2) calls.push_back({set, was});
    at++;
  }
  return calls;
}

// Runs the one-record save in cwd under strace, tracing the calls that
// `calls` (strace's -e) names, and puts the trace in *log. The trace is
// written beside cwd, not in it, so that the directory holds what the
// program left.
RunResult run_traced_save(const std::string &cwd, const char *calls, std::string *log) {
  std::string trace = cwd + "/../" + cwd.substr(cwd.rfind('/') + 1) + ".trace";
  RunOptions opt;
  opt.cwd = cwd;
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};
  opt.wrapper = {"strace", "-f", "-qq", "-o", trace, "-e", calls, "--"};
  RunResult r = run_program(kOneRecordInput, opt);
  *log = read_file(trace);
  remove(trace.c_str());
  return r;
}

TEST(ExportFaults, TheUmaskIsAsBeforeAfterASave) {
  // Saving a new file reads the umask, which only setting it can do:
  // it must be set back as it was.
  if (under_wine()) GTEST_SKIP() << "strace cannot trace the Windows program";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir cwd;
  std::string log;
  RunResult r = run_traced_save(cwd.path, "trace=umask", &log);
  std::vector<std::pair<unsigned, unsigned>> calls = umask_calls(log);
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_FALSE(calls.empty()) << "the save of a new file read no umask";
  EXPECT_EQ(calls.back().first, calls.front().second)
      << "the program ends with umask " << std::oct << calls.back().first << ", started with "
      << calls.front().second;
  EXPECT_EQ(stat_of(cwd.path + "/file.txt").st_mode & 07777, 0600u & ~calls.front().second);
}

TEST(ExportFaults, AFileInTheRootDirectoryIsSyncedThere) {
  // file.txt leads to a file in /: the temporary file goes beside it in
  // /, and / is the directory flushed after the rename, not the working
  // directory. The file in / has a name of its own and is removed after.
  if (under_wine()) GTEST_SKIP() << "strace cannot trace the Windows program";
  if (geteuid() != 0) GTEST_SKIP() << "only root may make a file in /";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  TempDir cwd;
  std::string name = "abtest-root-" + std::to_string(getpid()) + ".bin";
  std::string target = "/" + name;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << target << ": " << strerror(errno);
  close(fd);
  ASSERT_EQ(symlink(target.c_str(), (cwd.path + "/file.txt").c_str()), 0);
  std::string log;
  RunResult r = run_traced_save(cwd.path, "trace=open,openat,rename", &log);
  std::string file = read_file(target);
  std::vector<std::string> left;
  for (const std::string &n : list_dir("/"))
    if (n.compare(0, name.size() + 1, "." + name) == 0) left.push_back(n);
  for (const std::string &n : left) remove(("/" + n).c_str());
  remove(target.c_str());
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  EXPECT_EQ(file.size(), 70u);
  EXPECT_TRUE(left.empty()) << "a temporary file was left in /";
  size_t rename = log.find("rename(\"/." + name + ".");
  ASSERT_NE(rename, std::string::npos) << "the temporary file was not made in /:\n" << log;
  size_t sync = log.find("O_DIRECTORY", rename);
  ASSERT_NE(sync, std::string::npos) << log;
  size_t line = log.rfind('\n', sync);
  std::string opened = log.substr(line + 1, sync - line - 1);
  EXPECT_TRUE(opened.find("(AT_FDCWD, \"/\",") != std::string::npos ||
              opened.find("open(\"/\",") != std::string::npos)
      << "the directory flushed after the rename: " << opened;
}

// ---- Signals ----

// The pid of a child of parent, 0 when it has none (yet).
pid_t child_of(pid_t parent) {
  DIR *d = opendir("/proc");
  if (d == nullptr) return 0;
  pid_t found = 0;
  while (struct dirent *e = readdir(d)) {
    std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    int ppid = 0;
    if (sscanf(stat.c_str() + close_paren + 1, " %*c %d", &ppid) == 1 && ppid == parent) {
      found = static_cast<pid_t>(atoi(e->d_name));
      break;
    }
  }
  closedir(d);
  return found;
}

double seconds_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// How a run held in a system call ended after a signal.
struct HeldRun {
  bool signalled;  // the signal was sent while a temporary file was there
  int status;      // the wait status, which strace gives its program's
};

// Runs the program argv (the address book when empty) in cwd, its
// standard input the file input_path, under strace holding each call
// that `held` names back for a while; once cwd holds more than `files`
// names (a temporary file has come), sends sig to the program.
HeldRun signal_while_held(const std::string &cwd, const std::vector<std::string> &argv,
                          const std::string &input_path, const char *held, size_t files,
                          int sig) {
  std::vector<std::string> args = {"strace", "-qq", "-o", "/dev/null", "-e",
                                   std::string("inject=") + held + ":delay_enter=300000", "--"};
  if (argv.empty()) args.push_back(addressbook_bin());
  args.insert(args.end(), argv.begin(), argv.end());
  HeldRun run = {false, 0};
  pid_t strace_pid = fork();
  if (strace_pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return run;
  }
  if (strace_pid == 0) {
    struct rlimit no_core = {0, 0};  // SIGQUIT and the like would leave a core file
    int in = open(input_path.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(null, 1) < 0 ||
        chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1) != 0)  // no leak checker when traced
      _exit(126);
    std::vector<char *> c_args;
    for (std::string &a : args) c_args.push_back(&a[0]);
    c_args.push_back(nullptr);
    execvp("strace", c_args.data());
    _exit(127);
  }
  // Wait for the temporary file, then signal the program.
  bool ended = false;
  for (double deadline = seconds_now() + 30; seconds_now() < deadline && !run.signalled;) {
    if (waitpid(strace_pid, &run.status, WNOHANG) == strace_pid) {
      ended = true;  // the work was over before anyone saw it
      break;
    }
    if (list_dir(cwd).size() > files) {
      pid_t program = child_of(strace_pid);
      if (program > 0 && kill(program, sig) == 0) run.signalled = true;
    }
    usleep(2000);
  }
  if (!ended && waitpid(strace_pid, &run.status, 0) != strace_pid)
    ADD_FAILURE() << "waitpid: " << strerror(errno);
  return run;
}

// "signal N, status S" for a message.
std::string signal_and_status(int sig, const HeldRun &run) {
  return "signal " + std::to_string(sig) + " (" + strsignal(sig) + "), status " +
         std::to_string(run.status);
}

TEST(ExportSignals, ASignalDuringTheExportLeavesOnlyTheFile) {
  if (under_wine()) GTEST_SKIP() << "POSIX signals";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // strace holds every fsync back for a while, so the export is caught
  // with its temporary file on disk; then the signal comes. Every signal
  // whose default ends the program waits for the export, then ends it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                  SIGVTALRM, SIGPROF, SIGRTMAX}) {
    TempDir cwd;
    const std::string old = "the old file";
    write_file(cwd.path + "/file.txt", old);
    std::string input_path = cwd.path + ".in";
    write_file(input_path, kOneRecordInput);
    HeldRun run = signal_while_held(cwd.path, {}, input_path, "fsync", 1, sig);
    remove(input_path.c_str());
    std::string what = signal_and_status(sig, run);
    EXPECT_TRUE(run.signalled) << "no temporary file showed up, " << what;
    // strace ends the way its program did.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << what;
    EXPECT_EQ(list_dir(cwd.path), std::vector<std::string>{"file.txt"}) << what;
    std::string file = read_file(cwd.path + "/file.txt");
    EXPECT_TRUE(file == old || (file.size() == 70 && record_fields(file, 0) ==
                                    std::vector<std::string>{"a", "1", "", "b"}))
        << what << ": file.txt is neither the old one nor the new one";
  }
}

// A record file of one record for the converter, as book.dat in dir, and
// the old output, out.NAME, beside it.
void converter_files(const std::string &dir, const char *out) {
  xinxi r = record("a", "1", "", "b");
  write_file(dir + "/book.dat", std::string(reinterpret_cast<const char *>(&r), sizeof r));
  write_file(dir + "/" + out, "the old output");
}

// The converter making out (in format) from converter_files' book.dat in
// cwd, with the call `held` held back by strace and sig sent meanwhile.
HeldRun converter_held(const std::string &cwd, const char *format, const char *out,
                       const char *held, int sig) {
  converter_files(cwd, out);
  std::string input_path = cwd + ".in";
  write_file(input_path, "");
  HeldRun run = signal_while_held(cwd, {convert_bin(), "-f", format, "-o", out, "book.dat"},
                                  input_path, held, 2, sig);
  remove(input_path.c_str());
  return run;
}

TEST(ExportSignals, TheConvertersReplaceWaitsForTheSignalAndIgnoresSigpipe) {
  if (under_wine()) GTEST_SKIP() << "POSIX signals";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // A signal that ends the program ends it after the replace; SIGPIPE,
  // which stands for a write that failed, changes nothing.
  for (int sig : {SIGTERM, SIGUSR1, SIGPIPE}) {
    TempDir cwd;
    HeldRun run = converter_held(cwd.path, "csv", "out.csv", "fsync", sig);
    std::string what = signal_and_status(sig, run);
    EXPECT_TRUE(run.signalled) << "no temporary file showed up, " << what;
    if (sig == SIGPIPE) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << what;
      EXPECT_NE(read_file(cwd.path + "/out.csv").find("a,1,,b"), std::string::npos) << what;
    } else {
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << what;
    }
    EXPECT_EQ(list_dir(cwd.path), (std::vector<std::string>{"book.dat", "out.csv"})) << what;
  }
}

TEST(ExportSignals, ASignalWhileTheWorkbookIsMadeRemovesItsScratchFile) {
  if (under_wine()) GTEST_SKIP() << "POSIX signals";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // The workbook is made in a scratch file beside its output, read back
  // and removed (the removal held back by strace), then put in place.
  // SIGBUS, a fault signal, is not held back: the scratch file goes, and
  // the program dies of it at once.
  for (int sig : {SIGINT, SIGTERM, SIGBUS}) {
    TempDir cwd;
    HeldRun run = converter_held(cwd.path, "xlsx", "out.xlsx", "unlink", sig);
    std::string what = signal_and_status(sig, run);
    EXPECT_TRUE(run.signalled) << "no scratch file showed up, " << what;
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << what;
    EXPECT_EQ(list_dir(cwd.path), (std::vector<std::string>{"book.dat", "out.xlsx"})) << what;
  }
}

}  // namespace
