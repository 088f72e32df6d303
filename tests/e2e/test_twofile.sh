# An application in two input files: the table file first, the code last (its
# entry is the image's). Both files' sections are unpacked; the closing line
# names the first input file.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/bootlib.sh"
set -x
kiln_setup
kiln_build_twofile

kilnforge2 -freq 50 table.elf twomain.elf
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF TWOFILE" 20
kiln_compare "$KILN_SOURCE/tests/e2e/golden/twofile.console" console
