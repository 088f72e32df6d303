// What the ELF reader learns of a file before it reads any section's
// contents: the file header, the program headers, every section header and
// the names of the sections it takes. Where a one-pass reader would have
// refused the file, the survey records the step and goes no further in that
// step, so the reader can later report it at the same point of its output.
#pragma once

#include "bytes.h"
#include "infile.h"
#include "loaders.h"
#include "nametable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// A section the reader takes: PROGBITS, ALLOC and not empty.
struct elf_section {
  uint32_t sh_name, sh_addr, sh_offset, sh_size;
  name_table::name name;
};

struct elf_survey {
  load_status status = load_status::ok; // not_this_format: not SPARC ELF32
  bool other_machine = false;           // ELF, but e_machine is not SPARC:
  uint16_t machine = 0;                 // this one
  uint32_t entry = 0;
  // The line of a failing step of the name table: nothing after it is read.
  const char *names_fault = nullptr;
  std::vector<elf32_phdr> ph; // the program headers read, in order
  bool ph_cut = false;        // the one after them cannot be read
  std::vector<elf_section> sections; // in header order
  bool sh_cut = false; // the section header after the last one looked at cannot be read
  name_table names;    // holds the names' bytes
};

// The contents ranges of the surveyed sections that the section writer will
// read, in header order, up to the first it refuses or the last it takes;
// `at` gives a section's load address, or nothing for a section the reader
// refuses before the writer sees it (the list ends there).
std::vector<infile::span> contents_taken(
    const elf_survey &s, const std::function<std::optional<uint32_t>(const elf_section &)> &at);

// Surveys the file; prints nothing. On a pipe, once the section headers are
// read, the bytes ahead are kept only where a later step may still read them:
// the program headers' records and the contents of the sections the section
// writer may take.
void survey_elf(infile &in, elf_survey &s);
