# Images that add start-up pieces boot like the plain one: "-edac" (the fault
# tolerance object clears the RAM areas before the loader runs), "-mp" (the
# start-up code asks for the processor index, the loader calls the
# multiprocessor hook of mp.o), "-qsvt" (the start-up variant kilncore_svt;
# the option reaches the compiler driver), and the check-byte image of "-bch8", whose
# raw form is the whole PROM with the check bytes at its top.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf
golden=$KILN_SOURCE/tests/e2e/golden/hello.console

boot() {
  kiln_rawprom "$1" prom.bin
  kiln_boot prom.bin console "END OF HELLO" 20
  kiln_compare "$golden" console
}

kilnforge2 -freq 50 -edac hello.elf
grep -q _kiln_ft_init <(sparc-elf-nm prom.out)
boot prom.out

kilnforge2 -freq 50 -mp -mpentry 1 0x40000000 hello.elf
grep -q ' T _kiln_mp$' <(sparc-elf-nm prom.out)
boot prom.out

kilnforge2 -freq 50 -qsvt hello.elf
boot prom.out

kilnforge2 -freq 50 -bch8 hello.elf
boot prom.out.bch8
test "$(stat -c %s prom.bin)" -eq $((512 * 1024))
