// What a save or a conversion does with the file it is given, on a real
// file system: links the kernel protects, FIFOs and sparse files, what
// the new file keeps of the old one (its access control list, extended
// attributes, flags, group) or fails for want of, who may read the
// temporary file while it fills, and a rewrite in place on a full disk.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

namespace {

const uid_t kNobody = 65534;

// One entry, a save and the end: the file gets one record.
const std::string kOneRecordInput = "1 a 1 2 b 6 5";

// In FILE mode: one entry, then the end, and yes to the save it asks for.
const std::string kOneRecordInFileMode = "1 a 1 2 b 5 1";

// The record file of that one record, as the converter's input.
std::string one_record() { return record_file({{"a", "1", "", "b"}}); }

// The value of the extended attribute name of path, "<none>" when it has
// none.
std::string attribute(const std::string &path, const char *name) {
  char value[4096];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
}

// The file flags of path (chattr's), -1 when they cannot be read.
long file_flags(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  int flags = 0;
  bool got = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return got ? flags : -1;
}

struct stat status_of(const std::string &path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << path << ": " << strerror(errno);
  return st;
}

// ---- Links the kernel protects ----

const char kProtectedSymlinks[] = "/proc/sys/fs/protected_symlinks";

// Turns the kernel's protection of links in sticky directories on for
// its lifetime, and back to what it was after. ok is false when the
// setting cannot be changed here.
struct LinkProtection {
  LinkProtection() {
    before = read_file(kProtectedSymlinks);
    ok = !before.empty() && set("1");
  }
  ~LinkProtection() {
    if (ok && !set(before)) ADD_FAILURE() << kProtectedSymlinks << " not given back: " << before;
  }
  static bool set(const std::string &value) {
    FILE *f = fopen(kProtectedSymlinks, "w");
    if (f == nullptr) return false;
    bool written = fputs(value.c_str(), f) >= 0;
    return fclose(f) == 0 && written;
  }
  std::string before;  // the setting found
  bool ok;             // the protection is on, and before is to be given back
};

TEST(ReplaceLinks, ALinkTheKernelWouldNotFollowIsNeitherReadNorReplaced) {
  if (under_wine()) GTEST_SKIP() << "POSIX links";
  if (geteuid() != 0) GTEST_SKIP() << "only root may turn on the protection of links";
  LinkProtection protection;
  if (!protection.ok) SKIP_FOR_WANT_OF(kProtectedSymlinks << " cannot be set here");
  // shared/ is sticky and anyone may write it, like /tmp; in it, links
  // to a private file of ours. One planted by another user (nobody) is
  // what the kernel will not follow for us; one of ours it follows.
  struct Case {
    const char *what;
    uid_t link_owner;        // who made the link
    bool convert;            // the converter's -o; else the address book
    const char *file_arg;    // the address book's FILE, or null for file.txt
    bool followed;           // the private file gets the new bytes
  } kCases[] = {
      {"the converter's -o, a planted link", kNobody, true, nullptr, false},
      {"the address book's file.txt, a planted link", kNobody, false, nullptr, false},
      {"the address book's FILE, a planted link", kNobody, false, "book.dat", false},
      {"the converter's -o, a link of ours", 0, true, nullptr, true},
  };
  for (const Case &c : kCases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path + "/private").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir.path + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod((dir.path + "/shared").c_str(), 01777), 0);
    const std::string conf = dir.path + "/private/conf";
    const std::string old = "our own settings\n";
    write_file(conf, old);
    const char *name = c.convert ? "contacts.csv" : c.file_arg ? c.file_arg : "file.txt";
    std::string link = dir.path + "/shared/" + name;
    ASSERT_EQ(symlink(conf.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    RunOptions opt;
    opt.cwd = dir.path + "/shared";
    std::string input = kOneRecordInput;
    if (c.convert) {
      write_file(dir.path + "/book.dat", one_record());
      opt.argv = {convert_bin(), "-f", "csv", "-o", name, "../book.dat"};
      input = "";
    } else if (c.file_arg != nullptr) {
      opt.argv = {addressbook_bin(), c.file_arg};
      input = kOneRecordInFileMode;
    }
    RunResult r = run_program(input, opt);
    std::string now = read_file(conf);
    if (c.followed) {
      EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.err;
      EXPECT_NE(now.find("a,1,,b"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(now, old) << c.what;
    EXPECT_EQ(r.exit_status, 1) << c.what;
    if (c.convert || c.file_arg != nullptr) {
      EXPECT_NE(r.err.find(strerror(EACCES)), std::string::npos) << c.what << "\n" << r.err;
    } else {
      EXPECT_NE(r.out.find("error\n"), std::string::npos) << c.what;
    }
    EXPECT_EQ(list_dir(dir.path + "/shared"), std::vector<std::string>{name}) << c.what;
    EXPECT_EQ(list_dir(dir.path + "/private"), std::vector<std::string>{"conf"}) << c.what;
  }
}

// ---- FIFOs and sparse files ----

TEST(ReplaceSpecialFiles, AFifoOrAHugeSparseFileIsRefusedAtOnce) {
  if (under_wine()) GTEST_SKIP() << "POSIX FIFOs";
  // A FIFO no one writes to would hold open() for good; a sparse file of
  // 4 GiB is refused by its size, not read (the run stays small).
  struct Case {
    const char *what;
    bool fifo;     // a FIFO; else a sparse file of 4 GiB
    bool convert;  // the converter's input; else the address book's FILE
    const char *message;
  } kCases[] = {
      {"a FIFO as FILE", true, false, "不是普通文件"},
      {"a FIFO as the converter's input", true, true, "not a regular file"},
      {"a sparse file as FILE", false, false, "4294967296字节"},
      {"a sparse file as the converter's input", false, true, "4294967296 bytes"},
  };
  for (const Case &c : kCases) {
    TempDir dir;
    std::string path = dir.path + "/book.dat";
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 4294967296LL), 0);
      close(fd);
    }
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = {c.convert ? convert_bin() : addressbook_bin(), "book.dat"};
    RunResult r = run_program("", opt);
    EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find(kMenuText), std::string::npos) << c.what << ": the menu came";
    EXPECT_LT(r.max_rss_kb, 64 * 1024) << c.what << ": the file was read";
  }
}

