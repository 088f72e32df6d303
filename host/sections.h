// The section writer and the section table of the generated source "xdump.s".
// Every section the loaders read passes through dumpsec, which numbers it,
// records it in run.secarr and writes its stored bytes (compressed or plain)
// as labelled word lines; dumpsectable then closes the source with the table.
// What dumpsec will do with a section can be told from its header before its
// bytes are read (forecast, section_wanted), by the same rules dumpsec follows.
#pragma once

#include <cstdint>
#include <cstdio>

// Takes one section. `buf` holds its `section_size` bytes and comes from
// std::malloc; it is null for a size of 0, and may be null wherever
// section_wanted said false (the writer does not look at it then). The writer
// frees it in every case.
// On the first section of the run it decides between a normal and a
// ROM-resident image. While run.flash is 2 it hands the section to
// romres_section (which neither frees `buf` nor counts the section) and counts
// it. Returns 0.
int dumpsec(unsigned char *buf, uint32_t section_address, int32_t section_size,
            const char *section_name, FILE *dumpfile);

// The part of the writer's state that decides what becomes of a section:
// run.secnum, run.flash and cfg.comp.
struct writer_state {
  int secnum;
  int flash;
  int comp;
};
writer_state writer_now();

// What dumpsec does with a section, as its header alone tells it.
enum class section_use {
  written,   // its bytes are written
  last,      // its bytes are taken, then the run ends: one section beyond the table
  unused,    // the image is ROM-resident: its bytes are never looked at
  too_large, // refused before anything is written
};

// What dumpsec would do with a section at `section_address` of `section_size`
// bytes while the writer is in state `w`, which then moves on as dumpsec moves
// the run. Prints nothing.
section_use forecast(writer_state &w, uint32_t section_address, int32_t section_size);

// Whether dumpsec refuses a section of `section_size` bytes as too large
// while `comp` says whether it is compressed.
bool section_too_large(int32_t section_size, int comp);

// Asked by the loaders for each section before they read its bytes: false when
// the writer will not look at them (the run is or becomes ROM-resident);
// otherwise true, unless the writer would refuse the section as too large:
// then the run ends here, with what dumpsec would have printed.
bool section_wanted(uint32_t section_address, uint32_t section_size, const char *section_name);

// Writes `count` bytes as "\t.word\t0x%02x%02x%02x%02x\n" lines to the run's
// dump file, the last line completed with zero bytes.
void dump(const unsigned char *buffer, int count);

// Ends the run with status 3 when `i` is no section number of the table.
void checkseci(int i);

// Appends the label `filename` and the section table `sections`.
void dumpsectable();
