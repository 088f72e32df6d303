// A small builder for big-endian SPARC ELF32 executables, for tests that need
// an image with given sections and no toolchain. Every allocated section with
// contents gets a LOAD segment of its own at its address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elfimage {

// The standard ELF values: SHT_PROGBITS and SHT_NOBITS as section types, SHF_WRITE, SHF_ALLOC and
// SHF_EXECINSTR as flag bits.
inline constexpr uint32_t progbits = 1, nobits = 8;
inline constexpr uint32_t alloc = 2, execinstr = 4, write = 1;

// By default a section is allocated, executable PROGBITS. For PROGBITS the header size is
// bytes.size() and `size` is ignored; for NOBITS it is `size` and `bytes` is ignored.
struct section {
  std::string name;
  uint32_t addr = 0;
  std::string bytes; // contents (NOBITS: only the size counts)
  uint32_t type = progbits;
  uint32_t flags = alloc | execinstr;
  uint32_t size = 0; // for NOBITS
};

// Writes big-endian into bytes that must already exist; it never grows the string.
inline void put32(std::string &s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
inline void put16(std::string &s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

// Lays the file out as the 52-byte ELF header, 32-byte program headers, each section's contents at
// a 4-aligned offset, the name strings, then the section header table. That table holds a null
// entry, one entry per section, and .shstrtab last; with two sections, shnum is 4 and shstrndx is
// 3.
inline std::string build(const std::vector<section> &secs, uint32_t entry = 0) {
  // The leading NUL gives name offset 0, the empty name of the null header.
  std::string shstr(1, '\0');
  std::vector<uint32_t> names;
  for (const auto &s : secs) {
    names.push_back(static_cast<uint32_t>(shstr.size()));
    shstr += s.name + '\0';
  }
  uint32_t shstrname = static_cast<uint32_t>(shstr.size());
  shstr += std::string(".shstrtab") + '\0';

  // This test must match the one that writes program headers below, so every slot reserved here
  // gets filled.
  std::size_t nload = 0;
  for (const auto &s : secs)
    if (s.type == progbits && (s.flags & alloc) && !s.bytes.empty())
      ++nload;
  std::string f(52 + 32 * nload, '\0');
  std::vector<uint32_t> offsets;
  for (const auto &s : secs) {
    while (f.size() % 4)
      f.push_back('\0');
    offsets.push_back(static_cast<uint32_t>(f.size()));
    // A NOBITS section still gets an aligned offset but adds no bytes.
    if (s.type == progbits)
      f += s.bytes;
  }
  uint32_t shstroff = static_cast<uint32_t>(f.size());
  f += shstr;
  while (f.size() % 4)
    f.push_back('\0');
  uint32_t shoff = static_cast<uint32_t>(f.size());
  // Two more than the sections: the null entry and .shstrtab.
  f.resize(f.size() + 40 * (secs.size() + 2), '\0');

  // ELFCLASS32, ELFDATA2MSB (big-endian) and EV_CURRENT; the rest of e_ident stays zero.
  const char ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  f.replace(0, sizeof ident, ident, sizeof ident);
  put16(f, 16, 2); // ET_EXEC
  put16(f, 18, 2); // EM_SPARC
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, 52);
  put32(f, 32, shoff);
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, static_cast<uint16_t>(nload));
  put16(f, 46, 40);
  put16(f, 48, static_cast<uint16_t>(secs.size() + 2));
  put16(f, 50, static_cast<uint16_t>(secs.size() + 1));

  std::size_t ph = 52;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const auto &s = secs[i];
    std::size_t sh = shoff + 40 * (i + 1);
    uint32_t size = s.type == progbits ? static_cast<uint32_t>(s.bytes.size()) : s.size;
    put32(f, sh + 0, names[i]);
    put32(f, sh + 4, s.type);
    put32(f, sh + 8, s.flags);
    put32(f, sh + 12, s.addr);
    put32(f, sh + 16, offsets[i]);
    put32(f, sh + 20, size);
    put32(f, sh + 32, 4);
    if (s.type == progbits && (s.flags & alloc) && !s.bytes.empty()) {
      put32(f, ph + 0, 1); // PT_LOAD
      put32(f, ph + 4, offsets[i]);
      put32(f, ph + 8, s.addr);
      put32(f, ph + 12, s.addr);
      put32(f, ph + 16, size);
      put32(f, ph + 20, size);
      // p_flags 7 is read, write and execute together; file size and memory size are equal, so
      // nothing is zero-filled.
      put32(f, ph + 24, 7);
      put32(f, ph + 28, 4);
      ph += 32;
    }
  }
  std::size_t sh = shoff + 40 * (secs.size() + 1);
  put32(f, sh + 0, shstrname);
  put32(f, sh + 4, 3); // SHT_STRTAB
  put32(f, sh + 16, shstroff);
  put32(f, sh + 20, static_cast<uint32_t>(shstr.size()));
  put32(f, sh + 32, 1);
  return f;
}

// Reading an image back: the sections by name, with address and contents.
struct found {
  bool present = false;
  uint32_t addr = 0;
  uint32_t type = 0;
  std::string bytes;
};

// Out-of-range reads give 0 instead of throwing, so find on a short or damaged image yields
// nothing.
inline uint32_t get32(const std::string &s, std::size_t at) {
  if (at + 4 > s.size())
    return 0;
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}
inline uint16_t get16(const std::string &s, std::size_t at) {
  if (at + 2 > s.size())
    return 0;
  return static_cast<uint16_t>(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}

// Comparing the terminating NUL too matches whole names only, not prefixes; the first matching
// header wins. Contents stay empty for NOBITS or when offset and size fall outside the file.
inline found find(const std::string &f, const std::string &name) {
  found r;
  uint32_t shoff = get32(f, 32);
  uint16_t shentsize = get16(f, 46), shnum = get16(f, 48), shstrndx = get16(f, 50);
  if (f.size() < 52 || shentsize != 40 || shstrndx >= shnum)
    return r;
  uint32_t stroff = get32(f, shoff + 40 * shstrndx + 16);
  for (uint16_t i = 0; i < shnum; ++i) {
    std::size_t sh = shoff + 40 * i;
    std::size_t n = stroff + get32(f, sh);
    if (n >= f.size() || f.compare(n, name.size() + 1, name.c_str(), name.size() + 1) != 0)
      continue;
    r.present = true;
    r.type = get32(f, sh + 4);
    r.addr = get32(f, sh + 12);
    uint32_t off = get32(f, sh + 16), size = get32(f, sh + 20);
    if (r.type != nobits && off <= f.size() && size <= f.size() - off)
      r.bytes = f.substr(off, size);
    return r;
  }
  return r;
}

} // namespace elfimage
