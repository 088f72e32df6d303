// The boot parameters and the configuration source "dump.s". The computation
// (bootparams.cc) is a pure function of the configuration model: every word the
// boot stage reads, and the values later steps keep, come out of one record.
// The writer (configsource.cc) puts that record into "dump.s" in a fixed order.
#pragma once

#include "config.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One option that makes a step of the computation give no meaningful word.
struct blamed {
  const char *option = nullptr; // the option word to blame; nullptr: none
  std::string value;            // its value in the model, in the option's unit ("" for a flag)
  std::string allowed;          // what the option may be, with the other values as they are
};

// An option value for which a step of the computation would give no meaningful
// word: a division by zero, a real converted outside the integer it becomes,
// or a result that overflows the word it fills. The option first in line is
// the one that the step is about; `others` tell the same fault from the other
// options that take part, for a command line on which the first one does not
// stand (it has its default).
struct bad_value : blamed {
  std::vector<blamed> others;
};

// Everything the computation yields. Words the processor branch does not
// compute stay 0 and are not written.
struct bootparams {
  // Common words.
  uint32_t freq = 0;    // clock in whole MHz
  uint32_t freqkhz = 0; // clock in whole kHz
  uint32_t mpirqsel0 = 0;
  uint32_t mpirqsel1 = 0;
  uint32_t dsuctrl = 0;

  // Memory controller, UART and the KORU-only controller words.
  uint32_t memcfg1 = 0;
  uint32_t memcfg2 = 0;
  uint32_t sdmemcfg1 = 0;
  uint32_t memcfg3 = 0;
  uint32_t ftdramc64_cfg = 0;
  uint32_t ftdramc64_pwr = 0;
  uint32_t ftdramc64_edac = 0;
  uint32_t ftocram_cfg = 0;
  uint32_t ddr2qx_cfg1 = 0;
  uint32_t ddr2qx_cfg3 = 0;
  uint32_t ddr2qx_cfg4 = 0;
  uint32_t ddrqx_cfg1 = 0;
  uint32_t dramc_sdcfg = 0;
  uint32_t spimcfg = 0;
  uint32_t uart = 0;

  // EDAC clean areas.
  uint32_t clean_ram0 = 0;
  uint32_t clean_ram0_size = 0;
  uint32_t clean_ram1 = 0;
  uint32_t clean_ram1_size = 0;

  // Values the later steps keep in the model.
  int32_t trp = 0;         // KORU: tRP bit; ERC32: ns as given
  int32_t trfc = 0;        // KORU: tRFC code; ERC32: ns as given
  int32_t refr = 0;        // SDRAM refresh count in clock cycles
  int32_t ramsize = 0;     // final RAM size in bytes
  int32_t stack0 = 0;      // first stack top, with its default
  int32_t realbaud = 0;    // baud rate the scaler really gives
  int32_t romedacaddr = 0; // ROM EDAC start address (KORU only)
  bool drop_bch = false;   // ERC32: no check-byte image

  // Set when the configuration is refused: the message, printed on standard
  // output after the common words, ends the run with status 1.
  const char *refusal = nullptr;

  // Set for the first step that would give no meaningful word; the run is
  // refused before anything is written (check_boot_values()).
  bad_value bad;
};

// Computes every boot parameter from the configuration model.
bootparams compute_bootparams(const config &c);

// The boot message text as it stands between the quotes of its ".string"
// line, for a model that already holds the computed values.
std::string boot_message(const config &c, int32_t realbaud);

// Refuses a multiprocessor run that would leave a list word without entries
// (after the default UART address is set).
void check_mp_lists();

// Refuses, before the image is announced, a run for which the computation
// would give a word without meaning; names the option, its value as given and
// what is allowed.
void check_boot_values();

// Computes the boot parameters and writes the configuration words; keeps the
// computed values in the model for the steps after it.
void write_config_words(FILE *dumpfile);

// Writes the boot message and then the first `xdump_size` bytes of
// "xdump.s", the count written to it; a file that gives fewer ends the run with
// status 1, as does one that cannot be opened.
void write_boot_message(FILE *dumpfile, std::uint64_t xdump_size);
