// The map of the code, ARCHITECTURE.md, and its Chinese twin: every file,
// folder and function they name in backticks is in the tree, and the two
// name the same ones, so that a move or a rename that leaves the map
// behind fails here.
#include <dirent.h>
#include <glob.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char *const kMaps[] = {"ARCHITECTURE.md", "ARCHITECTURE.zh-CN.md"};

// The folders whose files are searched for the functions a map cites.
const char *const kCodeFolders[] = {"lib", "src", "convert", "tests", "bench", "fuzz", "tools"};

bool ends_with(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The inline code spans of a Markdown text: what stands between a pair of
// single backticks on one line. Fenced blocks are passed over.
std::vector<std::string> code_spans(const std::string &text) {
  std::vector<std::string> spans;
  bool fenced = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 3, "```") == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    for (size_t open = line.find('`'); open != std::string::npos;) {
      size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      spans.push_back(line.substr(open + 1, close - open - 1));
      open = line.find('`', close + 1);
    }
  }
  return spans;
}

// True when the span names a file or folder of the tree: one word, with a
// "/" in it or the ending of a source, a script or a document. A command,
// a URL, an absolute path, one that leaves the tree and an #include's
// <header> are not the tree's.
bool is_repository_path(const std::string &s) {
  if (s.empty() || s.find_first_of(" \t") != std::string::npos) return false;
  if (s[0] == '/' || s[0] == '~' || s[0] == '<' || s.compare(0, 3, "../") == 0) return false;
  if (s.find("://") != std::string::npos) return false;
  return s.find('/') != std::string::npos || ends_with(s, ".cc") || ends_with(s, ".h") ||
         ends_with(s, ".py") || ends_with(s, ".sh") || ends_with(s, ".md");
}

// True when the span cites a function as `name()`; its name in *name.
bool is_function(const std::string &s, std::string *name) {
  if (!ends_with(s, "()") || s.size() == 2) return false;
  *name = s.substr(0, s.size() - 2);
  return true;
}

// True when path, relative to the top of the tree, is there: a "*" in it
// matches as the shell's does (at least one file), and a path ending in
// "/" must be a directory.
bool path_exists(const std::string &path) {
  std::string full = std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + path;
  if (path.find('*') != std::string::npos) {
    glob_t g;
    int found = glob(full.c_str(), 0, nullptr, &g);
    size_t count = found == 0 ? g.gl_pathc : 0;
    globfree(&g);
    return count > 0;
  }
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return false;
  return !ends_with(path, "/") || S_ISDIR(st.st_mode);
}

// Appends the text of every source file under dir (.cc, .h, .c, .py, .sh,
// .in), its subfolders' too, to out.
void gather_sources(const std::string &dir, std::string *out) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  for (const std::string &name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      gather_sources(path, out);
    } else if (ends_with(name, ".cc") || ends_with(name, ".h") || ends_with(name, ".c") ||
               ends_with(name, ".py") || ends_with(name, ".sh") || ends_with(name, ".in")) {
      *out += read_file(path);
      *out += '\n';
    }
  }
}

// True when the sources hold name followed by "(", with no part of a
// longer name before it: where the function is declared, defined or called.
bool cites_function(const std::string &sources, const std::string &name) {
  for (size_t at = sources.find(name); at != std::string::npos; at = sources.find(name, at + 1)) {
    if (at > 0 && is_identifier_char(sources[at - 1])) continue;
    size_t after = at + name.size();
    while (after < sources.size() && sources[after] == ' ') after++;
    if (after < sources.size() && sources[after] == '(') return true;
  }
  return false;
}

// The paths and the functions a map names in backticks.
struct Named {
  std::set<std::string> paths;      // files and folders of the tree
  std::set<std::string> functions;  // names cited as name()
};

Named named_in(const std::string &text) {
  Named n;
  for (const std::string &span : code_spans(text)) {
    std::string name;
    if (is_function(span, &name))
      n.functions.insert(name);
    else if (is_repository_path(span))
      n.paths.insert(span);
  }
  return n;
}

std::string map_text(const char *map) {
  return read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + map);
}

TEST(Architecture, EveryPathAndFunctionTheMapsNameIsInTheTree) {
  std::string sources;
  for (const char *folder : kCodeFolders)
    gather_sources(std::string(ADDRESSBOOK_SOURCE_DIR) + "/" + folder, &sources);
  ASSERT_NE(sources, "");
  for (const char *map : kMaps) {
    std::string text = map_text(map);
    ASSERT_NE(text, "") << map << " cannot be read";
    Named n = named_in(text);
    // A map that names nothing would pass whatever the tree is.
    EXPECT_FALSE(n.paths.empty()) << map;
    EXPECT_FALSE(n.functions.empty()) << map;
    for (const std::string &path : n.paths)
      EXPECT_TRUE(path_exists(path)) << map << " names `" << path << "`, which is not in the tree";
    for (const std::string &name : n.functions) {
      bool identifier = !name.empty();
      for (char c : name) identifier = identifier && is_identifier_char(c);
      EXPECT_TRUE(identifier && cites_function(sources, name))
          << map << " cites `" << name << "()`, which no source of the tree has";
    }
  }
}

TEST(Architecture, TheChineseMapNamesWhatTheEnglishOneNames) {
  Named english = named_in(map_text(kMaps[0]));
  Named chinese = named_in(map_text(kMaps[1]));
  // Each points to the other.
  for (const char *map : kMaps) {
    english.paths.erase(map);
    chinese.paths.erase(map);
  }
  const struct {
    const char *what;
    const std::set<std::string> &in, &not_in;
    const char *map;
  } kSides[] = {
      {"path", english.paths, chinese.paths, kMaps[1]},
      {"path", chinese.paths, english.paths, kMaps[0]},
      {"function", english.functions, chinese.functions, kMaps[1]},
      {"function", chinese.functions, english.functions, kMaps[0]},
  };
  for (const auto &side : kSides)
    for (const std::string &name : side.in)
      EXPECT_TRUE(side.not_in.count(name) == 1)
          << "the " << side.what << " `" << name << "` is missing from " << side.map;
}

}  // namespace
