// The SPARC ELF32 reader. Every field is read big-endian through the records
// below, and every table, name and section is read through the checked view
// of the file: a hostile file ends in a refusal, never in a read outside the
// file or an allocation larger than what the file gives.
#include "bytes.h"
#include "config.h"
#include "infile.h"
#include "loaders.h"
#include "sections.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct elf32_ehdr {
  uint8_t e_ident[16];
  be16 e_type;
  be16 e_machine;
  be32 e_version;
  be32 e_entry;
  be32 e_phoff;
  be32 e_shoff;
  be32 e_flags;
  be16 e_ehsize;
  be16 e_phentsize;
  be16 e_phnum;
  be16 e_shentsize;
  be16 e_shnum;
  be16 e_shstrndx;
};
static_assert(sizeof(elf32_ehdr) == 52);

struct elf32_shdr {
  be32 sh_name;
  be32 sh_type;
  be32 sh_flags;
  be32 sh_addr;
  be32 sh_offset;
  be32 sh_size;
  be32 sh_link;
  be32 sh_info;
  be32 sh_addralign;
  be32 sh_entsize;
};
static_assert(sizeof(elf32_shdr) == 40);

struct elf32_phdr {
  be32 p_type;
  be32 p_offset;
  be32 p_vaddr;
  be32 p_paddr;
  be32 p_filesz;
  be32 p_memsz;
  be32 p_flags;
  be32 p_align;
};
static_assert(sizeof(elf32_phdr) == 32);

constexpr uint16_t EM_SPARC = 2;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t PT_LOAD = 1;

load_result refuse(const char *line) {
  if (line)
    std::printf("%s\n", line);
  return {load_status::failed, 0};
}

// The name at `off` of the name table, or nullptr when it does not lie wholly
// inside the table (its NUL included).
const char *name_at(const unsigned char *tab, uint32_t size, uint32_t off) {
  if (off >= size || !std::memchr(tab + off, 0, size - off))
    return nullptr;
  return reinterpret_cast<const char *>(tab + off);
}

// Load address of a section: the first LOAD segment that holds its file bytes
// places it; else its own address. `seg` gets the segment index or -1. Ends
// are 32-bit sums like the fields they add up, so a segment whose end wraps
// past 2^32 holds nothing beyond its wrapped end.
uint32_t place(const std::vector<elf32_phdr> &ph, uint32_t off, uint32_t size, uint32_t addr,
               int &seg) {
  const uint32_t end = off + size;
  for (std::size_t j = 0; j < ph.size(); ++j) {
    const elf32_phdr &p = ph[j];
    const uint32_t p_offset = p.p_offset;
    if (p.p_type == PT_LOAD && p_offset <= off && end <= p_offset + uint32_t{p.p_memsz} &&
        end <= p_offset + uint32_t{p.p_filesz}) {
      seg = static_cast<int>(j);
      return p.p_paddr + (off - p.p_offset);
    }
  }
  seg = -1;
  return addr;
}

// The sections that are loaded: allocated, with contents, not empty.
bool taken(const elf32_shdr &sh) {
  return sh.sh_type == SHT_PROGBITS && sh.sh_size != 0 && (uint32_t{sh.sh_flags} & SHF_ALLOC);
}

// The section-name table into `tab`; the refusal line when it cannot be read.
// Its header's offset is a 32-bit sum, wrapping like the fields it adds up.
const char *read_names(infile &in, const elf32_ehdr &eh, bytes_ptr &tab, uint32_t &size) {
  elf32_shdr strsh;
  const uint32_t strsh_off =
      uint32_t{eh.e_shoff} + uint32_t{eh.e_shstrndx} * uint16_t{eh.e_shentsize};
  if (!in.read(strsh_off, strsh))
    return "header: file read error";
  size = strsh.sh_size;
  if (size == 0)
    return "string tab: file read error";
  switch (in.fetch(strsh.sh_offset, size, tab)) {
  case infile::got::ok:
    return nullptr;
  case infile::got::short_read:
    return "string tab: file read error";
  case infile::got::no_memory:
    return "pheader: memory allocation error";
  }
  return "string tab: file read error";
}

} // namespace

