# An image for SDRAM only, at another clock and baud rate: the board prints the
# configuration text with the SDRAM lines and the timings the computed codes
# give, and the application runs.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf

kilnforge2 -freq 40 -baud 38400 -sdram 64 -nosram hello.elf
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_sdram.console" console
