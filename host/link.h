// Toolchain search and the link of the boot image.
#pragma once

#include "runner.h"

#include <cstdint>

// One multi-lib directory and the "-mflat"/"-msoft-float" bits that select it.
struct multientry {
  uint32_t key;
  const char *value;
};
extern const multientry multientries[4];

// Toolchain prefixes probed, in order, when "-ccprefix" gives none.
extern const char *const ccprefixes[5];

// Name of the linker script written for a ROM-resident image whose RAM lies at 0.
inline constexpr const char lscriptpath2[] = "sparckoru0.in.prom";

// The multi-lib directory of `multiflags`, or nullptr when none has that key.
const char *get_multidir(uint32_t multiflags);

// 1 when the compiler driver of `prefix` runs and ends with status 0; a
// probe ended by an interrupt or quit ends the run.
int searchforcc(const std::string &prefix);

// Chooses the multi-lib directory and the start-up object (before "Creating").
void choose_multidir();

// Sets `run.lscriptpath` to the installed script of this image; no rewrite.
void choose_lscript();

// Writes "sparckoru0.in.prom" from `run.lscriptpath` with the rom region at
// `cfg.startaddr` and the ram region at 0, and links with it from then on.
// An installed script that cannot be read whole, or a copy that cannot be
// created or written whole, ends the run with status 1 before the link.
void rewrite_lscript();

// The image link as it will run, from the configuration and `run`.
command link_command();

// Chooses the loader objects and the linker script, finds the toolchain and
// links the image.
void link_image();

// Removes "dump.s", "xdump.s" and a rewritten linker script; a failed removal
// is ignored, one ended by an interrupt or quit ends the run.
void remove_temporaries();
