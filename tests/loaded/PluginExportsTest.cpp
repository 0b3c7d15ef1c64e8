// The shared plug-in as the host sees it: what it exports, read from its
// dynamic symbol table (the host finds the entry and the resource table by
// name, and nothing else may leak out of the library), and how an old host is
// turned away.
#include <elf.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Loader.h"

namespace {

// What the dynamic loader reads of a file: the defined global or weak symbols
// of its dynamic symbol table (with their ELF symbol types), the undefined
// ones, and the libraries it needs. Empty when the file cannot be read as a
// 64-bit ELF object.
struct DynamicInfo {
  std::map<std::string, unsigned> defined;
  std::set<std::string> undefined;
  std::set<std::string> needed;
  bool threadLocalStorage = false;
};

DynamicInfo dynamicInfo(const std::string& path) {
  DynamicInfo out;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > file.size())
    return out;
  if (eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phoff + uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) <= file.size()) {
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph;
      std::memcpy(&ph, file.data() + eh.e_phoff + i * sizeof(Elf64_Phdr), sizeof ph);
      if (ph.p_type == PT_TLS) out.threadLocalStorage = true;
    }
  }
  auto section = [&](unsigned i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  // A name at offset in the string table strtab, or null when out of range.
  auto nameAt = [&](const Elf64_Shdr& strtab, uint64_t offset) -> const char* {
    if (strtab.sh_offset + strtab.sh_size > file.size() || offset >= strtab.sh_size) return nullptr;
    return file.data() + strtab.sh_offset + offset;
  };
  auto text = [&](const Elf64_Shdr& strtab, uint64_t offset) {
    const char* name = nameAt(strtab, offset);
    return name ? std::string(name, strnlen(name, strtab.sh_size - offset)) : std::string();
  };
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (sh.sh_link >= eh.e_shnum || sh.sh_offset + sh.sh_size > file.size()) continue;
    Elf64_Shdr strtab = section(sh.sh_link);
    if (sh.sh_type == SHT_DYNSYM && sh.sh_entsize == sizeof(Elf64_Sym)) {
      for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
        unsigned bind = ELF64_ST_BIND(sym.st_info);
        if ((bind != STB_GLOBAL && bind != STB_WEAK) || !nameAt(strtab, sym.st_name)) continue;
        if (sym.st_shndx == SHN_UNDEF)
          out.undefined.insert(text(strtab, sym.st_name));
        else
          out.defined[text(strtab, sym.st_name)] = ELF64_ST_TYPE(sym.st_info);
      }
    } else if (sh.sh_type == SHT_DYNAMIC && sh.sh_entsize == sizeof(Elf64_Dyn)) {
      for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn dyn;
        std::memcpy(&dyn, file.data() + sh.sh_offset + off, sizeof dyn);
        if (dyn.d_tag == DT_NEEDED && nameAt(strtab, dyn.d_un.d_val)) out.needed.insert(text(strtab, dyn.d_un.d_val));
      }
    }
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(PluginExports, ExactlyTheEntryTheFourResourceFunctionsAndTheTwoDictionaries) {
  std::map<std::string, unsigned> symbols = dynamicInfo(host::defaultPluginPath()).defined;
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

// The window toolkit is loaded when a window is first asked for (and GLib
// when a text is first converted to the locale's character set): neither the
// plug-in nor the driver links them, so a run that uses neither pays nothing
// for them, and no toolkit function is called directly (it would be left to
// whatever the process happens to have loaded).
TEST(PluginExports, NeitherThePlugInNorTheDriverLinksTheWindowToolkit) {
  const char* toolkit[] = {"libgtk",   "libgdk", "libX",       "libxcb", "libcairo",
                           "libpango", "libatk", "libgobject", "libgio", "libglib"};
  for (const std::string& path : {host::defaultPluginPath(), std::string("./qorm-host")}) {
    DynamicInfo info = dynamicInfo(path);
    ASSERT_FALSE(info.needed.empty()) << path;
    for (const std::string& lib : info.needed)
      for (const char* prefix : toolkit) EXPECT_FALSE(startsWith(lib, prefix)) << path << " needs " << lib;
    for (const std::string& sym : info.undefined) {
      bool xlib = sym.size() > 1 && sym[0] == 'X' && std::isupper(static_cast<unsigned char>(sym[1]));
      EXPECT_FALSE(startsWith(sym, "gtk_") || startsWith(sym, "gdk_") || startsWith(sym, "g_") || xlib)
          << path << " calls " << sym << " directly";
    }
  }
}

// The host unloads the plug-in at its end; a library that leaves a block of
// thread-local storage behind trips the leak checker's walk of the threads,
// so the plug-in keeps none.
TEST(PluginExports, ThePlugInHasNoThreadLocalStorage) {
  DynamicInfo info = dynamicInfo(host::defaultPluginPath());
  ASSERT_FALSE(info.needed.empty());
  EXPECT_FALSE(info.threadLocalStorage);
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