// ---- What a save keeps ----

// Sets what the command cmd (setfacl, setfattr, chattr) sets on the file
// path; false when this file system does not take it.
bool set_with(const std::string &cmd, const std::string &path) {
  int status = 0;
  shell_output(cmd + " '" + path + "' 2>/dev/null", &status);
  return status == 0;
}

TEST(ReplaceKeeps, TheAccessControlListTheAttributesAndTheFlags) {
  if (under_wine()) GTEST_SKIP() << "POSIX access control lists";
  REQUIRE_TOOL("setfacl");
  REQUIRE_TOOL("setfattr");
  REQUIRE_TOOL("chattr");
  // A 0600 file that lets nobody read it through its access control list
  // (its group bits show the list's mask, r--), with an attribute of its
  // user's and no access times: saved by the address book in FILE mode,
  // by the address book's file.txt and by the converter's -o.
  struct Case {
    const char *what;
    std::vector<std::string> argv;  // empty: the address book, saving file.txt
    const char *name;               // the file saved
    std::string input;
  } kCases[] = {
      {"the address book's FILE", {addressbook_bin(), "book.dat"}, "book.dat",
       kOneRecordInFileMode},
      {"the address book's file.txt", {}, "file.txt", kOneRecordInput},
      {"the converter's -o", {convert_bin(), "-f", "csv", "-o", "out.csv", "in.dat"}, "out.csv",
       ""},
  };
  for (const Case &c : kCases) {
    TempDir dir;
    std::string path = dir.path + "/" + c.name;
    write_file(path, std::string(c.name) == "out.csv" ? "old" : one_record());
    write_file(dir.path + "/in.dat", one_record());
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    if (!set_with("setfacl -m u:nobody:r", path) ||
        !set_with("setfattr -n user.note -v kept", path))
      SKIP_FOR_WANT_OF("this file system takes no access control lists or attributes: "
                       << dir.path);
    bool flags = set_with("chattr +A", path);
    const std::string acl = attribute(path, "system.posix_acl_access");
    const mode_t mode = status_of(path).st_mode & 07777;
    ASSERT_NE(acl, "<none>");
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = c.argv;
    RunResult r = run_program(c.input, opt);
    EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("error\n"), std::string::npos) << c.what;
    EXPECT_NE(read_file(path), "old") << c.what << ": not saved";
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl) << c.what;
    EXPECT_EQ(status_of(path).st_mode & 07777, mode) << c.what;
    EXPECT_EQ(attribute(path, "user.note"), "kept") << c.what;
    if (flags) {
      EXPECT_NE(file_flags(path) & FS_NOATIME_FL, 0) << c.what << ": chattr +A lost";
    }
  }
}

