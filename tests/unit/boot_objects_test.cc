// The cross-built boot objects as staged in every multi-lib directory: flat
// register model (no save or restore anywhere), no writable data, exactly the
// exported and undefined symbols the link relies on, the version text in the
// loader's banner, and the SDRAM routine's register use.
#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Checks the staged cross-built boot objects in two ways: by running the staged sparc-elf binutils
// over them and parsing the text they print, and by reading ELF header bytes and raw file bytes
// directly. Every test loops over all four multilib directories, so each failure message names the
// variant. tool_output merges stderr into the text it returns. A nonzero exit records a failure,
// but the text is still returned so later checks can print it. Paths are built under KILN_STAGE,
// which the build must define along with KILN_VERSION.
const char *const multilibs[] = {"vq310", "vq310_soft", "vq310_flat", "vq310_soft_flat"};
const char *const objects[] = {"kilnload", "kilnload_copyonly", "kilninit_extra"};

std::string object(const std::string &dir, const std::string &name) {
  return std::string(KILN_STAGE) + "/lib/" + dir + "/" + name + ".o";
}

// If popen itself fails, the result is empty and no failure is recorded here. The callers' content
// checks are what catch it.
std::string tool_output(const std::string &tool, const std::string &args) {
  std::string cmd = std::string(KILN_STAGE) + "/bin/sparc-elf-" + tool + " " + args + " 2>&1";
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p))
    out.append(buf.data(), n);
  EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out;
  return out;
}

// Symbols of one nm type class: defined text ("T") or undefined ("U").
std::set<std::string> symbols(const std::string &nm, char type) {
  std::set<std::string> s;
  std::istringstream in(nm);
  std::string line;
  // nm prints a defined symbol as three words with the type second, e.g. "00000000 T main" gives
  // main for 'T'. An undefined symbol has no address, e.g. "U _entry", so it is two words with the
  // type first. Lines of any other shape add nothing.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string a, b, c;
    words >> a >> b >> c;
    if (c.empty() && a.size() == 1 && a[0] == type)
      s.insert(b);
    else if (!c.empty() && b.size() == 1 && b[0] == type)
      s.insert(c);
  }
  return s;
}

TEST(BootObjects, NoRegisterWindowSaveOrRestoreInAnyMultilib) {
  // objdump puts a tab before each mnemonic, so the tab anchors the match to an instruction name.
  // The \b stops a longer word such as "restored" from matching.
  const std::regex window(R"(\t(save|restore)\b)");
  for (auto dir : multilibs)
    for (auto name : objects) {
      std::string dis = tool_output("objdump", "-d " + object(dir, name));
      // The file format line proves a disassembly was produced. An empty or error output would
      // otherwise pass the regex check trivially.
      EXPECT_NE(dis.find("elf32-sparc"), std::string::npos) << dis;
      EXPECT_FALSE(std::regex_search(dis, window)) << dir << "/" << name << "\n" << dis;
    }
}

TEST(BootObjects, NoWritableDataAndOnlyTheAgreedSymbols) {
  const std::set<std::string> routines = {"main", "putsx", "puthex", "mmov", "clean", "__main"};
  struct Expect {
    const char *name;
    std::set<std::string> defined, undefined;
  } expect[] = {
      {"kilnload", routines,
       {"Decode", "ERC32_MEC", "_agga4", "_entry", "_iserc32", "_kiln_getpsr", "_kiln_mp", "_mp",
        "_uaddr", "bmsg", "configmsg", "filename", "freq", "sections"}},
      {"kilnload_copyonly", routines,
       {"ERC32_MEC", "_agga4", "_iserc32", "_kiln_getpsr", "_uaddr", "bmsg", "sections"}},
      {"kilninit_extra", {"fix_memqx_sdram_init"}, {"_clean_ram0", "_memcfg2"}},
  };
  for (auto dir : multilibs)
    for (const auto &e : expect) {
      std::string path = object(dir, e.name);
      std::string nm = tool_output("nm", path);
      EXPECT_EQ(symbols(nm, 'T'), e.defined) << path;
      EXPECT_EQ(symbols(nm, 'U'), e.undefined) << path;
      // These are nm's data, BSS, common and small-data classes, local and global. Any symbol in
      // them means the object carries data.
      for (char t : {'D', 'd', 'B', 'b', 'C', 'G', 'g', 'S', 's'})
        EXPECT_TRUE(symbols(nm, t).empty()) << path << " has data of type " << t << "\n" << nm;
      // Every allocated, writable section is empty.
      std::string h = tool_output("objdump", "-h " + path);
      // objdump -h prints each section as its index, name and hexadecimal size, followed by a
      // flags line. The "Idx" header row fails the digits check and is skipped, as is any line
      // with fewer than three words.
      std::istringstream in(h);
      std::string line, next;
      while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string idx, sec, size;
        if (!(w >> idx >> sec >> size) || idx.find_first_not_of("0123456789") != std::string::npos)
          continue;
        // Consumes the flags line, so the next read starts at the following section.
        std::getline(in, next);
        // A section with ALLOC but neither READONLY nor CODE is writable at run time, as .data or
        // .bss would be. Its size, parsed as hex, must be 0.
        bool writable = next.find("ALLOC") != std::string::npos && next.find("READONLY") == std::string::npos &&
                        next.find("CODE") == std::string::npos;
        if (writable) {
          EXPECT_EQ(std::stoul(size, nullptr, 16), 0u) << path << " " << sec;
        }
      }
    }
}

