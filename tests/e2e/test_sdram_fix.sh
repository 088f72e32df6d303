# The SDRAM start-up routine fix_memqx_sdram_init of kilninit_extra, called
# on the reference board by a small test program (sdram_fix.S) as start-up
# code calls it: with traps off and no stack. For every multi-lib directory:
# which stores it makes for each value of _memcfg2, and that it keeps every
# register but %o0, %o2, %o3 and the condition codes.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup

for dir in vq310 vq310_soft vq310_flat vq310_soft_flat; do
  sparc-elf-gcc -nostdlib -Ttext=0 -Wl,-e,_start \
    -Wl,--defsym,_memcfg2=0x40000000 -Wl,--defsym,_clean_ram0=0x40000004 \
    "$KILN_SOURCE/tests/e2e/sdram_fix.S" "$KILN_STAGE/lib/$dir/kilninit_extra.o" -o sdram_fix.elf
  kiln_rawprom sdram_fix.elf sdram_fix.bin
  kiln_boot sdram_fix.bin console "END OF SDRAM FIX" 20
  kiln_compare "$KILN_SOURCE/tests/e2e/golden/sdram_fix.console" console
done
