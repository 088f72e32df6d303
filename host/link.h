// Toolchain search and the link of the boot image.
#pragma once

// Chooses the multi-lib directory and the start-up object (before "Creating").
void choose_multidir();

// Chooses the loader objects and the linker script, finds the toolchain and
// links the image.
void link_image();

// Removes "dump.s", "xdump.s" and a rewritten linker script.
void remove_temporaries();