TEST(ReplaceKeeps, AGroupThatCannotBeKeptLosesItsBits) {
  if (under_wine()) GTEST_SKIP() << "POSIX groups";
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file a group that is not ours";
  // Saved by nobody, who is no member of root's group: the new file is
  // nobody's, in nobody's group, and that group may not read it; nor
  // through an access control list, whose group entry (r--) the new file
  // gets with the list.
  for (bool acl : {false, true}) {
    TempDir dir;
    ASSERT_EQ(chown(dir.path.c_str(), kNobody, kNobody), 0);
    std::string path = dir.path + "/book.dat";
    write_file(path, one_record());
    ASSERT_EQ(chown(path.c_str(), kNobody, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    if (acl && !set_with("setfacl -m u:root:r", path)) {
      if (under_ci()) ADD_FAILURE() << "this file system takes no access control lists";
      continue;
    }
    RunOptions opt;
    opt.cwd = dir.path;
    opt.uid = kNobody;
    opt.argv = {addressbook_bin(), "book.dat"};
    RunResult r = run_program(kOneRecordInFileMode, opt);
    EXPECT_EQ(r.exit_status, 0) << acl << ": " << r.err;
    EXPECT_EQ(read_file(path).size(), 140u) << acl << ": not saved";
    struct stat st = status_of(path);
    EXPECT_EQ(st.st_uid, kNobody) << acl;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << acl << ": " << std::oct << (st.st_mode & 07777)
                                         << " in group " << std::dec << st.st_gid;
  }
}

// True when the user and group nobody (65534) may open path to read it,
// as a child process of theirs finds; only root can ask.
bool nobody_may_read(const std::string &path) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1) {
    ADD_FAILURE() << "could not try " << path << " as nobody";
    return false;
  }
  return WEXITSTATUS(status) == 0;
}

TEST(ReplaceKeeps, AnAccessControlListThatCannotBeCopiedFailsTheSave) {
  if (under_wine()) GTEST_SKIP() << "POSIX access control lists";
  REQUIRE_TOOL("setfacl");
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // A file anyone may read but the group nogroup (65534), which its
  // access control list shuts out. The list cannot be given to the new
  // file (strace fails every fsetxattr, as a file system that takes no
  // list on a new file, or a privilege taken away, would): the save
  // fails and leaves the file as it was, list and all. Saved without
  // the list, the new file would have its mode alone, 0644, and the
  // group would be let in.
  struct Case {
    const char *what;
    std::vector<std::string> argv;  // empty: the address book, saving file.txt
    const char *name;               // the file saved
    std::string input;
    const char *error;              // what fsetxattr fails with, by strace's name
    int code;                       // and its number
  } kCases[] = {
      {"the address book's FILE", {addressbook_bin(), "book.dat"}, "book.dat",
       kOneRecordInFileMode, "EPERM", EPERM},
      {"the address book's file.txt", {}, "file.txt", kOneRecordInput, "EOPNOTSUPP", ENOTSUP},
      {"the converter's -o", {convert_bin(), "-f", "csv", "-o", "out.csv", "in.dat"}, "out.csv",
       "", "EACCES", EACCES},
  };
  for (const Case &c : kCases) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // for nobody to try
    std::string path = dir.path + "/" + c.name;
    // A record the save does not give it, whichever program saves.
    const std::string old = record_file({{"old", "9", "", "old@example.org"}});
    write_file(path, old);
    write_file(dir.path + "/in.dat", one_record());
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    if (!set_with("setfacl -m g:65534:-", path))
      SKIP_FOR_WANT_OF("this file system takes no access control lists: " << dir.path);
    const std::string acl = attribute(path, "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");
    bool root = geteuid() == 0;
    if (root) {
      ASSERT_FALSE(nobody_may_read(path)) << c.what << ": the list lets nogroup in";
    }
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = c.argv;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
    opt.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null",
                   "-e", std::string("inject=fsetxattr:error=") + c.error, "--"};
    RunResult r = run_program(c.input, opt);
    std::string what = std::string(c.what) + ", fsetxattr failing with " + c.error;
    EXPECT_EQ(r.exit_status, 1) << what << "\n" << r.out << r.err;
    // The save's own failure, said as it says it, not strace's.
    if (c.argv.empty()) {
      EXPECT_NE(r.out.find("error\n"), std::string::npos) << what;
    } else {
      EXPECT_NE(r.err.find(strerror(c.code)), std::string::npos) << what << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("strace:"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(read_file(path), old) << what;
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl) << what;
    if (root) {
      EXPECT_FALSE(nobody_may_read(path)) << what << ": nogroup is let in";
    }
    std::vector<std::string> files = {c.name, "in.dat"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(list_dir(dir.path), files) << what << ": no temporary file may be left";
  }
}

