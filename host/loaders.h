// Input executable loaders: SPARC ELF32 and SPARC a.out.
#pragma once

#include <cstdint>
#include <cstdio>

// Loads one input file into the dump file through the section writer and
// returns its entry address; ends the run on any failure.
int32_t elf_load(const char *fname);

uint32_t ldelf(FILE *fp, FILE *dumpfile);
uint32_t ldaout(FILE *fp, FILE *dumpfile);
