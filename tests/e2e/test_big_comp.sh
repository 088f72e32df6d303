# The big example (about 1.5 MB, half of it incompressible) in a compressed
# image: every section unpacked by the loader, the application checks all of
# its data; the whole console against the golden transcript.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/bootlib.sh"
set -x
kiln_setup
kiln_build_big big.elf

kilnforge2 -freq 50 big.elf
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF BIG" 60
kiln_compare "$KILN_SOURCE/tests/e2e/golden/big.console" console
