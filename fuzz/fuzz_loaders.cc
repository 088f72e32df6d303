// Fuzz target: the input loaders on any bytes, as an input file of a run
// (ELF32 first, then a.out), with verbose output and compression on, so the
// section writer and the coder see whatever the loaders take. The bytes are
// loaded three times: as a file of known size, as a pipe (no seeking) and as
// a file whose size cannot be learnt; all three must end alike, with the same
// entry and the same dump text, but where only a known size tells at once
// that a range lies past the end of the bytes (size_tells): there the two
// other kinds must end alike. Then the names that the ROM-resident pass would
// check are read and checked from the same bytes. A refusal ends the run
// through finish(); the hook below takes it back as an exception.
#include "config.h"
#include "finish.h"
#include "loaders.h"
#include "lzss.h"
#include "romresname.h"
#include "sections.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct run_ended {
  exit_status status;
};

// Bytes in memory behind a stream without a descriptor; with `seekable` it
// seeks but cannot find its end, like a device or a "/proc" file.
struct memsrc {
  const uint8_t *data;
  size_t size, pos = 0;
};

ssize_t mem_read(void *c, char *buf, size_t n) {
  auto *m = static_cast<memsrc *>(c);
  size_t k = m->pos < m->size ? std::min(n, m->size - m->pos) : 0;
  if (k)
    std::memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return static_cast<ssize_t>(k);
}

int mem_seek(void *c, off64_t *off, int whence) {
  auto *m = static_cast<memsrc *>(c);
  off64_t to = whence == SEEK_SET ? *off : whence == SEEK_CUR ? *off + off64_t(m->pos) : -1;
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  m->pos = static_cast<size_t>(to);
  *off = to;
  return 0;
}

int mem_close(void *c) {
  delete static_cast<memsrc *>(c);
  return 0;
}

enum class way { sized, stream, unknown_size };

struct ending {
  int status = -1; // -1: returned
  uint32_t entry = 0;
  std::string dump;
  bool operator==(const ending &) const = default;
};

ending load(const std::vector<uint8_t> &bytes, way w) {
  reset_model();
  lzss_reset();
  cfg.verbose = 1;
  char *text = nullptr;
  size_t len = 0;
  run.dumpfile = open_memstream(&text, &len);
  FILE *fp = nullptr;
  std::vector<uint8_t> copy(bytes);
  if (w == way::sized) {
    fp = copy.empty() ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  } else {
    cookie_io_functions_t io{mem_read, nullptr, w == way::unknown_size ? mem_seek : nullptr,
                             mem_close};
    fp = fopencookie(new memsrc{copy.data(), copy.size()}, "rb", io);
  }
  ending e;
  if (!fp || !run.dumpfile)
    std::abort();
  try {
    e.entry = static_cast<uint32_t>(load_open_file(fp, "fuzz.elf"));
  } catch (const run_ended &r) {
    e.status = static_cast<int>(r.status);
  }
  std::fclose(fp);
  std::fclose(run.dumpfile);
  run.dumpfile = nullptr;
  e.dump.assign(text, len);
  std::free(text);
  return e;
}

uint32_t get32(const std::vector<uint8_t> &b, uint64_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint16_t get16(const std::vector<uint8_t> &b, uint64_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Where a file of known size refuses the bytes for a range past their end,
// which the other kinds of file learn only by reading on:
// - a SPARC ELF32 file whose name table reaches past the end: the other kinds
//   read only the names they look up;
// - a SPARC a.out file whose text is there and whose data is not, the data
//   too large for the section writer while the text is wanted: the other
//   kinds hand the text over and then have the data refused as too large.
// The run is fresh: compression on, no section yet, no option.
bool size_tells(const std::vector<uint8_t> &b) {
  const uint64_t size = b.size();
  const bool elf = size >= 52 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F' &&
                   get16(b, 18) == 2;
  if (elf) {
    const uint32_t strsh = get32(b, 32) + uint32_t{get16(b, 50)} * get16(b, 46);
    if (uint64_t{strsh} + 40 > size)
      return false;
    const uint32_t off = get32(b, strsh + 16), n = get32(b, strsh + 20);
    return n != 0 && uint64_t{off} + n > size;
  }
  if (size < 32 || b[1] != 3)
    return false;
  const uint32_t a_text = get32(b, 4), a_data = get32(b, 8), a_entry = get32(b, 20);
  const uint64_t total = uint64_t{a_text} + a_data;
  return total <= 0xFFFFFFFFu && total != 0 && 32 + uint64_t{a_text} <= size &&
         32 + total > size && a_entry != 0 && !section_too_large(static_cast<int32_t>(a_text), 1) &&
         section_too_large(static_cast<int32_t>(a_data), 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  finish_hook = [](exit_status s) { throw run_ended{s}; };
  std::vector<uint8_t> bytes(data, data + size);
  const ending sized = load(bytes, way::sized);
  const ending stream = load(bytes, way::stream);
  if (!(load(bytes, way::unknown_size) == stream) || (!size_tells(bytes) && !(stream == sized)))
    std::abort();
  if (size) {
    if (FILE *fp = fmemopen(bytes.data(), size, "rb")) {
      for (const auto &name : elf_section_names(fp))
        romres_name_fault(name, "prom.out");
      std::fclose(fp);
    }
  }
  return 0;
}
