# Helpers of the boot-stage end-to-end tests (sourced after lib.sh): the big
# example with its generated data, the two-file example, a.out input.

# kiln_build_big OUT [compiler words...]: the big example, its data made by
# gendata.py in the current directory.
kiln_build_big() {
  local out=$1
  shift
  python3 "$KILN_SOURCE/examples/big/gendata.py" noise.bin runs.bin
  kiln_build_app big "$out" -Wa,-I. "$KILN_SOURCE/examples/big/data.S" "$@"
}

# kiln_build_twofile: twomain.elf (code) and table.elf (its table, on its own).
kiln_build_twofile() {
  local dir=$KILN_SOURCE/examples/twofile
  kiln_build_app twofile twomain.elf
  sparc-elf-gcc -nostdlib -T "$dir/table.ld" "$dir/table.S" -o table.elf
}

# kiln_link_command LOG: the image link command that "kilnforge2 -v" echoed.
kiln_link_command() {
  grep -E '^sparc-elf-gcc .* -o prom\.out ?$' "$1"
}

# kiln_compare_image GOLDEN CONSOLE IMAGE: like kiln_compare, but the golden
# file may name the address of a section's stored bytes as @_sectionN@; it
# stands for the eight hexadecimal digits of that label in IMAGE, so the
# transcript does not depend on the size of the boot code before it.
kiln_compare_image() {
  local golden=$1 console=$2 image=$3 sed_args=() addr name
  while read -r addr _ name; do
    case $name in _section[0-9]*) sed_args+=(-e "s/@$name@/$addr/g") ;; esac
  done < <(sparc-elf-nm "$image")
  sed "${sed_args[@]}" "$golden" > expected.console
  kiln_compare expected.console "$console"
}
