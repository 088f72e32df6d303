// A recording stand-in toolchain for tests of the command sequences. Every
// program (prefix-gcc, prefix-ld, prefix-objcopy, and "cp" and "rm" found first
// on PATH) appends one line to the log: its name and its arguments, each
// argument in angle brackets. Then it makes the output that the next step
// expects: the raw image from $KILN_RAW, a section's bytes from $KILN_SECTION_<S>
// (dots as underscores), an image copied from $KILN_IMAGE. A command whose log
// line contains $KILN_FAIL_ON ends with exit code 1 instead.
#pragma once

#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace standin {

namespace fs = std::filesystem;

using testutil::slurp;
using testutil::spit;

inline const char *const common = R"(#!/bin/sh
me=$(basename "$0")
line="$me"
for a in "$@"; do line="$line <$a>"; done
echo "$line" >> "$KILN_LOG"
if [ -n "$KILN_FAIL_ON" ]; then
  case "$line" in *"$KILN_FAIL_ON"*) exit 1;; esac
fi
# output_of ARGS: sets out to the word after "-o" (empty when none).
output_of() {
  out=""; prev=""
  for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
}
)";

inline const char *const objcopy = R"(
out=""; for a in "$@"; do out="$a"; done
case "$1" in
  -O) if [ -n "$KILN_RAW" ]; then cat "$KILN_RAW" > "$out"; fi ;;
  --output-target=binary)
    s=${2#--only-section=}; v=KILN_SECTION_$(echo "$s" | tr '.-' '__')
    eval "printf '%s' \"\${$v}\"" > "$out" ;;
  *) n=$#; if [ "$n" -ge 2 ]; then eval "in=\${$((n-1))}"; [ "$in" = "$out" ] || cat "$in" > "$out"; fi ;;
esac
)";

inline const char *const ld = R"(
output_of "$@"
[ -n "$out" ] && echo "linked by stand-in" > "$out"
exit 0
)";

inline const char *const gcc = R"(
output_of "$@"
[ -n "$out" ] && cat "$KILN_IMAGE" > "$out"
exit 0
)";

inline const char *const util = R"(
exec /bin/$me "$@"
)";

// A scratch directory that is the working directory while it lives, with the
// stand-in programs in it. `prefix` is what "-ccprefix" gets.
struct toolchain {
  fs::path dir;
  fs::path old;
  std::string prefix;
  std::string log;

  toolchain() {
    old = fs::current_path();
    char tmpl[] = "/tmp/kiln_standin_XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "bin");
    prefix = (dir / "bin" / "rec").string();
    log = (dir / "log.txt").string();
    write("rec-objcopy", objcopy);
    write("rec-ld", ld);
    write("rec-gcc", gcc);
    write("cp", util);
    write("rm", util);
    setenv("KILN_LOG", log.c_str(), 1);
    setenv("PATH", ((dir / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    unsetenv("KILN_FAIL_ON");
    unsetenv("KILN_RAW");
    fs::create_directories(dir / "work");
    fs::current_path(dir / "work");
  }
  ~toolchain() {
    fs::current_path(old);
    std::string path = std::getenv("PATH");
    std::string mine = (dir / "bin").string() + ":";
    if (path.rfind(mine, 0) == 0)
      setenv("PATH", path.substr(mine.size()).c_str(), 1);
    fs::remove_all(dir);
  }
  void write(const std::string &name, const char *body) {
    fs::path p = dir / "bin" / name;
    spit(p, std::string(common) + body);
    fs::permissions(p, fs::perms::owner_all);
  }
  fs::path work() const { return dir / "work"; }

  // The log, one entry per command; the prefix's directory is left out.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(log));
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }
};

} // namespace standin
