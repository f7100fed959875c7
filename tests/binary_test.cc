// The built program as a file: what it needs from the system at run time.
#include <elf.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The DT_NEEDED entries of a 64-bit ELF file: the shared libraries the
// dynamic loader must find for it. Fails the test on a malformed file.
std::vector<std::string> needed_libraries(const std::string &elf) {
  std::vector<std::string> names;
  Elf64_Ehdr eh;
  if (elf.size() < sizeof eh || memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
      elf[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << "not a 64-bit ELF file";
    return names;
  }
  memcpy(&eh, elf.data(), sizeof eh);
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    memset(&sh, 0, sizeof sh);
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= elf.size()) memcpy(&sh, elf.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    Elf64_Shdr strtab = section(dyn.sh_link);
    for (size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size &&
                                     at + sizeof(Elf64_Dyn) <= elf.size();
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      memcpy(&d, elf.data() + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      size_t name = strtab.sh_offset + d.d_un.d_val;
      if (d.d_tag == DT_NEEDED && name < elf.size()) names.push_back(elf.c_str() + name);
    }
  }
  return names;
}

TEST(Binary, NeedsTheCLibraryAlone) {
#ifdef ADDRESSBOOK_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes are linked into this build; the plain build checks";
#endif
  EXPECT_EQ(needed_libraries(read_file(ADDRESSBOOK_BIN)), std::vector<std::string>{"libc.so.6"});
}

}  // namespace