std::vector<std::string> elf_section_names(FILE *fp) {
  std::vector<std::string> names;
  infile in(fp);
  elf32_ehdr eh;
  if (!in.read(0, eh) || std::memcmp(eh.e_ident, "\x7f" "ELF", 4) != 0 ||
      eh.e_machine != EM_SPARC)
    return names;
  bytes_ptr strtab;
  uint32_t strsize = 0;
  if (read_names(in, eh, strtab, strsize))
    return names;
  const uint16_t e_shnum = eh.e_shnum, e_shentsize = eh.e_shentsize;
  for (unsigned i = 1; i < e_shnum; ++i) {
    elf32_shdr sh;
    if (!in.read(eh.e_shoff + uint64_t{i} * e_shentsize, sh))
      break;
    if (!taken(sh))
      continue;
    const char *name = name_at(strtab.get(), strsize, sh.sh_name);
    if (!name)
      break;
    names.emplace_back(name);
  }
  return names;
}

load_result read_elf(infile &in, FILE *dumpfile) {
  elf32_ehdr eh;
  if (!in.read(0, eh))
    return {load_status::not_this_format, 0};
  if (std::memcmp(eh.e_ident, "\x7f" "ELF", 4) != 0)
    return {load_status::not_this_format, 0};
  if (eh.e_machine != EM_SPARC) {
    std::printf("not a SPARC executable (%d)\n", static_cast<int>(eh.e_machine));
    return {load_status::not_this_format, 0};
  }
  const uint32_t e_shoff = eh.e_shoff, e_phoff = eh.e_phoff;
  const uint16_t e_phentsize = eh.e_phentsize, e_phnum = eh.e_phnum;
  const uint16_t e_shentsize = eh.e_shentsize, e_shnum = eh.e_shnum;

  // The section that holds the names.
  bytes_ptr strtab;
  uint32_t strsize = 0;
  if (const char *why = read_names(in, eh, strtab, strsize))
    return refuse(why);

  // Program headers: records of 32 bytes; a longer entry is read whole and
  // kept up to its first 32 bytes, a shorter one leaves the rest of its
  // record zero. The table grows only as its entries are read.
  std::vector<elf32_phdr> ph;
  for (unsigned i = 0; i < e_phnum; ++i) {
    uint64_t off = e_phoff + uint64_t{i} * e_phentsize;
    elf32_phdr rec{};
    if (e_phentsize == 0 ||
        !in.read_head(off, &rec, std::min<std::size_t>(e_phentsize, sizeof rec), e_phentsize))
      return refuse("pheader: file read error");
    ph.push_back(rec);
    if (cfg.verbose)
      std::printf("phead%d: type: %x, off: %d, vaddr: %x, paddr: %x, fsize: %d, msize: %d\n", i,
                  uint32_t{rec.p_type}, static_cast<int32_t>(rec.p_offset),
                  uint32_t{rec.p_vaddr}, uint32_t{rec.p_paddr},
                  static_cast<int32_t>(rec.p_filesz), static_cast<int32_t>(rec.p_memsz));
  }

  // Sections in header order; entry 0 is never looked at.
  for (unsigned i = 1; i < e_shnum; ++i) {
    elf32_shdr sh;
    if (!in.read(e_shoff + uint64_t{i} * e_shentsize, sh))
      return refuse("section header: file read error");
    const uint32_t sh_addr = sh.sh_addr, sh_offset = sh.sh_offset, sh_size = sh.sh_size;
    if (!taken(sh))
      continue;
    const char *name = name_at(strtab.get(), strsize, sh.sh_name);
    if (!name)
      return refuse("section header: name outside string tab");

    int seg;
    uint32_t addr = place(ph, sh_offset, sh_size, sh_addr, seg);
    if (cfg.verbose) {
      if (seg >= 0 && addr != sh_addr)
        std::printf("relocating %s (%d): %08x -> %08x\n", name, seg, sh_addr, addr);
      std::printf("section: %s at 0x%x, size %d bytes\n", name, addr,
                  static_cast<int32_t>(sh_size));
    }

    bytes_ptr buf;
    switch (in.fetch(sh_offset, sh_size, buf)) {
    case infile::got::ok:
      break;
    case infile::got::short_read:
      return refuse(nullptr);
    case infile::got::no_memory:
      return refuse("pheader: memory allocation error");
    }
    dumpsec(buf.release(), addr, static_cast<int32_t>(sh_size), name, dumpfile);
  }
  return {load_status::ok, eh.e_entry};
}

uint32_t ldelf(FILE *fp, FILE *dumpfile) {
  infile in(fp);
  return classic_result(read_elf(in, dumpfile));
}
