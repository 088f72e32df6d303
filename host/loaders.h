// Input executable loaders: SPARC ELF32 and SPARC a.out. A loader hands every
// section it takes to the section writer (sections.h) in file order and gives
// back the entry address; a file it cannot take ends the run with status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Loads one input file into the dump file through the section writer and
// returns its entry address; ends the run on any failure.
int32_t elf_load(const char *fname);

// elf_load on a file that is already open; `fname` names it in messages.
// The file stays open.
int32_t load_open_file(FILE *fp, const char *fname);

// How a reader ended. The classic results -1 and -2 share their values with
// entry addresses; this keeps them apart.
enum class load_status { ok, failed, not_this_format };
struct load_result {
  load_status status;
  uint32_t entry; // valid when status is ok
};

// The readers on one view of the open file. elf_load hands both readers the
// same view, so the a.out reader starts again at byte 0 also on a pipe, whose
// bytes the ELF reader has already taken: the view keeps every byte of a pipe
// until a reader names the ranges it will still read, which the ELF reader
// does only once it has taken the file as SPARC ELF32. Each reads a section's
// bytes only when the section writer will use them (section_wanted).
class infile;
load_result read_elf(infile &in, FILE *dumpfile);
load_result read_aout(infile &in, FILE *dumpfile);

// The names of the sections that read_elf hands to the section writer, in
// header order, read without a word of output, the same way. Empty for a file
// that is not SPARC ELF32 or that read_elf refuses before its sections; ends
// before the first section whose header or name read_elf would refuse.
// `read_error`, when given, gets the error number of a read that failed for
// another reason than the end of the file (0 when none did): the names are
// then not all there, though the file may give them when read again.
std::vector<std::string> elf_section_names(FILE *fp, int *read_error = nullptr);

// The readers with the classic results: the entry address, 0xFFFFFFFF (-1)
// when the file is of the reader's format but cannot be read, 0xFFFFFFFE (-2)
// when it is not of the reader's format. Each makes its own view of `fp`.
uint32_t classic_result(load_result r);
uint32_t ldelf(FILE *fp, FILE *dumpfile);
uint32_t ldaout(FILE *fp, FILE *dumpfile);
