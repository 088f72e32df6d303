// The configuration model of one run: every value an option can set, with its
// default, plus the process-wide state that the run sequence, the loaders, the
// section writer and the link share. One instance of each lives for the whole
// run; nothing else holds configuration. Defaults here are the tool's defaults.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

inline constexpr int max_sections = 32;
inline constexpr int max_list = 16;          // entry, stack, uaddr, mpirqsel
inline constexpr std::size_t max_xlist = 511;

inline constexpr uint32_t MULTIFLAG_FLAT = 1;
inline constexpr uint32_t MULTIFLAG_SOFT = 4;

struct mpirqe {
  int32_t cpu = 0;
  int32_t sel = 0;
};

struct config {
  // Run control and output.
  int32_t verbose = 0;
  int32_t vverbose = 0;
  int32_t dodump = 0;
  int32_t dump = 0;
  std::string ofile = "prom.out";
  uint32_t startaddr = 0;
  int32_t comp = 1;
  int32_t romres = 0;
  int32_t dobch8 = 0;
  int32_t dobch8q = 0;

  // Processor: exactly one of the four flags is 1; koru is 0 only for ERC32.
  int32_t koru = 1;
  int32_t koru3 = 1;
  int32_t koru2 = 0;
  int32_t agga4 = 0;
  int32_t erc32 = 0;
  int32_t sparckoru0 = 0;
  int32_t sparckoru0rom = 0;

  // Clock and console.
  double freq = 0.0; // Hz
  int32_t baud = 19200;
  uint32_t uaddr[max_list] = {};
  int32_t uartnr = 0;

  // PROM and I/O area.
  int32_t romsize = 0x80000;
  int32_t romcs = 1;
  int32_t romrws = 15;
  int32_t romwws = 15;
  int32_t romwidth = 0;
  int32_t iows = 7;
  int32_t iowidth = 2;

  // SRAM.
  int32_t ramsize = 0x200000;
  int32_t ramcs = 1;
  int32_t rambanks = 1;
  int32_t ramrws = 3;
  int32_t ramwws = 3;
  int32_t ramwidth = 32;
  int32_t oramwidth = 32;
  int32_t rmw = 0;

  // SDRAM.
  int32_t sdramsz = 0;
  int32_t sdrambanks = 1;
  int32_t colsz = 1;
  int32_t sdcas = 0;
  int32_t trfc = 66;
  int32_t trp = 20;
  double refresh = 7.8;
  int32_t refr = 0; // refresh count in clock cycles, computed with the boot words
  int32_t nosram = 0;

  // DDR and DDR2.
  int32_t ddrramsz = 64; // MiB
  int32_t ddrbanks = 1;
  int32_t ddrramsz_on = 0;
  double ddr_freq = 90.0;
  double ddr_refresh = 7.8;
  int32_t ddr_colsize = 1;
  int32_t isddr = 0;
  int32_t ddr2qx_cfg1_cmd = 0;
  int32_t ddr2qx_cfg3_cmd = 0;
  int32_t ddr2qx_cfg4_cmd = 0;
  int32_t ddrqx_cfg1_cmd = 0;
  int32_t _ddr2qx_cfg1 = 0;
  int32_t _ddr2qx_cfg3 = 0;
  int32_t _ddr2qx_cfg4 = 0;
  int32_t _ddrqx_cfg1 = 0;

  // Register values that replace computed words.
  int32_t memcfg1_on = 0;
  int32_t memcfg1 = 0;
  int32_t memcfg2_on = 0;
  int32_t memcfg2 = 0;
  int32_t memcfg3_on = 0;
  int32_t memcfg3 = 0;
  int32_t sdmemcfg1_on = 0;
  int32_t sdmemcfg1 = 0;
  int32_t ftdramc64_cfg_on = 0;
  int32_t ftdramc64_cfg = 0;
  int32_t ftdramc64_pwr_on = 0;
  int32_t ftdramc64_pwr = 0;
  int32_t ftdramc64_edac_on = 0;
  int32_t ftdramc64_edac = 0;

  // EDAC, scrubbing and other controllers.
  int32_t edac = 0;
  int32_t doft = 0;
  int32_t edac_clean_on = 0;
  int32_t edac_clean0 = 0;
  int32_t edac_size0 = 0;
  int32_t edac_clean1 = 0;
  int32_t edac_size1 = 0;
  int32_t fix_sdram_init = 1;
  int32_t ftocram_edac_on = 0;
  int32_t spimeas = 0;
  int32_t l1scrub = 0;
  int32_t l1scrubperiod = 0;

  // Multiprocessor, entry addresses and stacks.
  int32_t mp = 0;
  int32_t ncpu = 0;
  uint32_t entry[max_list] = {};
  int32_t entry0_set = 0;
  int32_t stack[max_list] = {};
  uint32_t mpstart = 0;
  mpirqe mpirqsel[max_list] = {};
  uint32_t mpirqselcnt = 0;

  // Debug support unit, plug and play, device addresses.
  uint32_t dsu_start = 0x90000000;
  int32_t enable_trace = 0;
  int32_t dsubreak = 0;
  int32_t nopnp = 0;
  uint32_t pnp = 0xFFFFF800;
  uint32_t memcaddr = 0x80000000;
  uint32_t gptaddr = 0x80000300;
  uint32_t intqxaddr = 0x80000200;

  // Boot behaviour and toolchain.
  int32_t bmsg = 1;
  int32_t noinit = 0;
  int32_t bdinit = 0;
  std::string ccprefix = "sparc-elf";
  int32_t ccprefixdo = 0;
  std::vector<std::string> xlist; // passed on to the compiler driver
  uint32_t multiflags = 0;
  int32_t qsvt = 0;
  int32_t checksvt = 0;
  int32_t ecos = 0;
};

// Section record, as the loaders on the target read it (big-endian there).
struct sectype {
  uint32_t paddr = 0;
  uint32_t raddr = 0;
  uint32_t len = 0;
  uint32_t comp = 0;
  char name[16] = {};
};
static_assert(sizeof(sectype) == 32);

// State of the run that is not an option value.
struct runstate {
  std::string prefix = "/opt/kilnforge2"; // installation directory
  FILE *dumpfile = nullptr;               // "xdump.s", later "dump.s"
  std::string filename = "a.out";         // first input file that yields a section
  std::vector<std::string> flist;         // input files in command-line order
  std::vector<std::string> values;        // option values the walk took, in order
  int32_t secnum = 0;
  sectype secarr[max_sections] = {};
  int32_t flash = 0; // 0 normal, 1 ROM-resident, 2 second ROM-resident pass
  int32_t romedacaddr = 0;
  int32_t realbaud = 0; // baud rate the UART scaler really gives
  std::string multidir;        // chosen multi-lib directory
  std::string kilncore;        // chosen start-up object
  std::string lscriptpath;     // linker script of the image link
  std::string lscriptpathdel;  // rewritten script to remove after the link

  // What the walk met, for the checks after it.
  std::map<std::string, std::string, std::less<>> given; // option word -> its last value word ("" for a flag)
  // Values outside the model's limits that no later option has replaced, in
  // the order they were given: what each is ("-sdram", the list count
  // "uartnr"), and its refusal.
  std::vector<std::pair<std::string, std::string>> out_of_range;
};

extern config cfg;
extern runstate run;

// Restores both records to their start values (for tests that drive
// several runs in one process).
void reset_model();
