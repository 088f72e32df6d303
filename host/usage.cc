// The usage text, printed when the tool is started with no word after its own
// name: the usage line, help for the common options under four headings, and a
// note on the input files. The text is fixed; only the program name varies.
#include "usage.h"

#include <cstdio>

namespace {

// Written one per line after the usage line.
const char *const usage_lines[] = {
    "Kilnforge General Options",
    "  -baud <baudrate>\tSet rate of UART A to baudrate. Default value is 19200.",
    "  -bdinit\t\tCall the functions bdinit1() and bdinit2() in file\n\t\t\tbdinit.o during startup. See manual.",
    "  -dump\t\t\tThe intermediate assembly code with the compressed\n\t\t\tapplication and the KORU register values is put in dump.s\n\t\t\t(only for debugging of kilnforge).",
    "  -freq <mhz>\t\tDefines the system clock in MHz. This value is used to\n\t\t\tcalculate the divider value for the baud rate generator\n\t\t\tand timers.",
    "  -noinit\t\tSuppress all code which initializes on-chip peripherals\n\t\t\tsuch as uarts, timers and memory controllers. This option\n\t\t\trequires -bdinit to add custom initialisation code,\n\t\t\tor the boot process will fail.",
    "  -nomsg\t\tSuppress the boot message.",
    "  -romres\t\tCreate ROM resident image.",
    "  -nocomp\t\tDon't compress application. Decreases loading time\n\t\t\ton the expense of rom size.",
    "  -o <outfile>\t\tPut the resulting image in outfile,\n\t\t\trather then prom.out (default).",
    "  -stack <addr>\t\tSets the initial stack pointer to addr.\n\t\t\tIf not specified, the stack starts at top-of-ram.",
    "  -v\t\t\tBe verbose; reports compression statistics\n\t\t\tand compile commands",
    "  -rstaddr <addr>\tSet the PROM start address. Default is 0x0.",
    "  -koru3\t\tGenerate an image for KORU3/4. This is the default.",
    "  -koru2\t\tGenerate an image for KORU2.",
    "  -agga4\t\tGenerate an image for AGGA4.",
    "  -erc32\t\tGenerate an image for ERC32.",
    "\nKilnforge options for the KORU2 memory controller",
    "  -cas <delay>\t\tSet the SDRAM CAS delay. Allowed values are 2 and 3,\n\t\t\t2 is default.",
    "  -col <bits>\t\tSet the number of SDRAM column bits.\n\t\t\tAllowed values are 8 - 11, 9 is default.",
    "  -nosram\t\tDisables the static RAM and maps SDRAM at\n\t\t\taddress 0x40000000.",
    "  -ramsize <size>\tDefines the total available RAM. Used to initialize\n\t\t\tmemory configuration register(s) and stack calculation.\n\t\t\tThe default value is 2048 (2 Mbyte).",
    "  -ramcs <chip_selects>\tSet the number of ram banks to chip_selects.\n\t\t\tDefault is 1.",
    "  -romws <ws>\t\tSet the PROM read and write wait states parameter. Default is 15.",
    "  -ramws <ws>\t\tSet the SRAM read and write wait states parameter. Default is 3.",
    "  -ramrws <ws>\t\tSet the SRAM  read wait states parameter. Default is 3.",
    "  -ramwws <ws>\t\tSet the SRAM write wait states parameter. Default is 3.",
    "  -ramwidth <width>\tSet the data bus width to 8, 16 or 32-bits, default is 32.\n\t\t\tThe prom width is set through the PIO[1:0] ports.",
    "  -rmw\t\t\tPerform read-modify-write cycles during byte\n\t\t\tand halfword writes.",
    "  -sdram <size>\t\tThe amount of attached SDRAM in Mbyte. 0 by default",
    "  -sdrambanks <num_banks> Set the number of populated SDRAM banks.\n\t\t\tDefault is 1.",
    "  -trfc <delay>\t\tSet the SDRAM tRFC parameter (in ns). Default is 66 ns.",
    "  -trp <delay>\t\tSet the SDRAM tRP parameter (in ns). Default is 20 ns.",
    "  -refresh <period>\tSet the SDRAM refresh period (in us). Default is 7.8 us.",
    "  -mcfg1 <hex>\t\tSet memory configuration register 1. Overwrites calculated value",
    "  -mcfg2 <hex>\t\tSet memory configuration register 2. Overwrites calculated value",
    "  -mcfg3 <hex>\t\tSet memory configuration register 3. Overwrites calculated value",
    "\nKilnforge options for the SPI memory controller",
    "  -spimeas\t\tEnable alternate scaler for SPI clock early in the boot process.",
    "\nKilnforge options for KORU3",
    "  -memc <addr>\tSet the address of the memory controller registers.\n\t\tDefault is 0x80000000.",
    "  -gpt <addr>\tSet the address of the timer unit control registers.\n\t\tDefault is 0x80000300.",
    "  -uart <addr>\tSet the address of the UART control registers.\n\t\tDefault is 0x80000100.",
    "\nThe input files must be in aout or elf32 format.\nIf more than one file is specified, all files are loaded by the loader\nand control is transferred to the first segment of the first file.",
};

} // namespace

// Everything goes to standard output through printf, and the function returns normally without
// ending the run, so the caller chooses what follows. `progname` must not be null, since "%s"
// takes a valid string.
void usage(const char *progname) {
  // The name is printed as given. "-freq" stands outside the brackets that mark the optional
  // words. The two newlines leave a blank line before the first heading.
  std::printf("Usage: %s -freq <mhz> [options] input_files\n\n", progname);
  // Each entry gets exactly one newline added. Entries carry their own "\n" and "\t", so continued
  // help lines land in the tab-aligned column, and every heading after the first starts with "\n",
  // giving a blank line above it. The text goes through "%s", so a "%" inside an entry would print
  // as it stands. The array's length is known when compiling, so an entry can be added or removed
  // without changing any count.
  for (const char *line : usage_lines)
    std::printf("%s\n", line);
}
