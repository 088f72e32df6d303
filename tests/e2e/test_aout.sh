# The hello example as SPARC a.out input (converted from its ELF by
# examples/elf2aout.py): its ".text" and ".data" are unpacked and it runs.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf
python3 "$KILN_SOURCE/examples/elf2aout.py" hello.elf hello.aout

kilnforge2 -freq 50 hello.aout
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_aout.console" console
