// The first of the ELF reader's two steps. Every field is read big-endian
// through the records below, every table and name through the checked view of
// the file; the name table is never read whole, only the names of the
// sections taken. A pipe keeps every byte until the section headers are in:
// bytes ahead of them may be any section's contents, and only the headers say
// which.
#include "elfsurvey.h"

#include "sections.h"

#include <algorithm>
#include <cstring>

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

constexpr uint16_t EM_SPARC = 2;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHF_ALLOC = 2;

bool taken(const elf32_shdr &sh) {
  return sh.sh_type == SHT_PROGBITS && sh.sh_size != 0 && (uint32_t{sh.sh_flags} & SHF_ALLOC);
}

// What a later step may still read: the program headers' records and the
// contents of the sections the writer may take, up to the first it would
// refuse. A section is reckoned at an address other than 0: a switch to a
// ROM-resident image only ever means fewer sections read.
std::vector<infile::span> ahead(const elf_survey &s, const elf32_ehdr &eh) {
  // The records lie in ascending order, one span where they touch.
  std::vector<infile::span> records;
  const uint64_t phoff = uint32_t{eh.e_phoff};
  const uint16_t phentsize = eh.e_phentsize, phnum = eh.e_phnum;
  const uint64_t record = std::min<uint64_t>(phentsize, sizeof(elf32_phdr));
  if (phnum > 0 && phentsize <= sizeof(elf32_phdr))
    records.push_back({phoff, phoff + uint64_t{phnum - 1u} * phentsize + record});
  else
    for (unsigned i = 0; i < phnum; ++i) {
      const uint64_t at = phoff + uint64_t{i} * phentsize;
      records.push_back({at, at + record});
    }

  std::vector<infile::span> contents =
      contents_taken(s, [](const elf_section &) -> std::optional<uint32_t> { return 1; });
  auto by_offset = [](const infile::span &a, const infile::span &b) { return a.off < b.off; };
  std::sort(contents.begin(), contents.end(), by_offset);
  std::vector<infile::span> r(records.size() + contents.size());
  std::merge(records.begin(), records.end(), contents.begin(), contents.end(), r.begin(),
             by_offset);
  return r;
}

} // namespace

std::vector<infile::span> contents_taken(
    const elf_survey &s, const std::function<std::optional<uint32_t>(const elf_section &)> &at) {
  std::vector<infile::span> r;
  writer_state w = writer_now();
  for (const elf_section &sec : s.sections) {
    const std::optional<uint32_t> addr = at(sec);
    if (!addr)
      break;
    const section_use use = forecast(w, *addr, static_cast<int32_t>(sec.sh_size));
    if (use == section_use::too_large)
      break;
    if (use != section_use::unused)
      r.push_back({sec.sh_offset, uint64_t{sec.sh_offset} + sec.sh_size});
    if (use == section_use::last)
      break;
  }
  return r;
}

void survey_elf(infile &in, elf_survey &s) {
  elf32_ehdr eh;
  if (!in.read(0, eh) || std::memcmp(eh.e_ident, "\x7f" "ELF", 4) != 0) {
    s.status = load_status::not_this_format;
    return;
  }
  if (eh.e_machine != EM_SPARC) {
    s.status = load_status::not_this_format;
    s.other_machine = true;
    s.machine = eh.e_machine;
    return;
  }
  s.entry = eh.e_entry;
  const uint32_t e_shoff = eh.e_shoff;
  const uint16_t e_shentsize = eh.e_shentsize, e_shnum = eh.e_shnum;

  // The name table's header; its offset is a 32-bit sum, wrapping like the
  // fields it adds up. A file of known size must hold the whole table, as
  // one that reads it whole would need; of any other file only the names
  // looked up are read, so there the table's end is learnt only where a name
  // runs into it.
  elf32_shdr strsh;
  if (!in.read(uint32_t{e_shoff + uint32_t{eh.e_shstrndx} * e_shentsize}, strsh)) {
    s.names_fault = "header: file read error";
    return;
  }
  if (strsh.sh_size == 0 || in.known_short(strsh.sh_offset, strsh.sh_size)) {
    s.names_fault = "string tab: file read error";
    return;
  }
  // Section headers; entry 0 is never looked at.
  for (unsigned i = 1; i < e_shnum; ++i) {
    elf32_shdr sh;
    if (!in.read(e_shoff + uint64_t{i} * e_shentsize, sh)) {
      s.sh_cut = true;
      break;
    }
    if (taken(sh))
      s.sections.push_back({sh.sh_name, sh.sh_addr, sh.sh_offset, sh.sh_size, {}});
  }
  in.keep_ahead(ahead(s, eh));

  // The names, before the program headers: on a pipe the names may lie
  // anywhere, while the program headers' records are kept wherever they lie.
  std::vector<uint32_t> at;
  at.reserve(s.sections.size());
  for (const elf_section &sec : s.sections)
    at.push_back(sec.sh_name);
  std::vector<name_table::name> found = s.names.look_up(in, strsh.sh_offset, strsh.sh_size, at);
  for (std::size_t k = 0; k < found.size(); ++k)
    s.sections[k].name = found[k];

  // Program headers: records of 32 bytes; a longer entry must be there whole
  // and is kept up to its first 32 bytes, a shorter one leaves the rest of its
  // record zero.
  const uint32_t e_phoff = eh.e_phoff;
  const uint16_t e_phentsize = eh.e_phentsize, e_phnum = eh.e_phnum;
  for (unsigned i = 0; i < e_phnum; ++i) {
    elf32_phdr rec{};
    if (e_phentsize == 0 ||
        !in.read_head(e_phoff + uint64_t{i} * e_phentsize, &rec,
                      std::min<std::size_t>(e_phentsize, sizeof rec), e_phentsize)) {
      s.ph_cut = true;
      break;
    }
    s.ph.push_back(rec);
  }
}
