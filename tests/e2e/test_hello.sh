# The hello example in a compressed image: kilnforge2 -freq 50 -v, boot on the
# reference board, compare the whole console (banner, configuration text, one
# line per section, closing line, the application's output). The same run
# twice gives the same image bytes.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf
golden=$KILN_SOURCE/tests/e2e/golden/hello.console

kilnforge2 -freq 50 -v hello.elf
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
kiln_compare "$golden" console

cp prom.out first.out
kilnforge2 -freq 50 -v hello.elf
cmp first.out prom.out
