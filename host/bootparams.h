// The configuration source "dump.s": configuration words and boot message.
#pragma once

#include <cstdio>

// Computes the boot parameters and writes the configuration words.
void write_config_words(FILE *dumpfile);

// Writes the boot message and then the whole of "xdump.s".
void write_boot_message(FILE *dumpfile);
