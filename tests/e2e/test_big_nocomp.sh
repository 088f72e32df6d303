# The big example in an image built with "-nocomp": the copy-only loader
# prints one " moving " line per section and starts the application at the
# first section; the application checks all of its data.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/bootlib.sh"
set -x
kiln_setup
kiln_build_big big.elf

kilnforge2 -freq 50 -nocomp big.elf
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF BIG" 60
kiln_compare_image "$KILN_SOURCE/tests/e2e/golden/big_nocomp.console" console prom.out
