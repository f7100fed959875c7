// The built program as a file: what it needs from the system at run time.
#include <elf.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The DT_NEEDED entries of an ELF file of either class (a 32-bit build
// is as much the program as a 64-bit one), and whether it asks for a
// dynamic loader at all. Fails the test on a malformed file.
struct Linkage {
  std::vector<std::string> needed;  // the shared libraries it names
  bool interpreter = false;         // it has a PT_INTERP: a dynamic loader runs it
};

template <typename Ehdr, typename Phdr, typename Shdr, typename Dyn>
Linkage linkage_of_class(const std::string &elf) {
  Linkage l;
  Ehdr eh;
  if (elf.size() < sizeof eh) {
    ADD_FAILURE() << "too short for an ELF header";
    return l;
  }
  memcpy(&eh, elf.data(), sizeof eh);
  for (size_t i = 0; i < eh.e_phnum; i++) {
    Phdr ph;
    size_t at = eh.e_phoff + i * eh.e_phentsize;
    if (at + sizeof ph > elf.size()) break;
    memcpy(&ph, elf.data() + at, sizeof ph);
    if (ph.p_type == PT_INTERP) l.interpreter = true;
  }
  auto section = [&](size_t i) {
    Shdr sh;
    memset(&sh, 0, sizeof sh);
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= elf.size()) memcpy(&sh, elf.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    Shdr strtab = section(dyn.sh_link);
    for (size_t at = dyn.sh_offset; at + sizeof(Dyn) <= dyn.sh_offset + dyn.sh_size &&
                                     at + sizeof(Dyn) <= elf.size();
         at += sizeof(Dyn)) {
      Dyn d;
      memcpy(&d, elf.data() + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      size_t name = strtab.sh_offset + d.d_un.d_val;
      if (d.d_tag == DT_NEEDED && name < elf.size()) l.needed.push_back(elf.c_str() + name);
    }
  }
  return l;
}

// Read in the build machine's byte order: the tests run on the machine
// the programs were built for, or beside qemu, where this test is not run.
Linkage linkage(const std::string &elf) {
  if (elf.size() < EI_NIDENT || memcmp(elf.data(), ELFMAG, SELFMAG) != 0) {
    ADD_FAILURE() << "not an ELF file";
    return {};
  }
  if (elf[EI_CLASS] == ELFCLASS32)
    return linkage_of_class<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Dyn>(elf);
  return linkage_of_class<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Dyn>(elf);
}

TEST(Binary, NeedsTheCLibraryAlone) {
#ifdef ADDRESSBOOK_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes are linked into this build; the plain build checks";
#endif
  Linkage l = linkage(read_file(addressbook_bin()));
#ifdef ADDRESSBOOK_STATIC
  EXPECT_EQ(l.needed, std::vector<std::string>{});
  EXPECT_FALSE(l.interpreter);
#else
  EXPECT_EQ(l.needed, std::vector<std::string>{"libc.so.6"});
#endif
}

#ifdef ADDRESSBOOK_STATIC
TEST(Binary, TheStaticConverterNeedsNoLibraryAtAll) {
  Linkage l = linkage(read_file(convert_bin()));
  EXPECT_EQ(l.needed, std::vector<std::string>{});
  EXPECT_FALSE(l.interpreter);
}
#endif

}  // namespace
