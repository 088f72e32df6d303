// The four processors the tool builds images for, as one table: the option
// word that selects each, the name the run announces, the console UART that
// a run without "-uart" or "-mpuart" gets, and the objects the image link takes
// for it. Exactly one processor flag of the
// configuration model is set at any time; select_processor keeps it so.
#pragma once

#include "config.h"

#include <cstdint>
#include <string_view>

struct processor {
  std::string_view word; // option word
  const char *name;      // as the "Creating" line shows it
  uint32_t default_uart; // console UART address when none is given
  int32_t config::*flag;
  int32_t koru; // 0 only for the ERC32 branch
  const char *init; // initialisation object
  const char *ft;   // fault-tolerance object ("-edac")
};

// In the order the "Creating" line tests the flags.
inline constexpr processor processors[] = {
    {"-koru3", "KORU3", 0x80000100, &config::koru3, 1, "kilninit_koru3.o", "kilnft_koru3.o"},
    {"-koru2", "KORU2", 0x80000070, &config::koru2, 1, "kilninit_koru2.o", "kilnft_koru2.o"},
    {"-agga4", "AGGA-4", 0x80000180, &config::agga4, 1, "kilninit_agga4.o", "kilnft_koru2.o"},
    {"-erc32", "ERC32", 0x80000100, &config::erc32, 0, "kilninit_erc32.o", "kilnft_erc32.o"},
};

// The processor row whose word is `word`, or nullptr.
const processor *find_processor(std::string_view word);

// Sets the row's flag and `koru`, clears the other three flags.
void select_processor(const processor &p);

// The row of the processor whose flag is set.
const processor &current_processor();

// When no UART address was given (`uartnr` 0), puts the processor's default
// into the first `uaddr` word and sets `uartnr` to 1.
void set_default_uart();
