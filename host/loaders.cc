// elf_load: opens an input executable and tries the ELF reader, then the a.out
// reader. Every refusal ends the run with status 1 and a message naming the
// file; the file is never closed, as the run may still refer to it.
#include "loaders.h"

#include "config.h"
#include "finish.h"
#include "infile.h"

#include <cerrno>
#include <cstring>

int32_t elf_load(const char *fname) {
  FILE *fp = std::fopen(fname, "rbe");
  if (!fp) {
    int err = errno;
    char what[256];
    std::snprintf(what, sizeof what, "Unable to open %s", fname);
    fail(exit_status::failed, stderr, "%s: %s\n", what, std::strerror(err));
  }
  return load_open_file(fp, fname);
}

int32_t load_open_file(FILE *fp, const char *fname) {
  infile in(fp);
  load_result r = read_elf(in, run.dumpfile);
  if (r.status == load_status::failed)
    fail(exit_status::failed, stderr, "%s is a not a valid ELF file!\n", fname);
  if (r.status == load_status::not_this_format) {
    r = read_aout(in, run.dumpfile);
    if (r.status == load_status::failed)
      fail(exit_status::failed, stderr, "%s is a not a valid aout file!\n", fname);
    if (r.status == load_status::not_this_format)
      fail(exit_status::failed, stderr, "%s must be in SPARC elf32 or aout format!\n", fname);
  }
  return static_cast<int32_t>(r.entry);
}

uint32_t classic_result(load_result r) {
  switch (r.status) {
  case load_status::ok:
    return r.entry;
  case load_status::failed:
    return 0xFFFFFFFFu;
  case load_status::not_this_format:
    break;
  }
  return 0xFFFFFFFEu;
}
