// The second pass of a ROM-resident image.
#pragma once

#include <cstdint>

void romres_pass();

// Called by the section writer for every section while `run.flash` is 2.
void romres_section(unsigned char *buf, uint32_t section_address, int32_t section_size,
                    const char *section_name);
