// Fuzz target: the input loaders on any bytes, as an input file of a run
// (ELF32 first, then a.out), with verbose output and compression on, so the
// section writer and the coder see whatever the loaders take; then the names
// that the ROM-resident pass would check, read and checked from the same
// bytes. A refusal ends the run through finish(); the hook below takes it back
// as an exception.
#include "config.h"
#include "finish.h"
#include "loaders.h"
#include "lzss.h"
#include "romresname.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct run_ended {};

FILE *null_dump() {
  static FILE *f = std::fopen("/dev/null", "w");
  return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  finish_hook = [](exit_status) { throw run_ended{}; };
  reset_model();
  cfg.verbose = 1;
  run.dumpfile = null_dump();
  std::vector<uint8_t> copy(data, data + size);
  FILE *fp = size ? fmemopen(copy.data(), size, "rb") : std::fopen("/dev/null", "rb");
  if (!fp)
    return 0;
  try {
    load_open_file(fp, "fuzz.elf");
  } catch (const run_ended &) {
  }
  std::rewind(fp);
  for (const auto &name : elf_section_names(fp))
    romres_name_fault(name, "prom.out");
  std::fclose(fp);
  return 0;
}
