# "-nomsg": neither loader sends anything; the console holds the
# application's output alone, compressed or not.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf

for comp in "" -nocomp; do
  kilnforge2 -freq 50 -nomsg $comp hello.elf
  kiln_rawprom prom.out prom.bin
  kiln_boot prom.bin console "END OF HELLO" 20
  kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_nomsg.console" console
done
