// The built program as a file: what it needs from the system at run time.
#include <elf.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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
  unsigned type = ET_NONE;          // ET_DYN for a position-independent program
  bool relro = false;               // it has a PT_GNU_RELRO, made read-only after start
  bool bind_now = false;            // DF_BIND_NOW or DF_1_NOW: every symbol bound at start
  std::vector<std::string> symbols;  // the names in its symbol tables
};

template <typename Ehdr, typename Phdr, typename Shdr, typename Dyn, typename Sym>
Linkage linkage_of_class(const std::string &elf) {
  Linkage l;
  Ehdr eh;
  if (elf.size() < sizeof eh) {
    ADD_FAILURE() << "too short for an ELF header";
    return l;
  }
  memcpy(&eh, elf.data(), sizeof eh);
  l.type = eh.e_type;
  for (size_t i = 0; i < eh.e_phnum; i++) {
    Phdr ph;
    size_t at = eh.e_phoff + i * eh.e_phentsize;
    if (at + sizeof ph > elf.size()) break;
    memcpy(&ph, elf.data() + at, sizeof ph);
    if (ph.p_type == PT_INTERP) l.interpreter = true;
    if (ph.p_type == PT_GNU_RELRO) l.relro = true;
  }
  auto section = [&](size_t i) {
    Shdr sh;
    memset(&sh, 0, sizeof sh);
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= elf.size()) memcpy(&sh, elf.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Shdr syms = section(i);
    if (syms.sh_type != SHT_DYNSYM && syms.sh_type != SHT_SYMTAB) continue;
    Shdr strtab = section(syms.sh_link);
    for (size_t at = syms.sh_offset; at + sizeof(Sym) <= syms.sh_offset + syms.sh_size &&
                                      at + sizeof(Sym) <= elf.size();
         at += sizeof(Sym)) {
      Sym sym;
      memcpy(&sym, elf.data() + at, sizeof sym);
      size_t name = strtab.sh_offset + sym.st_name;
      if (sym.st_name != 0 && name < elf.size()) l.symbols.push_back(elf.c_str() + name);
    }
  }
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
      if ((d.d_tag == DT_FLAGS && (d.d_un.d_val & DF_BIND_NOW) != 0) ||
          (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_NOW) != 0))
        l.bind_now = true;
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
    return linkage_of_class<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Dyn, Elf32_Sym>(elf);
  return linkage_of_class<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Dyn, Elf64_Sym>(elf);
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

#ifdef ADDRESSBOOK_FORTIFIED
// True when one of names ends in "_chk" and is not the stack protector's:
// a checked function of the C library, as _FORTIFY_SOURCE makes calls.
bool has_checked_function(const std::vector<std::string> &names) {
  for (const std::string &n : names)
    if (n.size() > 4 && n.compare(n.size() - 4, 4, "_chk") == 0 && n != "__stack_chk_fail")
      return true;
  return false;
}
#endif

TEST(Binary, BothProgramsAreHardened) {
  for (const char *bin : {addressbook_bin(), convert_bin()}) {
    Linkage l = linkage(read_file(bin));
    const std::vector<std::string> &s = l.symbols;
    EXPECT_TRUE(std::find(s.begin(), s.end(), "__stack_chk_fail") != s.end())
        << bin << ": no stack protector";
#ifdef ADDRESSBOOK_FORTIFIED
    EXPECT_TRUE(has_checked_function(s)) << bin << ": no checked function of the C library";
#endif
#ifdef ADDRESSBOOK_DYNAMIC_HARDENED
    EXPECT_EQ(l.type, static_cast<unsigned>(ET_DYN)) << bin << ": not position independent";
    EXPECT_TRUE(l.relro) << bin << ": no read-only relocations";
    EXPECT_TRUE(l.bind_now) << bin << ": symbols bound lazily";
#endif
  }
}

// The DllCharacteristics of a PE file (.exe), or 0 when it is none.
unsigned dll_characteristics(const std::string &pe) {
  if (pe.size() < 0x40 || pe.compare(0, 2, "MZ") != 0) return 0;
  uint32_t at = 0;
  memcpy(&at, pe.data() + 0x3c, sizeof at);
  // "PE\0\0", the file header (20 bytes), then the optional header, in
  // which the field lies at 70 bytes for 32-bit and 64-bit images alike.
  const size_t field = static_cast<size_t>(at) + 4 + 20 + 70;
  if (field + 2 > pe.size() || pe.compare(at, 4, std::string("PE\0\0", 4)) != 0) return 0;
  uint16_t c = 0;
  memcpy(&c, pe.data() + field, sizeof c);
  return c;
}

TEST(WineBinary, BothExeFilesAreHardened) {
  if (!under_wine()) GTEST_SKIP() << "reads the Windows build";
  std::string exe = getenv("ADDRESSBOOK_WINE_EXE");
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  for (const std::string &bin : {exe, dir + "addressbook-convert.exe"}) {
    std::string pe = read_file(bin);
    unsigned c = dll_characteristics(pe);
    EXPECT_NE(c & 0x0040, 0u) << bin << ": may not be moved (no --dynamicbase)";
    EXPECT_NE(c & 0x0100, 0u) << bin << ": its data may be run (no --nxcompat)";
    // libssp's own message, linked in with the stack protector.
    EXPECT_NE(pe.find("stack smashing detected"), std::string::npos)
        << bin << ": no stack protector";
  }
}

#ifdef ADDRESSBOOK_STATIC
TEST(Binary, TheStaticConverterNeedsNoLibraryAtAll) {
  Linkage l = linkage(read_file(convert_bin()));
  EXPECT_EQ(l.needed, std::vector<std::string>{});
  EXPECT_FALSE(l.interpreter);
}
#endif

}  // namespace
