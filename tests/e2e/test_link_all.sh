# Every processor (KORU3, KORU2, ERC32, AGGA-4), compressed and "-nocomp", in
# every multi-lib directory: the image links, and the linked image has no
# undefined symbol and loads nothing outside the PROM. Also, once per
# processor, what changes the objects or the script: "-edac", "-mp", "-ecos",
# "-qsvt" (with and without "-checksvt") and a ROM-resident image.
. "$(dirname "$0")/lib.sh"
kiln_setup
kiln_build_app hello hello.elf
ex=$KILN_SOURCE/examples/romres
sparc-elf-gcc -c "$ex/start.S" -o start.o
sparc-elf-gcc -O2 -ffreestanding -fno-tree-loop-distribute-patterns -c "$ex/romres.c" -o main.o
sparc-elf-ld -r start.o main.o -o romres.o

links=0
check_link() {
  local log=link$links.log app=${APP:-hello.elf}
  if ! kilnforge2 -freq 50 "$@" -o image.out "$app" > "$log" 2>&1; then
    echo "FAILED: kilnforge2 -freq 50 $* $app" >&2
    cat "$log" >&2
    return 1
  fi
  if grep -q "undefined reference" "$log"; then
    echo "FAILED: undefined references with $*" >&2
    cat "$log" >&2
    return 1
  fi
  local undefined
  undefined=$(sparc-elf-nm -u image.out)
  if [ -n "$undefined" ]; then
    echo "FAILED: undefined symbols with $*: $undefined" >&2
    return 1
  fi
  kiln_rawprom image.out image.bin
  links=$((links + 1))
}

for cpu in -koru3 -koru2 -erc32 -agga4; do
  for comp in "" -nocomp; do
    for multilib in "" "-msoft-float" "-mflat" "-msoft-float -mflat"; do
      # shellcheck disable=SC2086 # the words are separate options
      check_link $cpu $comp $multilib
    done
  done
  check_link $cpu -edac
  check_link $cpu -mp -mpentry 1 0x40000000
  check_link $cpu -ecos
  check_link $cpu -qsvt
  check_link $cpu -qsvt -checksvt
  APP=romres.o check_link $cpu -romres
  APP=romres.o check_link $cpu -romres -qsvt
done
echo "$links images linked"
[ "$links" -eq 60 ]