TEST(BootObjects, PlainSparcV8Objects) {
  for (auto dir : multilibs)
    for (auto name : objects) {
      std::ifstream f(object(dir, name), std::ios::binary);
      unsigned char h[20] = {};
      f.read(reinterpret_cast<char *>(h), sizeof h);
      // Bytes 4 and 5 are the ELF class and data encoding. Bytes 16-17 and 18-19 are e_type and
      // e_machine, read big-endian: 1 is ET_REL and 2 is EM_SPARC, which differs from the v8+
      // machine number. A file that cannot be opened leaves h all zero, so every check fails.
      EXPECT_EQ(h[4], 1) << "ELFCLASS32";
      EXPECT_EQ(h[5], 2) << "big-endian";
      EXPECT_EQ(h[16] << 8 | h[17], 1) << "relocatable";
      EXPECT_EQ(h[18] << 8 | h[19], 2) << dir << "/" << name << ": EM_SPARC, not v8+";
    }
}

TEST(BootObjects, BannerCarriesTheToolsVersion) {
  const std::string banner = "\n\n\r  KILNFORGE2 boot loader " KILN_VERSION "\n\r";
  for (auto dir : multilibs) {
    std::ifstream f(object(dir, "kilnload"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    std::size_t at = bytes.find(banner);
    ASSERT_NE(at, std::string::npos) << dir;
    // A NUL right after the banner shows that the banner ends its string there and is not the
    // start of longer text.
    EXPECT_EQ(bytes[at + banner.size()], '\0') << "one string";
  }
}

TEST(BootObjects, SdramRoutineTouchesOnlyItsRegisters) {
  // %o1 is the base and only read; %o0, %o2, %o3 are the scratch registers.
  const std::regex reg(R"(%([a-z]+[0-9]*))");
  const std::set<std::string> allowed = {"o0", "o1", "o2", "o3", "g0", "hi", "lo"};
  for (auto dir : multilibs) {
    std::string dis = tool_output("objdump", "-d " + object(dir, "kilninit_extra"));
    for (auto it = std::sregex_iterator(dis.begin(), dis.end(), reg); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(allowed.count((*it)[1])) << dir << ": %" << (*it)[1];
    // Stores: to memory configuration register 2 (twice) and the one RAM word.
    std::size_t stores = 0;
    // clr is printed under its own mnemonic, so this counts only explicit st instructions: the two
    // stores of %o0.
    for (std::size_t at = dis.find("\tst "); at != std::string::npos; at = dis.find("\tst ", at + 1))
      ++stores;
    const std::regex dest(R"(\tst\s+%[a-z0-9]+, \[ (%o1 \+ 4|%o2) \])");
    auto n = std::distance(std::sregex_iterator(dis.begin(), dis.end(), dest), std::sregex_iterator());
    EXPECT_EQ(stores, 2u) << dis;        // st %o0 twice ...
    EXPECT_EQ(n, 2);
    EXPECT_NE(dis.find("clr  [ %o2 ]"), std::string::npos) << dis; // ... and st %g0 shows as clr
    // Matches %o1 directly followed by a comma. The base in "[ %o1 + 4 ]" is followed by a space,
    // so it does not match.
    EXPECT_EQ(dis.find("%o1,"), std::string::npos) << "%o1 is never a destination\n" << dis;
  }
}

} // namespace
