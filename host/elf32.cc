// The SPARC ELF32 reader, in two steps: the survey (elfsurvey.h) reads every
// header and the names of the sections taken; then the sections are handed to
// the section writer in header order, with every line, refusal and writer
// call where a one-pass reader makes them. A section's bytes are read only
// when the writer will use them, and never when a limit its header decides
// (outside a file of known size, too large for the writer) refuses it first.
#include "config.h"
#include "elfsurvey.h"
#include "infile.h"
#include "loaders.h"
#include "sections.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t PT_LOAD = 1;

load_result refuse(const char *line) {
  if (line)
    std::printf("%s\n", line);
  return {load_status::failed, 0};
}

const char *name_fault_line(name_table::fault why) {
  switch (why) {
  case name_table::fault::none:
  case name_table::fault::outside:
    break;
  case name_table::fault::short_read:
    return "string tab: file read error";
  case name_table::fault::no_memory:
    return "pheader: memory allocation error";
  }
  return "section header: name outside string tab";
}

// Load address of a section: the first LOAD segment that holds its file bytes
// places it; else its own address. `seg` gets the segment index or -1. Ends
// are 32-bit sums like the fields they add up, so a segment whose end wraps
// past 2^32 holds nothing beyond its wrapped end.
uint32_t place(const std::vector<elf32_phdr> &ph, const elf_section &sec, int &seg) {
  const uint32_t off = sec.sh_offset, end = off + sec.sh_size;
  for (std::size_t j = 0; j < ph.size(); ++j) {
    const elf32_phdr &p = ph[j];
    const uint32_t p_offset = p.p_offset;
    if (p.p_type == PT_LOAD && p_offset <= off && end <= p_offset + uint32_t{p.p_memsz} &&
        end <= p_offset + uint32_t{p.p_filesz}) {
      seg = static_cast<int>(j);
      return p.p_paddr + (off - p_offset);
    }
  }
  seg = -1;
  return sec.sh_addr;
}

// The contents the hand-over below will read, in its order: those of the
// sections the writer takes, up to the first refusal (a name that cannot be
// had, bytes outside a file of known size, a section too large).
std::vector<infile::span> contents_read(const elf_survey &s, const infile &in) {
  return contents_taken(s, [&](const elf_section &sec) -> std::optional<uint32_t> {
    if (!sec.name.text || in.known_short(sec.sh_offset, sec.sh_size))
      return std::nullopt;
    int seg;
    return place(s.ph, sec, seg);
  });
}

} // namespace

std::vector<std::string> elf_section_names(FILE *fp, int *read_error) {
  std::vector<std::string> names;
  infile in(fp);
  elf_survey s;
  survey_elf(in, s);
  if (read_error)
    *read_error = in.error();
  if (s.status != load_status::ok || s.names_fault || s.ph_cut)
    return names;
  for (const elf_section &sec : s.sections) {
    if (!sec.name.text)
      break;
    names.emplace_back(sec.name.text);
  }
  return names;
}

load_result read_elf(infile &in, FILE *dumpfile) {
  elf_survey s;
  survey_elf(in, s);
  if (s.other_machine)
    std::printf("not a SPARC executable (%d)\n", static_cast<int>(s.machine));
  if (s.status != load_status::ok)
    return {s.status, 0};
  if (s.names_fault)
    return refuse(s.names_fault);
  if (cfg.verbose)
    for (std::size_t i = 0; i < s.ph.size(); ++i) {
      const elf32_phdr &rec = s.ph[i];
      std::printf("phead%d: type: %x, off: %d, vaddr: %x, paddr: %x, fsize: %d, msize: %d\n",
                  static_cast<int>(i), uint32_t{rec.p_type}, static_cast<int32_t>(rec.p_offset),
                  uint32_t{rec.p_vaddr}, uint32_t{rec.p_paddr},
                  static_cast<int32_t>(rec.p_filesz), static_cast<int32_t>(rec.p_memsz));
    }
  if (s.ph_cut)
    return refuse("pheader: file read error");

  in.keep_only(contents_read(s, in));
  for (const elf_section &sec : s.sections) {
    const char *name = sec.name.text;
    if (!name)
      return refuse(name_fault_line(sec.name.why));
    const uint32_t sh_addr = sec.sh_addr, sh_offset = sec.sh_offset, sh_size = sec.sh_size;
    int seg;
    const uint32_t addr = place(s.ph, sec, seg);
    if (cfg.verbose) {
      if (seg >= 0 && addr != sh_addr)
        std::printf("relocating %s (%d): %08x -> %08x\n", name, seg, sh_addr, addr);
      std::printf("section: %s at 0x%x, size %d bytes\n", name, addr,
                  static_cast<int32_t>(sh_size));
    }

    // A file of known size says at once whether the bytes are there; only
    // then may the writer refuse the section as too large.
    if (in.known_short(sh_offset, sh_size))
      return refuse(nullptr);
    bytes_ptr buf;
    const infile::got g = section_wanted(addr, sh_size, name) ? in.fetch(sh_offset, sh_size, buf)
                                                              : in.present(sh_offset, sh_size);
    switch (g) {
    case infile::got::ok:
      break;
    case infile::got::short_read:
      return refuse(nullptr);
    case infile::got::no_memory:
      return refuse("pheader: memory allocation error");
    }
    dumpsec(buf.release(), addr, static_cast<int32_t>(sh_size), name, dumpfile);
  }
  if (s.sh_cut)
    return refuse("section header: file read error");
  return {load_status::ok, s.entry};
}

uint32_t ldelf(FILE *fp, FILE *dumpfile) {
  infile in(fp);
  return classic_result(read_elf(in, dumpfile));
}