// ---- The temporary file while it fills ----

// The number, among the writes of the process that made it, of the first
// write after the temporary file ".NAME.XXXXXX" was made, in an strace
// -f log (each line begins with the process's id); 0 when there is none.
int first_write_after_temporary(const std::string &trace, const std::string &name) {
  std::string pid;
  std::map<std::string, int> writes;  // by process, so far
  size_t pos = 0;
  while (pos < trace.size()) {
    size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    pos = end + 1;
    size_t space = line.find(' ');
    size_t at = line.find_first_not_of(' ', space);  // the id is padded
    if (at == std::string::npos) continue;
    std::string id = line.substr(0, space);
    std::string call = line.substr(at);
    bool write = call.compare(0, 6, "write(") == 0;
    if (write) writes[id]++;
    if (pid.empty() && call.find("\"." + name + ".") != std::string::npos &&
        call.find("O_EXCL") != std::string::npos)
      pid = id;
    else if (write && id == pid)
      return writes[id];
  }
  return 0;
}

TEST(ReplaceTemporary, IsTheOwnersAloneWhileItFills) {
  if (under_wine()) GTEST_SKIP() << "POSIX permissions";
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  // A save's temporary file gets the contacts before it gets its final
  // mode: until then it is its owner's alone (0600), whatever mode the
  // file it replaces has. The first write after the temporary file is
  // made waits a second (strace's delay_enter), the file there, still
  // empty, with the mode it was made with and whatever it was given
  // before its bytes; meanwhile a thread looks into the directory every
  // millisecond. Under umask 022 a temporary file made 0644, or given the
  // old file's 0644 at once, shows the bits of its group and of others.
  // (Once full, it gets the old file's mode before it takes its place.)
  struct Case {
    const char *what;
    std::vector<std::string> argv;  // empty: the address book, saving file.txt
    const char *name;               // the file saved
    bool exists;                    // there before, 0644
    std::string input;
  } kCases[] = {
      {"the address book's new file.txt", {}, "file.txt", false, kOneRecordInput},
      {"the address book's FILE, 0644", {addressbook_bin(), "book.dat"}, "book.dat", true,
       kOneRecordInFileMode},
      {"the converter's -o over a 0644 file",
       {convert_bin(), "-f", "csv", "-o", "out.csv", "in.dat"}, "out.csv", true, ""},
      {"the converter's new workbook", {convert_bin(), "-f", "xlsx", "-o", "out.xlsx", "in.dat"},
       "out.xlsx", false, ""},
  };
  const mode_t mask = umask(022);
  for (const Case &c : kCases) {
    TempDir dir;
    std::string path = dir.path + "/" + c.name;
    auto set_up = [&] {
      unlink(path.c_str());
      write_file(dir.path + "/in.dat", one_record());
      if (c.exists) {
        write_file(path, one_record());
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
      }
    };
    RunOptions opt;
    opt.cwd = dir.path;
    opt.argv = c.argv;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
    // A run traced gives the write to wait in.
    set_up();
    std::string trace = dir.path + ".trace";
    opt.wrapper = {"strace", "-f", "-qq", "-o", trace, "--"};
    RunResult probe = run_program(c.input, opt);
    ASSERT_EQ(probe.exit_status, 0) << c.what << "\n" << probe.err;
    int nth = first_write_after_temporary(read_file(trace), c.name);
    remove(trace.c_str());
    ASSERT_NE(nth, 0) << c.what << ": no write after the temporary file was made";

    set_up();
    opt.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                   "inject=write:delay_enter=1s:when=" + std::to_string(nth), "--"};
    std::atomic<bool> over(false);
    bool seen = false;  // an empty temporary file was found
    mode_t modes = 0;   // the permission bits it was found with, empty, all together
    std::thread watcher([&] {
      const std::string prefix = std::string(".") + c.name + ".";
      while (!over) {
        for (const std::string &n : list_dir(dir.path)) {
          struct stat st;
          if (n.compare(0, prefix.size(), prefix) != 0) continue;
          if (lstat((dir.path + "/" + n).c_str(), &st) != 0) continue;  // gone meanwhile
          if (st.st_size != 0) continue;  // filled: its final mode may come
          seen = true;
          modes |= st.st_mode & 07777;
        }
        usleep(1000);
      }
    });
    RunResult r = run_program(c.input, opt);
    over = true;
    watcher.join();
    EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.err;
    EXPECT_TRUE(seen) << c.what << ": no empty temporary file seen while the write waited";
    EXPECT_EQ(modes, 0600u) << c.what << ": the temporary file was " << std::oct << modes;
    EXPECT_EQ(status_of(path).st_mode & 07777, c.exists ? 0644u : 0600u) << c.what;
  }
  umask(mask);
}

