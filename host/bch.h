// Check-byte images for PROMs with 8-bit EDAC: the BCH code of one 32-bit word,
// and the image that carries the output image's bytes plus one check byte per
// word where the memory controller looks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The files of the step in the working directory: the raw image, the raw
// image wrapped as an object, the check-byte block and the block wrapped.
inline constexpr const char *bch_temporaries[4] = {"dump_obj.o", "dump_obj.o.w", "dump_bch8.b",
                                                   "dump_bch8.b.w"};

// The 7-bit check code of one data word (bit 7 is always 0).
int bch(uint32_t word);

// The masks of the seven check bits and which of them are complemented.
inline constexpr uint32_t bch_masks[7] = {0xB42E4BD1, 0x15571557, 0xA699A699, 0x38E338E3,
                                          0xC0FCC0FC, 0xFF00FF00, 0xFF0000FF};
inline constexpr int bch_complement = 0x0C; // check bits 2 and 3

// Builds the check-byte image `ofilebch8` from the output image. `rev` 1: the
// check bytes in reverse word order, ending just below `pos`; `rev` 0: in word
// order from `pos`. Ends the run on any failure, a raw image that cannot be
// opened included.
void appendbch8(const std::string &ofilebch8, int rev, uint32_t pos);

// The check-byte step of a run: "-bch8" (`quarter` false) puts the block at
// the top of the PROM, "-bch8q" (`quarter` true) at three quarters of it and
// first prints the consistency lines when "-mcfg1" was given.
void make_bch8(const std::string &out, bool quarter);

// The files that the step writes in the working directory: its temporaries
// and, with "-dump", the copies it keeps of them.
std::vector<std::string> bch_own_files(bool dump);
