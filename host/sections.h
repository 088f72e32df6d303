// The section writer and the section table of the generated source "xdump.s".
#pragma once

#include <cstdint>
#include <cstdio>

int dumpsec(unsigned char *buf, uint32_t section_address, int32_t section_size,
            const char *section_name, FILE *dumpfile);
void dump(const unsigned char *buffer, int count);
void checkseci(int i);
void dumpsectable();