// ---- A rewrite in place on a full disk ----

// A tmpfs of 512 KiB mounted at path for its lifetime; ok is false when
// none can be mounted here.
struct SmallDisk {
  explicit SmallDisk(const std::string &at) : path(at) {
    ok = mkdir(path.c_str(), 0755) == 0 &&
         mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k,mode=0755") == 0;
  }
  ~SmallDisk() {
    if (ok && umount2(path.c_str(), MNT_DETACH) != 0) ADD_FAILURE() << "umount " << path;
  }
  std::string path;  // where it is mounted
  bool ok;           // mounted
};

TEST(ReplaceInPlace, AFullDiskLeavesTheOldFileWhole) {
  if (under_wine()) GTEST_SKIP() << "a POSIX file system";
  if (geteuid() != 0) GTEST_SKIP() << "only root may mount a small file system to fill";
  TempDir dir;
  SmallDisk disk(dir.path + "/disk");
  if (!disk.ok) GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
  // The directory is root's: nobody, who runs the converter, can make no
  // temporary file there, only rewrite its own writable output in place.
  // The cards for 300 records need more than the old file's pages.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 300; i++) rows.push_back({"name" + std::to_string(i), "1380013800", "", "a@b.cn"});
  write_file(disk.path + "/book.dat", record_file(rows));
  std::string out = disk.path + "/out.vcf";
  const std::string old(12215, 'o');
  write_file(out, old);
  ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
  // Fill the disk to its last byte.
  int fd = open((disk.path + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
  close(fd);
  RunOptions opt;
  opt.cwd = disk.path;
  opt.uid = kNobody;
  opt.argv = {convert_bin(), "-f", "vcard", "-o", "out.vcf", "book.dat"};
  RunResult r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find(strerror(ENOSPC)), std::string::npos) << r.err;
  EXPECT_TRUE(read_file(out) == old) << "out.vcf is now " << read_file(out).size() << " bytes";
  // With room again, the same run rewrites it.
  ASSERT_EQ(unlink((disk.path + "/filler").c_str()), 0);
  r = run_program("", opt);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(read_file(out).find("name299"), std::string::npos);
}

}  // namespace
