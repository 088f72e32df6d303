# Images linked with the boot objects of the other multi-lib directories:
# "-msoft-float", "-mflat" and both. Each link takes its objects from the
# matching directory, and each image boots like the plain one.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf

check() {
  local dir=$1
  shift
  kilnforge2 -freq 50 -v "$@" hello.elf > build.log
  grep -q -- "/lib/$dir/kilnload.o " build.log
  if grep -oE -- "/lib/vq310[a-z_]*/" build.log | grep -v -- "^/lib/$dir/$"; then
    echo "objects of another multi-lib directory on the link" >&2
    return 1
  fi
  kiln_rawprom prom.out prom.bin
  kiln_boot prom.bin console "END OF HELLO" 20
  kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_multilib.console" console
}
check vq310_soft -msoft-float
check vq310_flat -mflat
check vq310_soft_flat -msoft-float -mflat
