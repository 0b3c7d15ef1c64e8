// The shared plug-in as the host sees it: what it exports, read from its
// dynamic symbol table (the host finds the entry and the resource table by
// name, and nothing else may leak out of the library), and how an old host is
// turned away.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Loader.h"

namespace {

// Defined global or weak symbols of the dynamic symbol table, with their ELF
// symbol types. Empty when the file cannot be read as a 64-bit ELF object.
std::map<std::string, unsigned> definedDynamicSymbols(const std::string& path) {
  std::map<std::string, unsigned> out;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > file.size())
    return out;
  auto section = [&](unsigned i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
    Elf64_Shdr strtab = section(sh.sh_link);
    if (sh.sh_offset + sh.sh_size > file.size() || strtab.sh_offset + strtab.sh_size > file.size()) return out;
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
      unsigned bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (sym.st_name >= strtab.sh_size) continue;
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      out[std::string(name, strnlen(name, strtab.sh_size - sym.st_name))] = ELF64_ST_TYPE(sym.st_info);
    }
  }
  return out;
}

TEST(PluginExports, ExactlyTheEntryTheFourResourceFunctionsAndTheTwoDictionaries) {
  std::map<std::string, unsigned> symbols = definedDynamicSymbols(host::defaultPluginPath());
  ASSERT_FALSE(symbols.empty()) << host::defaultPluginPath();
  const std::map<std::string, unsigned> expected = {
      {"main", STT_FUNC},
      {"_localFindResource", STT_FUNC},
      {"_localLoadResource", STT_FUNC},
      {"_localSizeOfResource", STT_FUNC},
      {"_enumResourcesInType", STT_FUNC},
      {"_RefValue00000004", STT_OBJECT},
      {"_RefValue00000005", STT_OBJECT},
  };
  EXPECT_EQ(symbols, expected);
}

// Versions below the handshake version: main agrees on the host's, and the
// set-up then refuses it before anything is registered.
TEST(PluginLoad, OldHostIsRefusedAtTheSetUp) {
  const struct {
    uint32_t host;
    uint32_t agreed;
    bool loads;
  } cases[] = {{0x10000, 0x10000, false}, {0x1FFFF, 0x1FFFF, false}, {0x20000, 0x20000, true}, {0x30000, 0x20000, true}};
  for (const auto& c : cases) {
    host::reset();
    EXPECT_EQ(host::loadPlugin(host::defaultPluginPath(), c.host), c.loads) << std::hex << c.host;
    const host::PluginState& st = host::pluginState();
    EXPECT_TRUE(st.mainOk);
    EXPECT_EQ(st.mainVersion, c.agreed);
    EXPECT_EQ(st.setupOk, c.loads);
    EXPECT_EQ(st.data.handshakeCallback != nullptr, c.loads);
    EXPECT_EQ(host::frameDepth(), 0);
    host::stopPlugin();
    EXPECT_EQ(st.termCalled, c.loads);
    EXPECT_EQ(host::frameDepth(), 0);
  }
}

}  // namespace
