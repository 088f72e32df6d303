# Names of any length: the hello example at an input path of 300 characters,
# its image written at an output path of 200, both absolute as build systems
# pass them. The image boots, and the loader's closing line names the whole
# input; apart from that name the console is hello's.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup

# $1, then directories of d's, then $3: a path of $2 characters.
long_path() {
  local rest=$(( $2 - ${#1} - ${#3} - 2 )) middle=
  while [ "$rest" -gt 51 ]; do
    middle=$middle$(printf '%050d/' 0 | tr 0 d)
    rest=$(( rest - 51 ))
  done
  middle=$middle$(printf "%0${rest}d" 0 | tr 0 d)
  mkdir -p "$1/$middle"
  echo "$1/$middle/$3"
}

input=$(long_path "$KILN_WORK/in" 300 hello.elf)
image=$(long_path "$KILN_WORK/out" 200 flight_image_final.prom)
[ ${#input} -eq 300 ] && [ ${#image} -eq 200 ]
kiln_build_app hello "$input"

kilnforge2 -freq 50 -o "$image" "$input"
kiln_rawprom "$image" prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
grep -qF "  starting $input" console
sed "s|  starting $input|  starting hello.elf|" console > console.named
kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello.console" console.named
