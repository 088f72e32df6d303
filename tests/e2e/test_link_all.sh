# Every processor (KORU3, KORU2, ERC32, AGGA-4), compressed and "-nocomp", in
# every multi-lib directory: the image links, and the linked image has no
# undefined symbol and loads nothing outside the PROM. Also "-edac" and "-mp"
# once per processor, as they add objects to the link.
. "$(dirname "$0")/lib.sh"
kiln_setup
kiln_build_app hello hello.elf

links=0
check_link() {
  local log=link$links.log
  if ! kilnforge2 -freq 50 "$@" -o image.out hello.elf > "$log" 2>&1; then
    echo "FAILED: kilnforge2 -freq 50 $* hello.elf" >&2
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
done
echo "$links images linked"
[ "$links" -eq 40 ]
