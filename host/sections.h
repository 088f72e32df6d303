// The section writer and the section table of the generated source "xdump.s".
// Every section the loaders read passes through dumpsec, which numbers it,
// records it in run.secarr and writes its stored bytes (compressed or plain)
// as labelled word lines; dumpsectable then closes the source with the table.
#pragma once

#include <cstdint>
#include <cstdio>

// Takes one section. `buf` holds its `section_size` bytes and comes from
// std::malloc (or is null for a size of 0); the writer frees it in every case.
// On the first section of the run it decides between a normal and a
// ROM-resident image. While run.flash is 2 it hands the section to
// romres_section (which neither frees `buf` nor counts the section) and counts
// it. Returns 0.
int dumpsec(unsigned char *buf, uint32_t section_address, int32_t section_size,
            const char *section_name, FILE *dumpfile);

// Writes `count` bytes as "\t.word\t0x%02x%02x%02x%02x\n" lines to the run's
// dump file, the last line completed with zero bytes.
void dump(const unsigned char *buffer, int count);

// Ends the run with status 3 when `i` is no section number of the table.
void checkseci(int i);

// Appends the label `filename` and the section table `sections`.
void dumpsectable();
