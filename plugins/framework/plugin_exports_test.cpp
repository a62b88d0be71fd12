// Every plug-in library exports getLibDesc and nothing else: read from its dynamic symbol table.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The defined global and weak symbols of an ELF64 shared object's .dynsym; false when the file
// is no such object.
bool exportedSymbols(const std::string& path, std::set<std::string>& names) {
  // A file that cannot be opened leaves the buffer empty, and the size test below then answers
  // false.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < sizeof(Elf64_Ehdr) || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, data.data(), sizeof(header));
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) return false;
  auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, data.data() + header.e_shoff + i * sizeof(Elf64_Shdr), sizeof(s));
    return s;
  };
  // The lambda copies without a check of its own, so the extent of the section table is tested
  // before the loop first calls it.
  if (header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > data.size()) return false;
  for (size_t i = 0; i < header.e_shnum; i++) {
    Elf64_Shdr dynsym = section(i);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the string table that its names are offsets
    // into.
    Elf64_Shdr strings = section(dynsym.sh_link);
    if (dynsym.sh_offset + dynsym.sh_size > data.size() || strings.sh_offset + strings.sh_size > data.size())
      return false;
    for (size_t k = 0; k < dynsym.sh_size / sizeof(Elf64_Sym); k++) {
      Elf64_Sym sym;
      std::memcpy(&sym, data.data() + dynsym.sh_offset + k * sizeof(Elf64_Sym), sizeof(sym));
      int binding = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are the library's imports, and local ones cannot be seen by a loader;
      // neither is an export.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (sym.st_name >= strings.sh_size) return false;
      names.insert(data.data() + strings.sh_offset + sym.st_name);
    }
  }
  // An object without a .dynsym section also ends here, with no names added.
  return true;
}

std::vector<std::string> pluginLibraries(const char* variable) {
  std::vector<std::string> files;
  const char* dir = std::getenv(variable);
  // An unset variable gives an empty list, not a failure; the count at the end of the test catches
  // that.
  if (!dir || !std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("nyra_", 0) == 0 && entry.path().extension() == ".so") files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PluginExportsTest, EveryPluginLibraryExportsOnlyGetLibDesc) {
  std::vector<std::string> files = pluginLibraries("NYRA_PLUGIN_DIR");
  std::vector<std::string> tests = pluginLibraries("NYRA_TEST_PLUGIN_DIR");
  files.insert(files.end(), tests.begin(), tests.end());
  int checked = 0;
  for (const std::string& file : files) {
    std::set<std::string> names;
    std::string base = std::filesystem::path(file).filename().string();
    bool elf = exportedSymbols(file, names);
    // This one must be refused by the reader itself, and it leaves the loop before the ASSERT that
    // would stop the test.
    if (base == "nyra_TestNotALibrary.so") {
      EXPECT_FALSE(elf);
      continue;
    }
    ASSERT_TRUE(elf) << file;
    if (base == "nyra_TestNoLibDesc.so") {
      EXPECT_EQ(names.count("getLibDesc"), 0u);
      continue;
    }
    // Comparing whole sets fails on a missing getLibDesc as well as on an extra symbol.
    EXPECT_EQ(names, std::set<std::string>{"getLibDesc"}) << file;
    checked++;
  }
  // With no files found the loop would check nothing and pass. The two special libraries above do
  // not count towards the five.
  EXPECT_GE(checked, 5);  // the test libraries were found
}

}  // namespace
