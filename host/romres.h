// The second pass of a ROM-resident image.
#pragma once

#include <cstdint>

// The generated linker script of the relink, in the working directory.
inline constexpr const char flashldn[] = "dolinkromimg";

// Checks the names of the image's sections, keeps the image as first linked
// under ".sym", reloads it, writes "dolinkromimg" and relinks the section
// objects into the output image. A name that cannot be taken ends the run with
// status 1 before anything is written.
void romres_pass();

// Called by the section writer for every section while `run.flash` is 2: cuts
// the section out of the image into an object of its own and places it in the
// script. The contents are not read; the writer frees them and counts the
// section in `run.secnum`.
void romres_section(unsigned char *buf, uint32_t section_address, int32_t section_size,
                    const char *section_name);
